#include "provider/KeyRecord.h"

#include <gtest/gtest.h>

#include <string>

#include "common/CryptoProviderErrors.h"
#include "pki/AlgorithmIds.h"
#include "pki/Gost3410ECParams.h"

namespace provider_keyrecord_test {

namespace {

const AlgorithmId& GOST_256 = GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN;

KeyRecord makeRecord(std::string_view alias, const AlgorithmId& algorithm = GOST_256,
                     std::string_view params = "1.2.643.7.1.2.1.1.1")
{
    return KeyRecord(alias, algorithm, params, "ccom35", X509());
}

TEST(KeyRecord, Defaults)
{
    const KeyRecord record = makeRecord(" my key ");
    EXPECT_EQ(record.alias(), " my key "); // the constructor does not trim
    EXPECT_EQ(record.id(), 255);
    EXPECT_EQ(record.systemId(), 0);
    EXPECT_EQ(record.externalId(), 0u);
    EXPECT_TRUE(record.hasPassword());
    EXPECT_TRUE(record.isChangeable());
    EXPECT_EQ(record.signAlgorithm(), GOST_256);
    EXPECT_EQ(record.digestAlgorithm().oid().toString(), "1.2.643.7.1.1.2.2");
    EXPECT_EQ(record.algParamsOid(), "1.2.643.7.1.2.1.1.1");
    EXPECT_EQ(record.cryptoType(), "ccom35");
    EXPECT_TRUE(record.x509().empty());
}

TEST(KeyRecord, Setters)
{
    KeyRecord record = makeRecord("a");
    record.setAlias(" \tmy key\r\n");
    EXPECT_EQ(record.alias(), "my key");
    record.setSystemId(65535);
    record.setExternalId(UINT64_MAX);
    record.setId(3);
    record.setHasPassword(false);
    record.setIsChangeable(false);
    record.setAlgParamsOid("");
    record.setCryptoType("rutoken_2");
    EXPECT_EQ(record.systemId(), 65535);
    EXPECT_EQ(record.externalId(), UINT64_MAX);
    EXPECT_EQ(record.id(), 3);
    EXPECT_FALSE(record.hasPassword());
    EXPECT_FALSE(record.isChangeable());
    EXPECT_EQ(record.algParamsOid(), "");
    EXPECT_EQ(record.cryptoType(), "rutoken_2");
}

TEST(KeyRecord, SignAlgorithmDrivesDigest)
{
    KeyRecord record = makeRecord("a");
    record.setSignAlgorithm(GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN);
    EXPECT_EQ(record.digestAlgorithm().oid().toString(), "1.2.643.7.1.1.2.3");

    // An empty algorithm keeps the previous digest algorithm.
    record.setSignAlgorithm(AlgorithmId());
    EXPECT_TRUE(record.signAlgorithm().empty());
    EXPECT_EQ(record.digestAlgorithm().oid().toString(), "1.2.643.7.1.1.2.3");

    // A signature algorithm without a paired digest fails and changes nothing.
    KeyRecord other = makeRecord("b");
    EXPECT_THROW(other.setSignAlgorithm(SHA_256), UnsupportedAlgorithm);
    EXPECT_EQ(other.signAlgorithm(), GOST_256);
    EXPECT_THROW(makeRecord("c", SHA_256), UnsupportedAlgorithm);

    const KeyRecord empty = makeRecord("d", AlgorithmId());
    EXPECT_TRUE(empty.digestAlgorithm().empty());
}

TEST(KeyRecord, Check)
{
    EXPECT_NO_THROW(makeRecord("k").check());
    EXPECT_NO_THROW(makeRecord("k", RSA_ENCRYPTION, "").check()); // RSA needs no parameter set

    EXPECT_THROW(makeRecord("").check(), EmptyKeyAlias);
    EXPECT_THROW(makeRecord(" \t ").check(), EmptyKeyAlias);
    EXPECT_THROW(makeRecord("\x01\x1f").check(), EmptyKeyAlias);
    EXPECT_THROW(makeRecord("", AlgorithmId()).check(), EmptyKeyAlias); // alias first
    EXPECT_THROW(makeRecord("k", AlgorithmId()).check(), UnknownAlgorithm);
    EXPECT_THROW(makeRecord("k", GOST_256, "").check(), Gost3410ECParamsEmpty);

    EXPECT_THROW(makeRecord(" ").emptyAliasCheck(), EmptyKeyAlias);
    EXPECT_THROW(makeRecord("k", GOST_256, "").emptyKeyAlgParams(), Gost3410ECParamsEmpty);
    EXPECT_NO_THROW(makeRecord("k", RSA_ENCRYPTION, "").emptyKeyAlgParams());
}

TEST(KeyRecord, FullKeyAlias)
{
    EXPECT_EQ(fullKeyAlias("1234", "abc"), "1234_abc");
    EXPECT_EQ(fullKeyAlias("", "abc"), "_abc");
    EXPECT_EQ(fullKeyAlias(" s/", " a "), " s/_ a "); // nothing trimmed or escaped
}

TEST(KeyRecord, FindSignAlgorithmIdByParamsId)
{
    const std::pair<const char*, const char*> table[] = {
        {"1.2.643.2.2.35.1", "1.2.643.7.1.1.3.2"},    {"1.2.643.2.2.35.2", "1.2.643.7.1.1.3.2"},
        {"1.2.643.2.2.35.3", "1.2.643.7.1.1.3.2"},    {"1.2.643.2.2.36.0", "1.2.643.7.1.1.3.2"},
        {"1.2.643.2.2.36.1", "1.2.643.7.1.1.3.2"},    {"1.2.643.7.1.2.1.1.1", "1.2.643.7.1.1.3.2"},
        {"1.2.643.7.1.2.1.2.1", "1.2.643.7.1.1.3.3"}, {"1.2.643.7.1.2.1.2.2", "1.2.643.7.1.1.3.3"},
        {"1.2.643.7.1.2.1.2.3", "1.2.643.7.1.1.3.3"}, {"1.2.840.113549.1.1.1", "1.2.840.113549.1.1.1"},
    };
    for (const auto& [params, signOid] : table) {
        EXPECT_EQ(findSignAlgorithmIdByParamsId(params).oid().toString(), signOid) << params;
    }
    for (const char* unknown : {"1.2.643.7.1.2.1.1.2", "1.2.643.2.2.35.0", "", "1.2.643.2.2.35.1 "}) {
        EXPECT_THROW(findSignAlgorithmIdByParamsId(unknown), UnsupportedAlgorithm) << unknown;
    }
}

} // namespace

} // namespace provider_keyrecord_test
