#pragma once
// The key container of ViPNet CSP (Windows build).

#include <string>
#include <vector>

class ViPNetContainer
{
public:
    // Returns when the provider of type 2 is Infotecs'; otherwise throws ViPNetCSPLoadError.
    static void checkInstalled();
    // Names of the ViPNet key containers.
    static std::vector<std::string> enumerateContainers();
};
