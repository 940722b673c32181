#pragma once
// Providers over file key stores on the CryptoCom stand-in (ccom34 build), as sessions use them.

#include <stdexcept>
#include <string>

#include "filestore/FileKeyStoreFactories.h"
#include "filestore/VerifySignCryptoCom.h"
#include "pki/Constants.h"
#include "provider/DigestEngine.h"
#include "provider/ICryptoProvider.h"
#include "tests/filestore/FileKeyStoreFixture.h"

namespace filestoretest {

// A new key in the current store, made the way the client does it, and selected.
inline void addKey(ICryptoProvider& provider, const std::string& alias)
{
    for (int round = 0; provider.needInitRND(); ++round) {
        if (round > 3) {
            throw std::runtime_error("random initialisation does not end");
        }
        provider.initRND(keyPress);
    }
    KeyInfo key;
    key.alias = alias;
    key.systemId = 7;
    key.signAlgorithmOid = GOST_R_3410_2012_256.oid().toString();
    key.algParamsOid = PARAMS_OID;
    provider.createNewKey(key, PASSWORD);
    provider.setKey(alias);
}

// A new file key store at the path, selected, with a new key "signer", selected.
inline void selectNewKey(ICryptoProvider& provider, const std::string& path)
{
    provider.selectKeyStore(KEY_STORE_FILE, path, true);
    addKey(provider, "signer");
}

class CcomSessions : public FileStoreTest
{
protected:
    void SetUp() override
    {
        if (!defaultInstanceIs("ccom34")) {
            GTEST_SKIP() << "the default CryptoCom instance is another build in this process";
        }
        installFileKeyStores();
        installCryptoComVerifyEngines();
    }

    // The digest through the session's engine, in OpenSSL's byte order.
    static void startDigest(ICryptoProvider& session)
    {
        session.initDigestEngine("ccom34");
        session.digestEngine()->init(GOST_R_3411_2012_256, "");
    }
    static zs::Bytes finish(ICryptoProvider& session)
    {
        return session.digestEngine()->doFinal(DigestByteOrder::LITTLE);
    }
};

} // namespace filestoretest
