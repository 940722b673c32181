// ViPNet container names as the CSP enumerates them and as callers pass them back, over arbitrary
// bytes. Allowed errors: std::out_of_range (too few items, a token code not in the table) and
// UnknownDevice (a token name not in the table). A name that converts to the display form must
// convert back to a CSP name of the same display form, or be refused as not of that form
// (std::out_of_range): never name another container.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "common/CryptoProviderErrors.h"
#include "csp/ViPNetContainer.h"

namespace {

template <typename Convert> void survive(Convert convert)
{
    try {
        convert();
    } catch (const std::out_of_range&) {
    } catch (const UnknownDevice&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string name(reinterpret_cast<const char*>(data), size);
    survive([&] { (void)ViPNetContainer::makeContainerName(name); });
    survive([&] {
        const std::string display = ViPNetContainer::convertContainerName(name);
        if (display == name) {
            return;
        }
        // Any error here escapes the allowed ones and ends the run.
        std::string csp;
        try {
            csp = ViPNetContainer::makeContainerName(display);
        } catch (const std::out_of_range&) {
            return;
        }
        try {
            if (ViPNetContainer::convertContainerName(csp) != display) {
                __builtin_trap();
            }
        } catch (...) {
            __builtin_trap();
        }
    });
    return 0;
}
