#pragma once
// What checking a file key record of a "ccom" crypto type needs of the CryptoCom binding. The
// binding registers itself here; without it such records cannot be checked.

#include <memory>
#include <string>

class CcomRecordBinding
{
public:
    virtual ~CcomRecordBinding() = default;
    // Loads the default CryptoCom instance (its load errors pass through) and returns the type of
    // its library ("ccom34", "ccom35", ...).
    virtual std::string defaultLibraryType() = 0;
    // Throws the binding's own error for a PSE that is missing or incomplete ("CP-007001").
    [[noreturn]] virtual void throwPseNotInitialized() = 0;
};

// The binding in use, or null; replacing it is safe from any thread.
void setCcomRecordBinding(std::shared_ptr<CcomRecordBinding> binding);
std::shared_ptr<CcomRecordBinding> ccomRecordBinding();
