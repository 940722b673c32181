// The key store's raw signing, public-key cache, byte orders and SubjectPublicKeyInfo over the
// store's primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/Constants.h"
#include "pki/PublicKey.h"
#include "pki/TbsCertificate.h"
#include "provider/KeyRecord.h"
#include "provider/KeyStore.h"
#include "tests/pki/OpenSslKeyStore.h"
#include "tests/provider/StubKeyStore.h"

namespace provider_keystoresigning_test {

namespace {

zs::Bytes fill(size_t size, uint8_t first)
{
    zs::Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(first + i);
    }
    return bytes;
}

zs::Bytes concat(zs::Bytes a, const zs::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

zs::Bytes reversed(zs::Bytes bytes)
{
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

// A GOST store that signs every message to A‖B and holds the key X‖Y; RSA keys sign to R. It
// records what reaches its primitives.
class HalvesStore : public StubKeyStore
{
public:
    static inline const zs::Bytes A = fill(32, 0x01), B = fill(32, 0x81);
    static inline const zs::Bytes X = fill(32, 0x10), Y = fill(32, 0xA0);
    static inline const zs::Bytes R = fill(256, 0x00);
    static inline const RsaPublicKey RSA_KEY{fill(256, 0x80), 65537};

    std::vector<zs::Bytes> sign(const KeyPtr&, const std::vector<zs::Bytes>& messages, bool velmo) override
    {
        signedMessages = messages;
        velmoModes.push_back(velmo);
        return std::vector<zs::Bytes>(messages.size(), concat(A, B));
    }
    std::vector<zs::Bytes> rsaSign(const KeyPtr&, const std::vector<zs::Bytes>& messages,
                                   const std::vector<AlgorithmId>& digestAlgorithms) override
    {
        signedMessages = messages;
        rsaDigests = digestAlgorithms;
        return std::vector<zs::Bytes>(messages.size(), R);
    }
    zs::Bytes getPublicKey(const KeyPtr&) override
    {
        ++publicKeyCalls;
        if (failNextPublicKey) {
            failNextPublicKey = false;
            throw std::runtime_error("card removed");
        }
        return concat(X, Y);
    }
    RsaPublicKey getRsaPublicKey(const KeyPtr&) override
    {
        ++publicKeyCalls;
        return RSA_KEY;
    }

    std::vector<zs::Bytes> signedMessages;
    std::vector<bool> velmoModes;
    std::vector<AlgorithmId> rsaDigests;
    int publicKeyCalls = 0;
    bool failNextPublicKey = false;
};

KeyStore::KeyPtr key(const std::string& alias, const AlgorithmId& algorithm, std::string_view params = "")
{
    return std::make_shared<KeyRecord>(alias, algorithm, params, "ccom35", X509());
}

const auto GOST_KEY =
    key("gost", GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, tc26_gost_3410::paramSetA_256);
const auto RSA_KEY = key("rsa", SHA256_WITH_RSA_ENCRYPTION);

} // namespace

TEST(KeyStoreRawSign, GostHalvesAreExchangedOutsideVelmoMode)
{
    const std::vector<zs::Bytes> data{{1, 2, 3}, {}, {4}};
    struct Row
    {
        KeyStore::KeyPtr key;
        bool velmo;
        zs::Bytes expected;
    };
    const Row rows[] = {
        {GOST_KEY, false, concat(HalvesStore::B, HalvesStore::A)},
        {GOST_KEY, true, concat(HalvesStore::A, HalvesStore::B)},
        {key("gost2001", GOST_R_3410_2001, crypto_pro_param::A), false,
         concat(HalvesStore::B, HalvesStore::A)},
        {RSA_KEY, false, HalvesStore::R},
        {RSA_KEY, true, HalvesStore::R},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key->alias() + (row.velmo ? " velmo" : " standard"));
        HalvesStore store;
        const auto signatures = store.rawSign(row.key, data, row.velmo, {SHA_256, SHA_512, SHA_1});
        EXPECT_EQ(signatures, std::vector<zs::Bytes>(data.size(), row.expected));
        EXPECT_EQ(store.signedMessages, data);
        if (row.key->signAlgorithm().isRsa()) {
            EXPECT_EQ(store.rsaDigests, (std::vector<AlgorithmId>{SHA_256, SHA_512, SHA_1}));
            EXPECT_TRUE(store.velmoModes.empty());
        } else {
            EXPECT_EQ(store.velmoModes, std::vector<bool>{row.velmo});
        }
    }
}

TEST(KeyStoreRawSign, KeysOfOtherAlgorithmsAndStoresWithoutRsa)
{
    HalvesStore store;
    EXPECT_THROW(store.rawSign(key("none", AlgorithmId()), {{1}}, false, {}), UnknownAlgorithm);
    EXPECT_TRUE(store.signedMessages.empty());

    StubKeyStore stub;
    EXPECT_THROW(stub.rawSign(RSA_KEY, {{1}}, false, {SHA_256}), FunctionNotImplemented);
    EXPECT_TRUE(stub.rawSign(GOST_KEY, {}, false, {}).empty());
}

TEST(KeyStorePublicKey, FetchedOncePerAliasAndHandedOutInEitherOrder)
{
    HalvesStore store;
    const PublicKey storeOrder(concat(HalvesStore::X, HalvesStore::Y));
    const PublicKey x509Order(concat(reversed(HalvesStore::X), reversed(HalvesStore::Y)));

    EXPECT_EQ(store.publicKey(GOST_KEY, KeyByteOrder::X509), x509Order);
    EXPECT_EQ(store.publicKey(GOST_KEY, KeyByteOrder::STORE), storeOrder);
    EXPECT_EQ(store.publicKey(GOST_KEY, KeyByteOrder::X509), x509Order);
    EXPECT_EQ(store.publicKey(key("gost", GOST_R_3410_2001), KeyByteOrder::STORE), storeOrder);
    EXPECT_EQ(store.publicKeyCalls, 1);

    // RSA keys have one order; a key without an algorithm is taken as GOST.
    EXPECT_EQ(store.publicKey(RSA_KEY, KeyByteOrder::X509), PublicKey(HalvesStore::RSA_KEY));
    EXPECT_EQ(store.publicKey(RSA_KEY, KeyByteOrder::STORE), PublicKey(HalvesStore::RSA_KEY));
    EXPECT_EQ(store.publicKey(key("bare", AlgorithmId()), KeyByteOrder::X509), x509Order);
    EXPECT_EQ(store.publicKeyCalls, 3);
}

TEST(KeyStorePublicKey, ForgottenKeysAndFailedFetchesAreFetchedAgain)
{
    HalvesStore store;
    store.failNextPublicKey = true;
    EXPECT_THROW(store.publicKey(GOST_KEY, KeyByteOrder::STORE), std::runtime_error);
    EXPECT_EQ(store.publicKey(GOST_KEY, KeyByteOrder::STORE),
              PublicKey(concat(HalvesStore::X, HalvesStore::Y)));
    EXPECT_EQ(store.publicKeyCalls, 2);

    store.forgetKey(key(" gost ", GOST_R_3410_2012_256)); // another alias: the cache entry stays
    store.publicKey(GOST_KEY, KeyByteOrder::STORE);
    EXPECT_EQ(store.publicKeyCalls, 2);
    store.forgetKey(GOST_KEY);
    store.publicKey(GOST_KEY, KeyByteOrder::STORE);
    EXPECT_EQ(store.publicKeyCalls, 3);
    store.clearCache();
    store.publicKey(GOST_KEY, KeyByteOrder::STORE);
    EXPECT_EQ(store.publicKeyCalls, 4);

    StubKeyStore stub;
    EXPECT_THROW(stub.publicKey(RSA_KEY, KeyByteOrder::X509), FunctionNotImplemented);
}

// Each use of the two byte orders: the store's public key, a certificate's public key, a digest.
TEST(ByteOrders, EachUseByTable)
{
    const ossltest::TestKey& certified = ossltest::gostKey();
    const zs::Bytes inCertificate = certified.certificate.gostPublicKey(KeyByteOrder::X509);
    ASSERT_EQ(inCertificate.size(), 64u);
    const zs::Bytes x(inCertificate.begin(), inCertificate.begin() + 32);
    const zs::Bytes y(inCertificate.begin() + 32, inCertificate.end());
    HalvesStore store;

    struct KeyRow
    {
        const char* use;
        KeyByteOrder order;
        zs::Bytes actual;
        zs::Bytes expected;
    };
    const KeyRow keyRows[] = {
        {"store key", KeyByteOrder::STORE, store.publicKey(GOST_KEY, KeyByteOrder::STORE).gostKey(),
         concat(HalvesStore::X, HalvesStore::Y)},
        {"store key", KeyByteOrder::X509, store.publicKey(GOST_KEY, KeyByteOrder::X509).gostKey(),
         concat(reversed(HalvesStore::X), reversed(HalvesStore::Y))},
        {"certificate key", KeyByteOrder::X509, certified.certificate.publicKey(KeyByteOrder::X509).gostKey(),
         concat(x, y)},
        {"certificate key", KeyByteOrder::STORE,
         certified.certificate.publicKey(KeyByteOrder::STORE).gostKey(), concat(reversed(x), reversed(y))},
    };
    for (const KeyRow& row : keyRows) {
        EXPECT_EQ(row.actual, row.expected) << row.use << " " << static_cast<int>(row.order);
    }

    ossltest::OpenSslKeyStore digester(certified);
    const zs::Bytes data{'a', 'b', 'c'};
    const zs::Bytes computed = libcrypto::digest("md_gost12_256", data);
    const std::pair<DigestByteOrder, zs::Bytes> digestRows[] = {
        {DigestByteOrder::LITTLE, computed},
        {DigestByteOrder::BIG, reversed(computed)},
    };
    for (const auto& [order, expected] : digestRows) {
        EXPECT_EQ(digester.digest(data, GOST_R_3411_2012_256, order, ""), expected)
            << static_cast<int>(order);
    }
}

TEST(KeyStoreSubjectPublicKeyInfo, CarriesTheKeyInX509OrderWithItsParameterSets)
{
    HalvesStore store;
    const zs::Bytes x509Key = concat(reversed(HalvesStore::X), reversed(HalvesStore::Y));

    const SubjectPublicKeyInfo gost2012 = store.getSubjectPublicKeyInfo(GOST_KEY);
    EXPECT_EQ(gost2012.algorithm, GOST_R_3410_2012_256);
    EXPECT_EQ(gost2012.publicKeyParamSet.text(), tc26_gost_3410::paramSetA_256);
    EXPECT_EQ(gost2012.digestParamSet.text(), GOST_R_3411_2012_256.oid().text());
    EXPECT_EQ(gost2012.key, PublicKey(x509Key));

    const SubjectPublicKeyInfo gost2001 =
        store.getSubjectPublicKeyInfo(key("k2001", GOST_R_3410_2001_GOST_R_3411_1994, crypto_pro_param::B));
    EXPECT_EQ(gost2001.algorithm, GOST_R_3410_2001);
    EXPECT_EQ(gost2001.publicKeyParamSet.text(), crypto_pro_param::B);
    EXPECT_EQ(gost2001.digestParamSet.text(), gost3411::CRYPTOPRO_PARAM_SET.text());

    const SubjectPublicKeyInfo rsa = store.getSubjectPublicKeyInfo(RSA_KEY);
    EXPECT_EQ(rsa.algorithm, RSA_ENCRYPTION);
    EXPECT_EQ(rsa.key, PublicKey(HalvesStore::RSA_KEY));
}

} // namespace provider_keystoresigning_test
