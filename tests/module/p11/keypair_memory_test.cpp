// C_GenerateKeyPair on the card when memory runs out at each step in turn, on the static module
// with the in-process transport and the Vizizo card model behind it: whatever step fails, the card
// keeps no key pair (no active container, no key information file), no object lists one, and the
// call after the failures makes the pair. One run fails after the private key was stored on the
// card, when its public key cannot be listed: the private key comes off the card again.

#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "module/function.h"
#include "tests/module/crypto/MallocHook.h"
#include "tests/module/p11/FakePcsc.h"
#include "tests/module/p11/TokenBench.h"
#include "vcard/VizizoFs.h"

namespace p11_keypair_memory_test {

namespace {

using vardo_test::MallocFailureOnce;

class KeyPairMemory : public ::testing::Test
{
protected:
    void SetUp() override
    {
        vcard::VizizoProfile profile;
        profile.pin = vardo_test::secret0(vardo_test::USER_PIN);
        fs = vcard::VizizoFs::install(card, profile);
        fake.card = [this](const vcard::Bytes& apdu) { return card.answer(apdu); };
        fake.readers = {{"Reader 00 00", vcard::VIZIZO_ATR, {}}};
        ASSERT_EQ(C_Initialize(nullptr), CKR_OK);
        CK_ULONG count = 0;
        ASSERT_EQ(C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
        ASSERT_EQ(count, 1u);
        ASSERT_EQ(C_OpenSession(1, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &session), CKR_OK);
        const std::string& pin = vardo_test::USER_PIN;
        ASSERT_EQ(C_Login(session, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                          pin.size()),
                  CKR_OK);
    }
    void TearDown() override
    {
        vardo_test::mallocFailAfter = -1;
        EXPECT_EQ(C_Finalize(nullptr), CKR_OK);
    }

    // Key information files (C0 xx) of the application DF.
    std::set<uint16_t> keyInfoFiles() const
    {
        std::set<uint16_t> out;
        for (const uint16_t fid : fs->appFiles()) {
            if ((fid & 0xFF00) == 0xC000) {
                out.insert(fid);
            }
        }
        return out;
    }

    std::set<uint8_t> activeContainers() const
    {
        std::set<uint8_t> out;
        for (int fid = 0x08; fid <= 0x75; ++fid) {
            if (fs->containerActive(static_cast<uint8_t>(fid))) {
                out.insert(static_cast<uint8_t>(fid));
            }
        }
        return out;
    }

    // The handles of a class the session finds.
    std::vector<CK_OBJECT_HANDLE> find(CK_OBJECT_CLASS cls) const
    {
        CK_ATTRIBUTE templ{CKA_CLASS, &cls, sizeof(cls)};
        std::vector<CK_OBJECT_HANDLE> out(16);
        CK_ULONG n = 0;
        EXPECT_EQ(C_FindObjectsInit(session, &templ, 1), CKR_OK);
        EXPECT_EQ(C_FindObjects(session, out.data(), out.size(), &n), CKR_OK);
        EXPECT_EQ(C_FindObjectsFinal(session), CKR_OK);
        out.resize(n);
        return out;
    }

    vcard::VizizoCard card;
    std::shared_ptr<vcard::VizizoFs> fs;
    vardo_test::FakePcsc fake;
    CK_SESSION_HANDLE session = 0;
};

TEST_F(KeyPairMemory, EveryFailedStepLeavesNoPairOnTheCard)
{
    CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
    CK_ATTRIBUTE none{};
    ASSERT_TRUE(find(CKO_PRIVATE_KEY).empty());
    std::set<CK_RV> failures;
    bool storedThenRemoved = false;
    for (long n = 0;; ++n) {
        SCOPED_TRACE(n);
        ASSERT_LT(n, 10000);
        card.clearLog();
        CK_OBJECT_HANDLE pub = CK_INVALID_HANDLE;
        CK_OBJECT_HANDLE priv = CK_INVALID_HANDLE;
        CK_RV rv;
        bool failed;
        {
            MallocFailureOnce fail(n);
            rv = C_GenerateKeyPair(session, &mechanism, &none, 0, &none, 0, &pub, &priv);
            failed = MallocFailureOnce::happened();
        }
        if (rv == CKR_OK) {
            EXPECT_EQ(activeContainers().size(), 1u);
            EXPECT_EQ(keyInfoFiles().size(), 1u);
            EXPECT_EQ(find(CKO_PRIVATE_KEY), std::vector<CK_OBJECT_HANDLE>{priv});
            EXPECT_EQ(find(CKO_PUBLIC_KEY), std::vector<CK_OBJECT_HANDLE>{pub});
            if (!failed) {
                break;
            }
            // A shortage the call got past: the pair goes, for the next run to start clean.
            ASSERT_EQ(C_DestroyObject(session, pub), CKR_OK);
            ASSERT_EQ(C_DestroyObject(session, priv), CKR_OK);
            ASSERT_TRUE(activeContainers().empty());
            ASSERT_TRUE(keyInfoFiles().empty());
            continue;
        }
        ASSERT_TRUE(failed) << rv;
        failures.insert(rv);
        EXPECT_EQ(pub, CK_INVALID_HANDLE);
        EXPECT_EQ(priv, CK_INVALID_HANDLE);
        ASSERT_TRUE(activeContainers().empty());
        ASSERT_TRUE(keyInfoFiles().empty());
        EXPECT_TRUE(find(CKO_PRIVATE_KEY).empty());
        EXPECT_TRUE(find(CKO_PUBLIC_KEY).empty());
        // The key information was written (CREATE in the application DF) and taken back (DELETE).
        bool created = false;
        bool deleted = false;
        for (const vcard::Bytes& apdu : card.log()) {
            created = created || (apdu.size() > 1 && apdu[1] == 0xE0);
            deleted = deleted || (apdu.size() > 1 && apdu[1] == 0xE4);
        }
        storedThenRemoved = storedThenRemoved || (created && deleted);
    }
    EXPECT_EQ(failures, std::set<CK_RV>{CKR_HOST_MEMORY});
    EXPECT_TRUE(storedThenRemoved) << "no run failed after the private key was stored";
}

} // namespace

} // namespace p11_keypair_memory_test
