// The whole module under eight threads (also run by the thread-sanitizer stage): digests and
// verifications on the software-token slot, login, search, signature and random bytes on two
// cards in two readers, one thread enumerating the slots and one waiting for a slot event, for a
// bounded number of rounds; C_Finalize at the end ends the wait. Every result is checked: digests
// against OpenSSL, card signatures by the module's verification with the card's public key.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/module/oracle/Oracle.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_module_threads_test {

namespace {

using oracle::Bytes;
using vardo_test::USER_PIN;

constexpr int CARD_ROUNDS = 12;
constexpr int SOFT_ROUNDS = 150;

class ModuleThreads : public vardo_test::KeyPairBench
{
protected:
    void SetUp() override
    {
        KeyPairBench::SetUp();
        if (IsSkipped()) {
            return;
        }
        secondCard =
            std::static_pointer_cast<vcard::VizizoCard>(insert(std::make_shared<vcard::VizizoCard>(), 1));
        secondFs = vcard::VizizoFs::install(*secondCard, profile());
        ASSERT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1, 2}));
    }

    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE s, CK_OBJECT_CLASS objectClass) const
    {
        CK_ATTRIBUTE templ{CKA_CLASS, &objectClass, sizeof(objectClass)};
        std::vector<CK_OBJECT_HANDLE> out(16);
        CK_ULONG n = 0;
        EXPECT_EQ(p11()->C_FindObjectsInit(s, &templ, 1), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjects(s, out.data(), out.size(), &n), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(s), CKR_OK);
        out.resize(n);
        return out;
    }

    // The value and parameters of the card's public key in the given slot.
    std::pair<Bytes, Bytes> cardPublicKey(CK_SLOT_ID cardSlot)
    {
        const CK_SESSION_HANDLE s = open(cardSlot);
        const auto keys = find(s, CKO_PUBLIC_KEY);
        EXPECT_EQ(keys.size(), 1u);
        std::pair<Bytes, Bytes> out;
        if (!keys.empty()) {
            out = {attributeValue(s, keys[0], CKA_VALUE), attributeValue(s, keys[0], CKA_GOSTR3410_PARAMS)};
        }
        EXPECT_EQ(p11()->C_CloseSession(s), CKR_OK);
        return out;
    }

    // A session public key with that value and those parameters (a session's objects are its own).
    CK_OBJECT_HANDLE verificationKey(CK_SESSION_HANDLE s, std::pair<Bytes, Bytes> key) const
    {
        CK_OBJECT_CLASS keyClass = CKO_PUBLIC_KEY;
        CK_KEY_TYPE keyType = CKK_GOSTR3410;
        CK_BBOOL no = CK_FALSE;
        CK_ATTRIBUTE templ[] = {{CKA_CLASS, &keyClass, sizeof(keyClass)},
                                {CKA_KEY_TYPE, &keyType, sizeof(keyType)},
                                {CKA_TOKEN, &no, sizeof(no)},
                                {CKA_VALUE, key.first.data(), key.first.size()},
                                {CKA_GOSTR3410_PARAMS, key.second.data(), key.second.size()}};
        CK_OBJECT_HANDLE h = CK_INVALID_HANDLE;
        EXPECT_EQ(p11()->C_CreateObject(s, templ, 5, &h), CKR_OK);
        return h;
    }

    CK_RV verify(CK_SESSION_HANDLE soft, CK_OBJECT_HANDLE key, Bytes hash, Bytes signature) const
    {
        CK_MECHANISM mechanism{CKM_GOSTR3410, nullptr, 0};
        const CK_RV rv = p11()->C_VerifyInit(soft, &mechanism, key);
        return rv != CKR_OK
                   ? rv
                   : p11()->C_Verify(soft, hash.data(), hash.size(), signature.data(), signature.size());
    }

    std::shared_ptr<vcard::VizizoCard> secondCard;
    std::shared_ptr<vcard::VizizoFs> secondFs;
};

TEST_F(ModuleThreads, EightThreadsOnTwoCardsAndTheSoftwareSlot)
{
    const CK_SLOT_ID cards[] = {1, 2};
    // Each token stays logged in through a session of its own for the whole run.
    CK_SESSION_HANDLE holders[2];
    size_t objectCount[2];
    std::pair<Bytes, Bytes> publicKeys[2];
    for (int i = 0; i < 2; ++i) {
        holders[i] = open(cards[i]);
        ASSERT_EQ(login(holders[i], CKU_USER, USER_PIN), CKR_OK);
        ASSERT_EQ(find(holders[i], CKO_PRIVATE_KEY).size(), 1u);
        objectCount[i] = find(holders[i], CKO_PUBLIC_KEY).size() + find(holders[i], CKO_DATA).size();
        publicKeys[i] = cardPublicKey(cards[i]);
    }
    const Bytes data(1000, 0x5A);
    const Bytes expectedDigest = oracle::evpDigest("md_gost12_256", data);

    std::atomic<int> wrong{0};
    auto expect = [&](bool ok, const char* what, CK_RV rv = CKR_OK) {
        if (!ok) {
            ++wrong;
            ADD_FAILURE() << what << " (CK_RV 0x" << std::hex << rv << ")";
        }
    };
    std::vector<std::thread> threads;

    // Digests on slot 0, each in a session of its own thread.
    threads.emplace_back([&] {
        const CK_SESSION_HANDLE s = open(0, CKF_SERIAL_SESSION);
        CK_MECHANISM mechanism{CKM_GOSTR3411_12_256, nullptr, 0};
        for (int round = 0; round < SOFT_ROUNDS; ++round) {
            Bytes out(32);
            CK_ULONG length = out.size();
            CK_RV rv = p11()->C_DigestInit(s, &mechanism);
            if (rv == CKR_OK) {
                rv = p11()->C_Digest(s, const_cast<CK_BYTE*>(data.data()), data.size(), out.data(), &length);
            }
            expect(rv == CKR_OK && out == expectedDigest, "digest on slot 0", rv);
        }
        expect(p11()->C_CloseSession(s) == CKR_OK, "closing the digest session");
    });
    // Verifications on slot 0 of a signature the first card made.
    CK_MECHANISM signMechanism{CKM_GOSTR3410, nullptr, 0};
    Bytes hash(32, 0x11);
    Bytes signature(64);
    CK_ULONG signatureLength = signature.size();
    const CK_OBJECT_HANDLE firstKey = find(holders[0], CKO_PRIVATE_KEY).at(0);
    ASSERT_EQ(p11()->C_SignInit(holders[0], &signMechanism, firstKey), CKR_OK);
    ASSERT_EQ(p11()->C_Sign(holders[0], hash.data(), hash.size(), signature.data(), &signatureLength),
              CKR_OK);
    threads.emplace_back([&] {
        const CK_SESSION_HANDLE s = open(0, CKF_SERIAL_SESSION);
        const CK_OBJECT_HANDLE key = verificationKey(s, publicKeys[0]);
        Bytes changed = signature;
        changed[5] ^= 0x01;
        for (int round = 0; round < SOFT_ROUNDS / 5; ++round) {
            CK_RV rv = verify(s, key, hash, signature);
            expect(rv == CKR_OK, "verification of a good signature", rv);
            rv = verify(s, key, hash, changed);
            expect(rv == CKR_SIGNATURE_INVALID, "a changed signature", rv);
        }
        expect(p11()->C_CloseSession(s) == CKR_OK, "closing the verification session");
    });
    // Per card: one thread opens a session, searches, signs and has the signature verified on
    // slot 0; another draws random bytes and counts the objects.
    for (int i = 0; i < 2; ++i) {
        threads.emplace_back([&, i] {
            const CK_SESSION_HANDLE verifier = open(0, CKF_SERIAL_SESSION);
            const CK_OBJECT_HANDLE key = verificationKey(verifier, publicKeys[i]);
            for (int round = 0; round < CARD_ROUNDS; ++round) {
                const CK_SESSION_HANDLE s = open(cards[i]);
                // Already logged in through the holder's session.
                expect(login(s, CKU_USER, USER_PIN) == CKR_USER_ALREADY_LOGGED_IN,
                       "login on a logged-in token");
                const auto keys = find(s, CKO_PRIVATE_KEY);
                expect(keys.size() == 1, "the card's private key");
                Bytes roundHash(32, static_cast<uint8_t>(round + 16 * i));
                Bytes out(64);
                CK_ULONG length = out.size();
                CK_RV rv = keys.empty() ? CKR_GENERAL_ERROR : p11()->C_SignInit(s, &signMechanism, keys[0]);
                if (rv == CKR_OK) {
                    rv = p11()->C_Sign(s, roundHash.data(), roundHash.size(), out.data(), &length);
                }
                expect(rv == CKR_OK && length == 64, "card signature", rv);
                expect(verify(verifier, key, roundHash, out) == CKR_OK, "the card's signature verifies");
                expect(p11()->C_CloseSession(s) == CKR_OK, "closing the card session");
            }
            expect(p11()->C_CloseSession(verifier) == CKR_OK, "closing the verifier's session");
        });
        threads.emplace_back([&, i] {
            const CK_SESSION_HANDLE s = open(cards[i], CKF_SERIAL_SESSION);
            for (int round = 0; round < CARD_ROUNDS; ++round) {
                Bytes a(32, 0);
                Bytes b(32, 0);
                CK_RV rv = p11()->C_GenerateRandom(s, a.data(), a.size());
                if (rv == CKR_OK) {
                    rv = p11()->C_GenerateRandom(s, b.data(), b.size());
                }
                expect(rv == CKR_OK && a != b, "random bytes from the card", rv);
                const size_t count = find(s, CKO_PUBLIC_KEY).size() + find(s, CKO_DATA).size();
                expect(count == objectCount[i], "the card's objects");
            }
            expect(p11()->C_CloseSession(s) == CKR_OK, "closing the random session");
        });
    }
    // The slot list, slot and token information, over and over.
    std::atomic<bool> workersDone{false};
    threads.emplace_back([&] {
        while (!workersDone) {
            CK_SLOT_ID ids[8];
            CK_ULONG n = 8;
            const CK_RV rv = p11()->C_GetSlotList(CK_FALSE, ids, &n);
            expect(rv == CKR_OK && n == 3, "the slot list", rv);
            CK_SLOT_INFO slot{};
            CK_TOKEN_INFO token{};
            expect(p11()->C_GetSlotInfo(1 + n % 2, &slot) == CKR_OK, "slot information");
            expect(p11()->C_GetTokenInfo(2, &token) == CKR_OK, "token information");
        }
    });
    // Waits for a slot event that never comes; C_Finalize ends the wait.
    CK_RV waited = CKR_OK;
    std::thread waiter([&] { waited = p11()->C_WaitForSlotEvent(0, nullptr, nullptr); });

    for (size_t t = 0; t + 1 < threads.size(); ++t) {
        threads[t].join();
    }
    workersDone = true;
    threads.back().join();
    EXPECT_EQ(wrong, 0);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(tokenInfo(cards[i]).ulSessionCount, 1u);
    }
    ASSERT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
    waiter.join();
    EXPECT_EQ(waited, CKR_CRYPTOKI_NOT_INITIALIZED);
}

} // namespace

} // namespace p11_module_threads_test
