// Digests through the test CSP's hash objects, checked against rhash.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "CapiOracle.h"
#include "CapiStubFixture.h"
#include "common/CryptoProviderErrors.h"
#include "common/Hex.h"
#include "csp/CryptoApiError.h"
#include "csp/DigestCryptoApi.h"
#include "pki/AlgorithmIds.h"

namespace csp_digestcryptoapi_test {

namespace {

class DigestCapi : public capitest::CapiStubTest
{
protected:
    // rhash's lower-case hex of the bytes for one of its digest options.
    // The printf name is the option's, with SHA lengths written "sha-256".
    std::string rhash(const zs::Bytes& data, const std::string& option) const
    {
        const capitest::Oracle oracle(home() / "oracle");
        oracle.write("data", data);
        std::string name = option;
        if (name.rfind("sha", 0) == 0 && name != "sha1") {
            name.insert(3, "-");
        }
        std::string out = oracle.output("rhash --" + option + " --printf='%x{" + name + "}' data");
        std::transform(out.begin(), out.end(), out.begin(),
                       [](char c) { return static_cast<char>(std::toupper(c)); });
        return out;
    }
};

TEST_F(DigestCapi, ValuesAgreeWithRhash)
{
    struct Case
    {
        const AlgorithmId* algorithm;
        const char* paramSet;
        const char* rhashOption;
        uint32_t providerType;
        const char* hashParamSet; // as the CSP was told, "" for none
    };
    const Case cases[] = {
        {&GOST_R_3411_1994, "1.2.643.2.2.30.1", "gost94-cryptopro", 75, ""},
        {&GOST_R_3411_1994, "1.2.643.2.2.30.0", "gost94", 75, "1.2.643.2.2.30.0"},
        {&GOST_R_3411_1994, "", "gost94", 75, "1.2.643.2.2.30.0"},
        {&GOST_R_3411_1994, "1.2.643.7.1.1.2.2", "gost94", 75, "1.2.643.2.2.30.0"},
        {&GOST_R_3411_2012_256, "", "gost12-256", 80, ""},
        {&GOST_R_3411_2012_256, "1.2.643.2.2.30.0", "gost12-256", 80, ""},
        {&GOST_R_3411_2012_512, "", "gost12-512", 81, ""},
        {&SHA_1, "", "sha1", 80, ""},
        {&SHA_256, "1.2.643.2.2.30.0", "sha256", 80, ""},
        {&SHA_384, "", "sha384", 80, ""},
        {&SHA_512, "", "sha512", 80, ""},
    };
    zs::Bytes data(1000);
    for (size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    const zs::Bytes first(data.begin(), data.begin() + 333);
    const zs::Bytes rest(data.begin() + 333, data.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.algorithm->name()) + " / " + c.paramSet);
        controls().reset();
        DigestCryptoApi engine;
        engine.init(*c.algorithm, c.paramSet);
        EXPECT_EQ(controls().lastProviderType(), c.providerType);
        EXPECT_EQ(controls().lastHashParamSet(), c.hashParamSet);
        engine.update(first);
        engine.update(rest);
        const zs::Bytes value = engine.doFinal(DigestByteOrder::LITTLE);
        EXPECT_EQ(conv::bytes_to_hex(value), rhash(data, c.rhashOption));
        // The engine keeps its hash: the same value again, turned around for BIG.
        const zs::Bytes big = engine.doFinal(DigestByteOrder::BIG);
        EXPECT_EQ(big, zs::Bytes(value.rbegin(), value.rend()));
    }
}

TEST_F(DigestCapi, StateAndRefusals)
{
    DigestCryptoApi engine;
    EXPECT_THROW(engine.update({1, 2, 3}), DigestContextNotInitialized);
    EXPECT_THROW(engine.doFinal(DigestByteOrder::LITTLE), DigestContextNotInitialized);
    EXPECT_EQ(controls().callCount("CryptAcquireContextA"), 0u);

    for (const AlgorithmId* refused : {&SHA_224, &RSA_ENCRYPTION, &GOST_28147}) {
        EXPECT_THROW(engine.init(*refused, ""), UnsupportedAlgorithm);
    }
    EXPECT_EQ(controls().callCount("CryptAcquireContextA"), 0u) << "refused before the CSP";
    EXPECT_THROW(engine.update({1}), DigestContextNotInitialized);

    // A refused init keeps the digest in progress.
    engine.init(SHA_256, "");
    engine.update({'a', 'b'});
    EXPECT_THROW(engine.init(GOST_28147, ""), UnsupportedAlgorithm);
    engine.update({'c'});
    EXPECT_EQ(conv::bytes_to_hex(engine.doFinal(DigestByteOrder::LITTLE)),
              "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD");

    // CSP failures pass unchanged.
    controls().failNext("CryptAcquireContextA", 0x80090017);
    EXPECT_THROW(engine.init(GOST_R_3411_2012_256, ""), capi::ProvTypeNotDef);
    controls().failNext("CryptSetHashParam", 0x80090020);
    EXPECT_THROW(engine.init(GOST_R_3411_1994, ""), capi::Error);
}

TEST_F(DigestCapi, OneShotDigestOfEmptyData)
{
    DigestCryptoApi engine;
    // GOST R 34.11-2012-256 of the empty message (its published value, as rhash prints it).
    EXPECT_EQ(conv::bytes_to_hex(engine.digest({}, GOST_R_3411_2012_256, DigestByteOrder::LITTLE, "")),
              "3F539A213E97C802CC229D474C6AA32A825A360B2A933A949FD925208D9CE1BB");
    EXPECT_EQ(conv::bytes_to_hex(engine.digest({}, GOST_R_3411_2012_256, DigestByteOrder::LITTLE, "")),
              rhash({}, "gost12-256"));
}

} // namespace

} // namespace csp_digestcryptoapi_test
