#include "jni/RegisteredHooks.h"

#include <algorithm>
#include <string>
#include <utility>

#include "csp/MessageProContainer.h"
#include "provider/CspServices.h"
#include "provider/DeviceDetection.h"
#include "provider/DigestEngineFactory.h"
#include "provider/KeyStoreFactories.h"
#include "provider/KeyStoreNames.h"
#include "provider/ProductProbes.h"
#include "provider/VerifySignFactories.h"
#include "tokens/QuorraStores.h"

namespace {

std::string census()
{
    std::string text;
    const auto line = [&text](const std::string& name, bool present) {
        if (present) {
            text += name + "\n";
        }
    };
    for (int type = KEY_STORE_TOKEN; type <= KEY_STORE_CAPI; ++type) {
        line("key store " + std::to_string(type),
             crypto::hasKeyStoreFactory(static_cast<KeyStoreType>(type)));
    }
    line("key store names", crypto::hasKeyStoreNames());
    line("product cryptocom", crypto::productProbe(crypto::Product::CryptoCom).has_value());
    line("product messagepro", crypto::productProbe(crypto::Product::MessagePro).has_value());
    for (const auto& [name, family] : {std::pair{"vizizo", crypto::DigestFamily::VIZIZO},
                                       std::pair{"rutoken", crypto::DigestFamily::RUTOKEN},
                                       std::pair{"jacarta", crypto::DigestFamily::JACARTA},
                                       std::pair{"cryptocom", crypto::DigestFamily::CRYPTOCOM}}) {
        line(std::string("digest ") + name, crypto::hasDigestEngineMaker(family));
    }
    for (const std::string& name : crypto::registeredVerifiers()) {
        line("verifier " + name, true);
    }
    line("device detection", crypto::hasDeviceDetection());
    line("csp services", crypto::hasCspServices());
    line("quorra store", quorra::hasStoreFactory());
    line("messagepro digest", MessageProContainer::hasDigestEngineFactory());
    return text;
}

} // namespace

extern "C" size_t morvane_registered_hooks(char* buffer, size_t size)
{
    const std::string text = census();
    if (buffer != nullptr) {
        std::copy_n(text.begin(), std::min(size, text.size()), buffer);
    }
    return text.size();
}
