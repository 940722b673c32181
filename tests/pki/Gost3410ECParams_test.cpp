#include "pki/Gost3410ECParams.h"

#include <gtest/gtest.h>

#include "pki/Constants.h"

namespace pki_gost3410ecparams_test {

TEST(Gost3410ParamNameTest, NamesByFamily)
{
    EXPECT_EQ(gost3410ParamName(GOST_R_3411_1994, "1.2.643.2.2.36.1"),
              "id-GostR3410-2001-CryptoPro-XchB-ParamSet");
    EXPECT_EQ(gost3410ParamName(GOST_R_3410_2001, "1.2.643.2.2.35.1"),
              "id-GostR3410-2001-CryptoPro-A-ParamSet");
    EXPECT_EQ(gost3410ParamName(GOST_R_3410_2012_256, "1.2.643.2.2.35.1"),
              "id-GostR3410-2012-256-CryptoPro-A-ParamSet");
    EXPECT_EQ(gost3410ParamName(GOST_R_3410_2012_256, "1.2.840.10045.3.1.7"), "1.2.840.10045.3.1.7");
    EXPECT_EQ(gost3410ParamName(GOST_R_3410_2001, "1.2.643.7.1.2.1.1.1"), "1.2.643.7.1.2.1.1.1");
    EXPECT_EQ(gost3410ParamName(GOST_R_3411_2012_512, "1.2.643.7.1.2.1.2.3"),
              "id-tc26-gost-3410-12-512-paramSetC");
    EXPECT_EQ(gost3410ParamName(SHA_256, "1.2.643.2.2.35.1"), "1.2.643.2.2.35.1");
}

TEST(Gost3410ParamsCheckTest, Compatibility)
{
    EXPECT_NO_THROW(checkGost3410Params(GOST_R_3410_2001, "1.2.840.10045.3.1.7"));
    EXPECT_NO_THROW(checkGost3410Params(RSA_ENCRYPTION, ""));
    EXPECT_NO_THROW(checkGost3410Params(RSA_ENCRYPTION, "1.2.3"));
    EXPECT_NO_THROW(
        checkGost3410Params(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN, "1.2.643.7.1.2.1.1.4"));
    EXPECT_NO_THROW(checkGost3410Params(GOST_R_3410_2012_512, "1.2.643.7.1.2.1.2.1"));
    EXPECT_THROW(checkGost3410Params(GOST_R_3410_2012_256, "1.2.643.2.2.35.0"), Gost3410ECParamsIncompatible);
    EXPECT_THROW(checkGost3410Params(GOST_R_3410_2012_512, "1.2.643.7.1.2.1.1.1"),
                 Gost3410ECParamsIncompatible);
    EXPECT_THROW(checkGost3410Params(GOST_R_3411_2012_256, "1.2.643.7.1.2.1.1.1"),
                 Gost3410ECParamsIncompatible);
    EXPECT_THROW(checkGost3410Params(GOST_28147, "1.2.643.2.2.35.1"), Gost3410ECParamsIncompatible);
}

TEST(Gost3410AlgParamsIdTest, LookupWithExchangeFallback)
{
    const std::map<uint8_t, std::string_view> ids{{11, "1.2.840.10045.3.1.7"},
                                                  {12, "1.2.643.2.2.35.1"},
                                                  {14, "1.2.643.2.2.35.3"},
                                                  {20, "1.2.643.2.2.35.1"}};
    EXPECT_EQ(getGost3410AlgParamsId("1.2.643.2.2.36.0", ids), 12);
    EXPECT_EQ(getGost3410AlgParamsId("1.2.643.2.2.36.1", ids), 14);
    EXPECT_EQ(getGost3410AlgParamsId("1.2.643.2.2.35.1", ids), 12); // smaller key wins
    const std::map<uint8_t, std::string_view> noA{{11, "1.2.840.10045.3.1.7"}, {14, "1.2.643.2.2.35.3"}};
    try {
        getGost3410AlgParamsId("1.2.643.2.2.36.0", noA);
        FAIL();
    } catch (const Gost3410ECParamsUnsupported& e) {
        EXPECT_EQ(e.oid(), "1.2.643.2.2.35.1"); // the substituted set
    }
    EXPECT_THROW(getGost3410AlgParamsId("", noA), Gost3410ECParamsEmpty);
    EXPECT_EQ(getGost3410AlgParamsId("", {{3, ""}}), 3);
}

TEST(Gost3410KeyBitsTest, BitsByParamSet)
{
    EXPECT_EQ(getKeyParamBits("1.2.643.7.1.2.1.1.4"), 256);
    EXPECT_EQ(getKeyParamBits("1.2.840.10045.3.1.7"), 256);
    EXPECT_EQ(getKeyParamBits(ObjectIdentifier("1.2.643.7.1.2.1.2.3")), 512);
    EXPECT_THROW(getKeyParamBits("1.2.643.7.1.2.1.2.4"), Gost3410ECParamsUnsupported);
    EXPECT_THROW(getKeyParamBits(""), Gost3410ECParamsEmpty);
}

} // namespace pki_gost3410ecparams_test
