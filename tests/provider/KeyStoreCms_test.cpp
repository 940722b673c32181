// The key store's one-shot digest and its CMS signing over the store's own sign.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>

#include "common/CryptoProviderErrors.h"
#include "pki/Constants.h"
#include "pki/DerEncoding.h"
#include "pki/Pkcs7.h"
#include "pki/Pkcs9.h"
#include "provider/KeyStore.h"
#include "tests/pki/LibCrypto.h"
#include "tests/pki/OpenSslKeyStore.h"

namespace provider_keystorecms_test {

namespace {

// A store without a digest engine, or one whose sign returns too few signatures.
class BrokenStore : public ossltest::OpenSslKeyStore
{
public:
    using OpenSslKeyStore::OpenSslKeyStore;
    std::shared_ptr<DigestEngine> digestEngine() override { return nullptr; }
    std::vector<zs::Bytes> sign(const KeyPtr&, const std::vector<zs::Bytes>&, bool) override { return {{1}}; }
};

pkcs9::Attributes attributesWithDigest(uint8_t fill)
{
    pkcs9::Attributes attributes;
    attributes.insert(pkcs9::oid::CONTENT_TYPE, der::encode(pkcs9::oid::DATA));
    attributes.insert(pkcs9::oid::MESSAGE_DIGEST, der::encode(zs::Bytes(32, fill)));
    return attributes;
}

} // namespace

TEST(KeyStoreCmsTest, DigestIsTheEnginesOneShotDigest)
{
    ossltest::OpenSslKeyStore store(ossltest::rsaKey());
    const zs::Bytes data{'a', 'b', 'c'};
    zs::Bytes expected = libcrypto::digest("SHA256", data);
    EXPECT_EQ(store.digest(data, SHA_256, Endian::LITTLE, "1.2.643.2.2.30.1"), expected);
    std::reverse(expected.begin(), expected.end());
    EXPECT_EQ(store.digest(data, SHA_256, Endian::BIG, "p"), expected);
    EXPECT_EQ(store.digest({}, SHA_256, Endian::LITTLE, ""), libcrypto::digest("SHA256", {}));
    EXPECT_EQ(store.engine().calls,
              (std::vector<std::string>{"SHA256|1.2.643.2.2.30.1", "SHA256|p", "SHA256|"}));
    // The engine's own failures come through unchanged.
    EXPECT_THROW(store.digest(data, AlgorithmId(), Endian::LITTLE, ""), std::invalid_argument);

    BrokenStore broken(ossltest::rsaKey());
    EXPECT_THROW(broken.digest(data, SHA_256, Endian::LITTLE, ""), FunctionNotImplemented);
}

TEST(KeyStoreCmsTest, CmsSignGivesOneSignedMessagePerAttributeSetInOrder)
{
    for (const bool velmo : {false, true}) {
        SCOPED_TRACE(velmo);
        ossltest::OpenSslKeyStore store(ossltest::gostKey());
        const auto key = store.record();
        const std::vector<pkcs9::Attributes> sets{attributesWithDigest(1), attributesWithDigest(2)};
        const std::vector<Pkcs7> messages = store.cmsSign(key, sets, velmo);
        EXPECT_EQ(store.signCalls, 1);
        ASSERT_EQ(messages.size(), 2u);
        for (size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].format(), velmo ? pkcs7::VELMO : pkcs7::STANDARD);
            const auto signers = messages[i].signerInfos();
            ASSERT_EQ(signers.size(), 1u);
            EXPECT_EQ(signers[0].attributes(), sets[i]);
            EXPECT_EQ(signers[0].serial(), key->x509().serial());
            EXPECT_EQ(signers[0].digestAlgorithmId(), GOST_R_3411_2012_256);
            EXPECT_EQ(signers[0].signature(pkcs7::VELMO).size(), 64u);
        }
    }
    // Fewer signatures than sets is refused, not read past.
    BrokenStore broken(ossltest::rsaKey());
    EXPECT_THROW(broken.cmsSign(broken.record(), {attributesWithDigest(1), attributesWithDigest(2)}, false),
                 std::out_of_range);
}

} // namespace provider_keystorecms_test
