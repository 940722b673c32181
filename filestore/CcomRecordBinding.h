#pragma once
// What checking a file key record of a "ccom" crypto type needs of the CryptoCom binding: by
// default the default CryptoCom instance; tests put their own in its place.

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

// The binding in use; null puts the default back. Replacing it is safe from any thread.
void setCcomRecordBinding(std::shared_ptr<CcomRecordBinding> binding);
std::shared_ptr<CcomRecordBinding> ccomRecordBinding();
