// OpenSSL's digests for the module digest tests; the oracle checked against published vectors.
#define OPENSSL_SUPPRESS_DEPRECATED
#include "tests/tokens/DigestOracle.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <string>

#include "tests/GostEngine.h"

namespace digestoracle {

Bytes digest(const char* name, const Bytes& data)
{
    if (!testutil::loadGostEngine()) {
        ADD_FAILURE() << "OpenSSL's GOST engine is not installed";
        return {};
    }
    const EVP_MD* md = EVP_get_digestbyname(name);
    if (md == nullptr) {
        ADD_FAILURE() << "OpenSSL has no digest " << name;
        return {};
    }
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) {
        ADD_FAILURE() << "EVP_Digest " << name;
        return {};
    }
    out.resize(size);
    return out;
}

} // namespace digestoracle

namespace {

std::string hex(const digestoracle::Bytes& bytes)
{
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (const uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

TEST(DigestOracle, PublishedVectors)
{
    const std::string abc = "abc";
    const digestoracle::Bytes message(abc.begin(), abc.end());
    EXPECT_EQ(hex(digestoracle::digest("SHA256", message)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // GOST R 34.11-94 with the CryptoPro parameters, "abc" (RFC 4357 test set users print this).
    EXPECT_EQ(hex(digestoracle::digest("md_gost94", message)),
              "b285056dbf18d7392d7677369524dd14747459ed8143997e163b2986f92fd42c");
}

} // namespace
