#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "csp/MessageProAlgorithms.h"
#include "csp/MessageProPaths.h"
#include "pki/Constants.h"
#include "pki/Gost3410ECParams.h"

namespace csp_messagepropaths_test {

namespace {

TEST(MessageProPaths, PasswordIdsNormaliseSlashes)
{
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"C:\\Keys\\\\pse\\", "C:/Keys/pse"},
        {"/home/u//pse/", "/home/u/pse"},
        {"/home/u///pse", "/home/u/pse"},
        {"/", ""},
        {"", ""},
        {"rutoken:\\0001", "rutoken:/0001"},
    };
    for (const auto& [path, id] : cases)
        EXPECT_EQ(mespro::makePasswordId(path), id) << path;
}

TEST(MessageProPaths, KeyPathDropsTrailingParts)
{
    const std::vector<std::string> parts = {"home", "u", "pse"};
    const std::vector<std::string> expected = {"home/u/pse", "home/u", "home", "home/u/pse", "home/u/pse"};
    for (uint8_t k = 0; k < expected.size(); ++k)
        EXPECT_EQ(mespro::makeKeyPath(parts, k), expected[k]) << int(k);
    EXPECT_EQ(mespro::makeKeyPath({}, 0), "");
}

TEST(MessageProPaths, PsePathOfTokenTypeAndNumber)
{
    EXPECT_EQ(mespro::makePsePath("rutoken", 1), "rutoken:\\0001");
    EXPECT_EQ(mespro::makePsePath("etoken", 1), "etoken:\\0001");
    EXPECT_EQ(mespro::makePsePath("iKey", 1), "iKey:\\0001");
    EXPECT_EQ(mespro::makePsePath("pkcs11", 1), "pkcs11\\0001");
    EXPECT_EQ(mespro::makePsePath("pkcs11", 42), "pkcs11\\002A");
    EXPECT_EQ(mespro::makePsePath("rutoken", 0xBEEF), "rutoken:\\BEEF");
}

TEST(MessageProPaths, Pkcs11RootAndKeyFile)
{
    const std::string root = "pkcs11:\\rtpkcs11ecp";
    const std::string keyFile = "pkcs11:\\rtpkcs11ecp\\00000001.key";
    EXPECT_EQ(mespro::pkcs11RootPsePath(root), root);
    EXPECT_EQ(mespro::pkcs11RootPsePath(root + "\\"), root + "\\");
    EXPECT_EQ(mespro::pkcs11RootPsePath(keyFile), root);
    EXPECT_EQ(mespro::pkcs11RootPsePath("pkcs11:\\other\\x"), "pkcs11:\\other");
    EXPECT_EQ(mespro::pkcs11RootPsePath("pkcs11:\\"), "pkcs11:\\");
    EXPECT_THROW(mespro::pkcs11RootPsePath("pkcs11"), std::out_of_range);

    EXPECT_EQ(mespro::formPsePath(root), keyFile);
    EXPECT_EQ(mespro::formPsePath(root + "\\"), keyFile);
    EXPECT_EQ(mespro::formPsePath("/home/u/pse"), "/home/u/pse");
    EXPECT_EQ(mespro::formPsePath(keyFile), keyFile);
}

TEST(MessageProPaths, TokenWordMustBeginThePath)
{
    const std::vector<std::pair<std::string, bool>> cases = {
        {"rutoken:\\0001", true},   {"etoken:\\0002", true},   {"iKey:\\0001", true},  {"pkcs11\\0001", true},
        {"/home/u/rutoken", false}, {"Rutoken:\\0001", false}, {"ikey:\\0001", false}, {"", false},
    };
    for (const auto& [path, token] : cases)
        EXPECT_EQ(mespro::isToken(path), token) << path;
    EXPECT_TRUE(mespro::isPkcs11Token("pkcs11:\\rtpkcs11ecp"));
    EXPECT_FALSE(mespro::isPkcs11Token("rutoken:\\0001"));
}

TEST(MessageProAlgorithms, NamesByAlgorithmAndParameterSet)
{
    EXPECT_EQ(mespro::gost3410AlgParams().size(), 13u);
    EXPECT_EQ(mespro::getAlgorithmIdByParams(GOST_R_3410_2001, crypto_pro_param::A), "ECR3410-CP");
    EXPECT_EQ(mespro::getAlgorithmIdByParams(GOST_R_3410_2001, crypto_pro_param::TEST), "ECR3410");
    EXPECT_EQ(mespro::getAlgorithmIdByParams(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                             crypto_pro_param::XchB),
              "GOST3410-2012-256-XchB-ParamSet");
    EXPECT_EQ(mespro::getAlgorithmIdByParams(GOST_R_3410_2012_512_GOST_R_3411_2012_512_SIGN,
                                             tc26_gost_3410::paramSetB_512),
              "GOST3410-2012-512-B-ParamSet");
    // Every row maps back to its own name: no two rows share a pair.
    for (const auto& [name, entry] : mespro::gost3410AlgParams())
        EXPECT_EQ(mespro::getAlgorithmIdByParams(entry.first, entry.second), name);

    EXPECT_THROW(mespro::getAlgorithmIdByParams(GOST_R_3410_2001_GOST_R_3411_1994, crypto_pro_param::A),
                 Gost3410ECParamsUnsupported);
    EXPECT_THROW(mespro::getAlgorithmIdByParams(GOST_R_3410_2012_256_GOST_R_3411_2012_256_SIGN,
                                                tc26_gost_3410::paramSetA_512),
                 Gost3410ECParamsUnsupported);
}

} // namespace

} // namespace csp_messagepropaths_test
