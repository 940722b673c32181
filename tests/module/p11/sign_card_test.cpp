// Signing with a card key through the built library on the card bench: the card model signs the
// reversed hash, the module returns s then r, and OpenSSL's GOST engine verifies the signature with
// the container's public key; the mechanism, key and length checks of C_SignInit and C_Sign.

#include <gtest/gtest.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/TokenBench.h"

namespace {

using oracle::Bytes;

class CardSign : public vardo_test::KeyPairBench
{
protected:
    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        session = open(slots(true).at(0));
        ASSERT_EQ(login(session, CKU_USER, vardo_test::USER_PIN), CKR_OK);
        privateKey = find(CKO_PRIVATE_KEY);
        publicKey = find(CKO_PUBLIC_KEY);
        ASSERT_NE(privateKey, CK_INVALID_HANDLE);
        char dir[] = "/tmp/vardo-sign.XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        m_dir = dir;
    }
    void TearDown() override
    {
        if (!m_dir.empty()) {
            std::filesystem::remove_all(m_dir);
        }
        TokenBench::TearDown();
    }

    CK_OBJECT_HANDLE find(CK_OBJECT_CLASS objectClass) const { return findOne(session, objectClass); }

    CK_RV signInit(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes parameter = {}) const
    {
        CK_MECHANISM m{mechanism, parameter.empty() ? nullptr : parameter.data(),
                       static_cast<CK_ULONG>(parameter.size())};
        return p11()->C_SignInit(session, &m, key);
    }

    // C_Sign after a size query; the signature, or empty with the failure in *rv.
    Bytes sign(CK_MECHANISM_TYPE mechanism, Bytes data, CK_RV* rv = nullptr) const
    {
        CK_RV result = signInit(mechanism, privateKey);
        CK_ULONG length = 0;
        data.reserve(1);
        if (result == CKR_OK) {
            result = p11()->C_Sign(session, data.data(), data.size(), nullptr, &length);
        }
        Bytes out(length);
        if (result == CKR_OK) {
            result = p11()->C_Sign(session, data.data(), data.size(), out.data(), &length);
            out.resize(result == CKR_OK ? length : 0);
        }
        if (rv != nullptr) {
            *rv = result;
        } else {
            EXPECT_EQ(result, CKR_OK);
        }
        return out;
    }

    // The engine's verdict on a signature (s then r) over a hash (little-endian number) with the
    // container's public key.
    bool engineAccepts(const Bytes& hash, const Bytes& signature) const
    {
        const Bytes xy = fs->publicKey(0x08); // X || Y big-endian
        Bytes point = oracle::reversed(Bytes(xy.begin(), xy.begin() + 32));
        const Bytes y = oracle::reversed(Bytes(xy.begin() + 32, xy.end()));
        point.insert(point.end(), y.begin(), y.end());
        // SubjectPublicKeyInfo: GOST R 34.10-2001, CryptoPro A, GOST R 34.11-94 CryptoPro.
        Bytes spki = oracle::unhex("3063301c06062a850302021330120607 2a850302022301 06072a850302021e01"
                                   "03430004 40");
        spki.insert(spki.end(), point.begin(), point.end());
        write("pub.der", spki);
        write("hash", hash);
        write("sig", signature);
        const std::string command = "openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey " + m_dir +
                                    "/pub.der -in " + m_dir + "/hash -sigfile " + m_dir + "/sig 2>/dev/null";
        FILE* pipe = popen(command.c_str(), "r");
        std::string out;
        char buffer[256];
        while (pipe != nullptr && fgets(buffer, sizeof(buffer), pipe) != nullptr) {
            out += buffer;
        }
        if (pipe != nullptr) {
            pclose(pipe);
        }
        return out.find("Signature Verified Successfully") != std::string::npos;
    }

    void write(const char* name, const Bytes& data) const
    {
        std::ofstream(m_dir + "/" + name, std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;

private:
    std::string m_dir;
};

TEST_F(CardSign, TheEngineVerifiesCardSignaturesOverAHashAndOverData)
{
    oracle::SeededBytes random(0x5167);
    for (int round = 0; round < 3; ++round) {
        const Bytes hash = random.next(32);
        card->clearLog();
        const Bytes signature = sign(CKM_GOSTR3410, hash);
        ASSERT_EQ(signature.size(), 64u);
        EXPECT_TRUE(engineAccepts(hash, signature));
        EXPECT_FALSE(engineAccepts(hash, oracle::reversed(signature)));
        // The card saw the hash reversed.
        const Bytes cardHash = oracle::reversed(hash);
        const std::vector<Bytes> log = card->log();
        EXPECT_TRUE(std::any_of(log.begin(), log.end(), [&](const Bytes& apdu) {
            return std::search(apdu.begin(), apdu.end(), cardHash.begin(), cardHash.end()) != apdu.end();
        }));
    }
    const Bytes data = random.next(1000);
    const Bytes signature = sign(CKM_GOSTR3410_WITH_GOSTR3411_12_256, data);
    EXPECT_TRUE(engineAccepts(oracle::evpDigest("md_gost12_256", data), signature));
}

TEST_F(CardSign, WrongMechanismsKeysAndLengthsAreRefused)
{
    CK_RV rv = CKR_OK;
    sign(CKM_GOSTR3410, Bytes(20, 1), &rv);
    EXPECT_EQ(rv, static_cast<CK_RV>(0xFFFFFFFF92000002ULL));
    sign(CKM_GOSTR3410, Bytes(513, 1), &rv);
    EXPECT_EQ(rv, CKR_ARGUMENTS_BAD);
    EXPECT_EQ(signInit(CKM_GOSTR3410_WITH_GOSTR3411_12_512, privateKey), CKR_MECHANISM_INVALID);
    EXPECT_EQ(signInit(CKM_GOSTR3410, privateKey, Bytes(32, 0)), CKR_MECHANISM_PARAM_INVALID);
    if (publicKey != CK_INVALID_HANDLE) {
        EXPECT_EQ(signInit(CKM_GOSTR3410, publicKey), CKR_KEY_HANDLE_INVALID);
    }
    // No multi-part signing over a hash; the operation ends.
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey), CKR_OK);
    Bytes part(32, 7);
    EXPECT_EQ(p11()->C_SignUpdate(session, part.data(), part.size()), CKR_FUNCTION_FAILED);
    CK_ULONG length = 64;
    Bytes out(64);
    EXPECT_EQ(p11()->C_SignFinal(session, out.data(), &length), CKR_OPERATION_NOT_INITIALIZED);
    // A short buffer keeps the operation.
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey), CKR_OK);
    length = 63;
    EXPECT_EQ(p11()->C_Sign(session, part.data(), part.size(), out.data(), &length), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 64u);
    EXPECT_EQ(signInit(CKM_GOSTR3410, privateKey), CKR_OPERATION_ACTIVE);
    EXPECT_EQ(p11()->C_Sign(session, part.data(), part.size(), out.data(), &length), CKR_OK);
    EXPECT_TRUE(engineAccepts(part, out));
}

TEST_F(CardSign, ACardSignatureOfTheWrongLengthWritesNothing)
{
    Bytes answer(63, 0x11);
    answer.push_back(0x90);
    answer.push_back(0x00);
    card->on({0x00, 0x2A, 0x9E, 0x9A}, answer);
    ASSERT_EQ(signInit(CKM_GOSTR3410, privateKey), CKR_OK);
    Bytes hash(32, 3);
    Bytes out(64, 0xEE);
    CK_ULONG length = out.size();
    EXPECT_NE(p11()->C_Sign(session, hash.data(), hash.size(), out.data(), &length), CKR_OK);
    EXPECT_EQ(out, Bytes(64, 0xEE));
    EXPECT_EQ(length, 64u);
}

} // namespace
