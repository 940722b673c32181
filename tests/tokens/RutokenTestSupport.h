#pragma once
// The Rutoken stand-in module with its test controls, and the token stores with libcrypto digests.

#include <memory>
#include <string>

#include "common/DynamicLibrary.h"
#include "provider/ModuleFolders.h"
#include "testbed/rtstub/RtStubControl.h"
#include "tests/pki/OpenSslKeyStore.h"
#include "tests/tokens/Pkcs11TestSupport.h"

namespace rttest {

inline std::string folder()
{
    return p11test::binaryDir() + "/testbed/rtstub";
}

inline std::string modulePath()
{
    return folder() + "/librtpkcs11ecp.so";
}

// The controls of both layers of the Rutoken stand-in; builds point the module folder at it.
class RtControl : public p11test::StubControl
{
public:
    RtControl()
        : p11test::StubControl((setRutokenPkcs11EcpPath(folder()), modulePath())), m_library(modulePath()),
          extended(m_library.getFunction<rtstub_extended_fn>("rtstub_extended")),
          extendedFails(m_library.getFunction<rtstub_extended_fails_fn>("rtstub_extended_fails")),
          resetExtended(m_library.getFunction<rtstub_reset_fn>("rtstub_reset")),
          extendedCalls(m_library.getFunction<rtstub_extended_calls_fn>("rtstub_extended_calls"))
    {
    }

    // One token slot: the reader's description and the serial field.
    void oneToken(const std::string& reader, const std::string& serial)
    {
        reset();
        resetExtended();
        configure(1, "description", reader.c_str());
        configure(1, "serial", serial.c_str());
    }

private:
    DynamicLibrary m_library;

public:
    const rtstub_extended_fn extended;
    const rtstub_extended_fails_fn extendedFails;
    const rtstub_reset_fn resetExtended;
    const rtstub_extended_calls_fn extendedCalls;
};

// A token store whose digests come from libcrypto instead of the token's digest engines.
template <typename Store> class WithLibcryptoDigests : public Store
{
public:
    using Store::Store;
    std::shared_ptr<DigestEngine> digestEngine() override { return engine; }

    std::shared_ptr<ossltest::OpenSslDigestEngine> engine = std::make_shared<ossltest::OpenSslDigestEngine>();
};

} // namespace rttest
