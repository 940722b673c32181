#pragma once
// OpenSSL's GOST engine as the default for every method of this test process, loaded once.

#include <openssl/engine.h>

namespace testutil {

// False when the engine is not installed.
inline bool loadGostEngine()
{
    static const bool loaded = [] {
        ENGINE* engine = ENGINE_by_id("gost");
        if (engine == nullptr || ENGINE_init(engine) != 1) {
            return false;
        }
        ENGINE_set_default(engine, ENGINE_METHOD_ALL);
        return true;
    }();
    return loaded;
}

} // namespace testutil
