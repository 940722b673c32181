#pragma once
// The card bench with one signing key pair per card parameter set, logged in, and OpenSSL's GOST
// engine as the judge of the card's signatures: SubjectPublicKeyInfo of a container's key built
// from the card model's public key, and `openssl pkeyutl -verify` over a hash.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "module/app.h"
#include "module/object.h"
#include "tests/RunCommand.h"
#include "tests/module/p11/DerBuild.h"
#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/TokenBench.h"

namespace vardo_test {

using oracle::Bytes;

// A card key container and the curve of its parameter set as the engine's key format names it.
struct CardKey
{
    uint8_t fid;
    uint8_t paramSet;
    const char* curveOid; // hex
    bool is512;
    const char* name;
};

// Every parameter set the card knows (0 and 1 are both CryptoPro B).
inline const std::vector<CardKey> CARD_KEYS = {
    {0x08, 2, "2a850302022301", false, "CryptoPro A"},
    {0x09, 0, "2a850302022302", false, "CryptoPro B (0)"},
    {0x0A, 1, "2a850302022302", false, "CryptoPro B (1)"},
    {0x0B, 3, "2a850302022303", false, "CryptoPro C"},
    {0x0C, 5, "2a850307010201 0101", false, "TC26 256 A"},
    {0x0D, 9, "2a850307010201 0201", true, "TC26 512 A"},
    {0x0E, 10, "2a850307010201 0202", true, "TC26 512 B"},
    {0x0F, 11, "2a850307010201 0203", true, "TC26 512 C"},
};

inline const Bytes GOST2001_OID = derOid("2a85030202 13");
inline const Bytes GOST2012_256_OID = derOid("2a85030701010101");
inline const Bytes GOST2012_512_OID = derOid("2a85030701010102");

class CardKeyBench : public TokenBench
{
protected:
    vcard::VizizoProfile profile() const override
    {
        vcard::VizizoProfile p = TokenBench::profile();
        for (const CardKey& k : CARD_KEYS) {
            p.keyContainers.push_back(k.fid);
            p.keyParamSets[k.fid] = k.paramSet;
        }
        return p;
    }

    void SetUp() override
    {
        TokenBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        session = open(slots(true).at(0));
        ASSERT_EQ(login(session, CKU_USER, USER_PIN), CKR_OK);
        ASSERT_EQ(findAll(CKO_PRIVATE_KEY).size(), CARD_KEYS.size());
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

    std::vector<CK_OBJECT_HANDLE> findAll(CK_OBJECT_CLASS objectClass) const
    {
        CK_ATTRIBUTE templ{CKA_CLASS, &objectClass, sizeof(objectClass)};
        EXPECT_EQ(p11()->C_FindObjectsInit(session, &templ, 1), CKR_OK);
        std::vector<CK_OBJECT_HANDLE> found(64);
        CK_ULONG n = 0;
        EXPECT_EQ(p11()->C_FindObjects(session, found.data(), found.size(), &n), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
        found.resize(n);
        return found;
    }

    // Handles of a container's keys: the tag over the container's index (00 08 is index 0).
    static CK_OBJECT_HANDLE privateKey(const CardKey& key) { return OBJ_TAG_PRIVATE_KEY | (key.fid - APP_CONTAINER_FIRST); }
    static CK_OBJECT_HANDLE publicKey(const CardKey& key) { return OBJ_TAG_PUBLIC_KEY | (key.fid - APP_CONTAINER_FIRST); }

    CK_RV signInit(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes parameter = {}) const
    {
        CK_MECHANISM m{mechanism, parameter.empty() ? nullptr : parameter.data(),
                       static_cast<CK_ULONG>(parameter.size())};
        return p11()->C_SignInit(session, &m, key);
    }

    // C_Sign after a size query; the signature, or empty with the failure in *rv.
    Bytes sign(CK_MECHANISM_TYPE mechanism, CK_OBJECT_HANDLE key, Bytes data, CK_RV* rv = nullptr) const
    {
        CK_RV result = signInit(mechanism, key);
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

    // The container's public key as GOST key formats carry it: little-endian X then Y.
    Bytes publicPoint(const CardKey& key) const
    {
        const Bytes xy = fs->publicKey(key.fid); // X || Y big-endian
        const size_t half = xy.size() / 2;
        Bytes point = oracle::reversed(Bytes(xy.begin(), xy.begin() + static_cast<long>(half)));
        const Bytes y = oracle::reversed(Bytes(xy.begin() + static_cast<long>(half), xy.end()));
        point.insert(point.end(), y.begin(), y.end());
        return point;
    }

    // SubjectPublicKeyInfo of the container's key: GOST R 34.10-2001 with the GOST R 34.11-94
    // CryptoPro digest when asked, else GOST R 34.10-2012 of the key's size (the 256-bit CryptoPro
    // curves with the Streebog-256 digest).
    Bytes spki(const CardKey& key, bool as2001 = false) const
    {
        const Bytes curve = derOid(key.curveOid);
        Bytes algorithm;
        if (as2001) {
            algorithm = derSeq({GOST2001_OID, derSeq({curve, derOid("2a850302021e01")})});
        } else if (key.is512) {
            algorithm = derSeq({GOST2012_512_OID, derSeq({curve})});
        } else if (key.paramSet == 5) {
            algorithm = derSeq({GOST2012_256_OID, derSeq({curve})});
        } else {
            algorithm = derSeq({GOST2012_256_OID, derSeq({curve, derOid("2a850307010102 02")})});
        }
        return derSeq({algorithm, derTlv(0x03, derCat({{0x00}, derTlv(0x04, publicPoint(key))}))});
    }

    // The engine's verdict on a signature (s then r) over a hash (the digest's own output) with
    // the container's public key.
    bool engineAccepts(const CardKey& key, const Bytes& hash, const Bytes& signature) const
    {
        write("pub.der", spki(key));
        write("hash", hash);
        write("sig", signature);
        return run("openssl pkeyutl -engine gost -verify -pubin -keyform DER -inkey " + path("pub.der") + " -in " +
                   path("hash") + " -sigfile " + path("sig"))
                   .find("Signature Verified Successfully") != std::string::npos;
    }

    // What a shell command prints, standard error included (OpenSSL reports some verdicts there).
    static std::string run(const std::string& command) { return testutil::run(command + " 2>&1"); }

    std::string path(const char* name) const { return m_dir + "/" + name; }

    void write(const char* name, const Bytes& data) const
    {
        std::ofstream(path(name), std::ios::binary)
            .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    }

    CK_SESSION_HANDLE session = CK_INVALID_HANDLE;

private:
    std::string m_dir;
};

} // namespace vardo_test
