#pragma once
// The key container of Signal-COM CSP (Windows build).

class SignalComContainer
{
public:
    // Returns when the provider of type 75 is Signal-COM's; otherwise throws SignalComCSPLoadError.
    static void checkInstalled();
};
