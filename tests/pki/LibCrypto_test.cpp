// libcrypto behind tests/pki/LibCrypto.h, and checks of it against published vectors.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/engine.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "tests/GostEngine.h"
#include "tests/pki/LibCrypto.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace libcrypto {

namespace {

std::mutex g_mutex;

const EVP_MD* md(const std::string& name)
{
    testutil::loadGostEngine();
    const EVP_MD* found = EVP_get_digestbyname(name.c_str());
    if (found == nullptr) {
        throw std::runtime_error("libcrypto has no digest " + name);
    }
    return found;
}

EVP_PKEY* privateKey(const std::string& keyFile)
{
    // Never freed: libcrypto's own exit handler may already have unloaded the engine of a GOST key.
    static auto* keys = new std::map<std::string, EVP_PKEY*>;
    EVP_PKEY*& key = (*keys)[keyFile];
    if (!key) {
        testutil::loadGostEngine();
        if (FILE* f = std::fopen(keyFile.c_str(), "r")) {
            key = PEM_read_PrivateKey(f, nullptr, nullptr, nullptr);
            std::fclose(f);
        }
        if (!key) {
            throw std::runtime_error("cannot read the key " + keyFile);
        }
    }
    return key;
}

using MdCtx = std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)>;

} // namespace

std::vector<uint8_t> digest(const std::string& mdName, const std::vector<uint8_t>& data)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md(mdName), nullptr) != 1) {
        throw std::runtime_error("EVP_Digest");
    }
    out.resize(size);
    return out;
}

std::vector<uint8_t> sign(const std::string& keyFile, const std::string& mdName,
                          const std::vector<uint8_t>& message)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    MdCtx ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    size_t size = 0;
    if (EVP_DigestSignInit(ctx.get(), nullptr, md(mdName), nullptr, privateKey(keyFile)) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &size, message.data(), message.size()) != 1) {
        throw std::runtime_error("EVP_DigestSign");
    }
    std::vector<uint8_t> signature(size);
    if (EVP_DigestSign(ctx.get(), signature.data(), &size, message.data(), message.size()) != 1) {
        throw std::runtime_error("EVP_DigestSign");
    }
    signature.resize(size);
    return signature;
}

} // namespace libcrypto

TEST(LibCryptoTest, DigestsMatchPublishedVectors)
{
    const std::vector<uint8_t> abc{'a', 'b', 'c'};
    const auto sha256 = libcrypto::digest("SHA256", abc);
    ASSERT_EQ(sha256.size(), 32u);
    EXPECT_EQ(sha256[0], 0xBA);
    EXPECT_EQ(sha256[31], 0xAD);
    // GOST R 34.11-2012 example 1: the 63-byte message "012345678901...012" (as written, bytes
    // reversed in the standard), 256-bit hash
    // 9d151eefd8590b89daa6ba6cb74af9275dd051026bb149a452fd84e5e57b5500.
    const std::string text = "012345678901234567890123456789012345678901234567890123456789012";
    const auto streebog = libcrypto::digest("md_gost12_256", std::vector<uint8_t>(text.begin(), text.end()));
    ASSERT_EQ(streebog.size(), 32u);
    EXPECT_EQ(streebog[0], 0x9D);
    EXPECT_EQ(streebog[31], 0x00);
    EXPECT_THROW(libcrypto::digest("no-such-digest", abc), std::runtime_error);
}
