// A card pulled out of its reader in the middle of a call that talks to it: the call returns an
// error within a bounded time, the token's sessions end at the next enumeration, and the card put
// back works with its objects intact. The card model pulls itself at a chosen command: the middle
// one of those the call sends on an undisturbed run.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <ios>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "module/function.h"
#include "tests/module/p11/TokenBench.h"

namespace p11_card_pull_test {

namespace {

using vardo_test::USER_PIN;

// What a row's call may use: a read-write user session on the card, the card's private key and a
// token data object.
struct Target
{
    CK_FUNCTION_LIST* p;
    decltype(&VizizoPKCS11_CreateCSR) csr;
    CK_SESSION_HANDLE session;
    CK_OBJECT_HANDLE key;
    CK_OBJECT_HANDLE data;
};

CK_OBJECT_CLASS DATA_CLASS = CKO_DATA;
CK_BBOOL TRUE_VALUE = CK_TRUE;
char LABEL[] = "pulled";
CK_ATTRIBUTE TOKEN_DATA[] = {{CKA_CLASS, &DATA_CLASS, sizeof(DATA_CLASS)},
                             {CKA_TOKEN, &TRUE_VALUE, sizeof(TRUE_VALUE)},
                             {CKA_LABEL, LABEL, sizeof(LABEL) - 1}};

struct Row
{
    const char* name;
    CK_RV (*call)(const Target& t);
};

const Row ROWS[] = {
    {"C_Sign",
     [](const Target& t) {
         CK_MECHANISM mechanism{CKM_GOSTR3410, nullptr, 0};
         CK_BYTE hash[32] = {1, 2, 3};
         CK_BYTE signature[64];
         CK_ULONG length = sizeof(signature);
         const CK_RV rv = t.p->C_SignInit(t.session, &mechanism, t.key);
         return rv != CKR_OK ? rv : t.p->C_Sign(t.session, hash, sizeof(hash), signature, &length);
     }},
    // Every object: the first search of the session with that kind reads the card.
    {"C_FindObjectsInit",
     [](const Target& t) {
         const CK_RV rv = t.p->C_FindObjectsInit(t.session, nullptr, 0);
         if (rv == CKR_OK) {
             t.p->C_FindObjectsFinal(t.session);
         }
         return rv;
     }},
    {"C_SetAttributeValue",
     [](const Target& t) {
         char value[] = "written back";
         CK_ATTRIBUTE entry{CKA_VALUE, value, sizeof(value) - 1};
         return t.p->C_SetAttributeValue(t.session, t.data, &entry, 1);
     }},
    {"C_CreateObject",
     [](const Target& t) {
         CK_OBJECT_HANDLE made = CK_INVALID_HANDLE;
         return t.p->C_CreateObject(t.session, TOKEN_DATA, 3, &made);
     }},
    {"C_GenerateKeyPair",
     [](const Target& t) {
         CK_MECHANISM mechanism{CKM_GOSTR3410_KEY_PAIR_GEN, nullptr, 0};
         CK_ATTRIBUTE none{};
         CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
         CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
         return t.p->C_GenerateKeyPair(t.session, &mechanism, &none, 0, &none, 0, &publicKey, &privateKey);
     }},
    {"C_GenerateRandom",
     [](const Target& t) {
         CK_BYTE random[200];
         return t.p->C_GenerateRandom(t.session, random, sizeof(random));
     }},
    {"VizizoPKCS11_CreateCSR",
     [](const Target& t) {
         char cn[] = "CN";
         char name[] = "Pulled";
         char* subject[] = {cn, name};
         CK_BYTE request[2048];
         CK_ULONG length = sizeof(request);
         return t.csr(t.session, t.key, subject, 2, nullptr, 0, nullptr, 0, request, &length);
     }},
};

class CardPulled : public vardo_test::KeyPairBench, public ::testing::WithParamInterface<Row>
{
protected:
    // The handles a search finds (empty template: every object the user sees).
    std::vector<CK_OBJECT_HANDLE> find(CK_SESSION_HANDLE s, CK_ATTRIBUTE* templ = nullptr,
                                       CK_ULONG count = 0) const
    {
        std::vector<CK_OBJECT_HANDLE> out(64);
        CK_ULONG n = 0;
        EXPECT_EQ(p11()->C_FindObjectsInit(s, templ, count), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjects(s, out.data(), out.size(), &n), CKR_OK);
        EXPECT_EQ(p11()->C_FindObjectsFinal(s), CKR_OK);
        out.resize(n);
        return out;
    }

    // Every token object as (class, label, value): what must survive a pull.
    std::set<std::vector<std::string>> tokenObjects(CK_SESSION_HANDLE s) const
    {
        std::set<std::vector<std::string>> out;
        for (const CK_OBJECT_HANDLE h : find(s)) {
            std::vector<std::string> row;
            CK_RV rv = CKR_OK;
            for (const CK_ATTRIBUTE_TYPE type : {CKA_CLASS, CKA_LABEL, CKA_VALUE}) {
                const auto value = attributeValue(s, h, type, &rv);
                row.emplace_back(value.begin(), value.end());
            }
            out.insert(row);
        }
        return out;
    }

    // A fresh user session on the card in reader 0 with the key and the token data object; the
    // module's first enumeration after a pull or an insertion happens here.
    Target open()
    {
        EXPECT_EQ(slots(true), (std::vector<CK_SLOT_ID>{1}));
        Target t{
            p11(),
            reinterpret_cast<decltype(&VizizoPKCS11_CreateCSR)>(module->symbol("VizizoPKCS11_CreateCSR")),
            TokenBench::open(1), CK_INVALID_HANDLE, CK_INVALID_HANDLE};
        EXPECT_EQ(login(t.session, CKU_USER, USER_PIN), CKR_OK);
        t.key = findOne(t.session, CKO_PRIVATE_KEY);
        const auto data = find(t.session, TOKEN_DATA, 3);
        if (data.empty()) {
            EXPECT_EQ(p11()->C_CreateObject(t.session, TOKEN_DATA, 3, &t.data), CKR_OK);
        } else {
            t.data = data.front();
        }
        return t;
    }

    // Ends the token's sessions, so that the next open() reads the card afresh.
    void close() { EXPECT_EQ(p11()->C_CloseAllSessions(1), CKR_OK); }
};

TEST_P(CardPulled, InTheMiddleOfTheCall)
{
    const Row& row = GetParam();
    {
        // Undisturbed runs: how many commands the call sends the second time (the first may write
        // more, or read what later runs find in memory).
        Target t = open();
        ASSERT_EQ(row.call(t), CKR_OK);
        close();
        t = open();
        card->clearLog();
        ASSERT_EQ(row.call(t), CKR_OK);
        const size_t commands = card->log().size();
        ASSERT_GT(commands, 0u);
        const auto objectsBefore = tokenObjects(t.session);
        close();

        t = open();
        card->pullAt(commands / 2 + 1);
        const auto start = std::chrono::steady_clock::now();
        const CK_RV rv = row.call(t);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        // A failed exchange (0x91000001) through err2ret, or a failed transaction start
        // (0x9100000A) when the reader reported the removal between two commands.
        ASSERT_NE(rv, CKR_OK) << "the call sent fewer commands than before";
        EXPECT_TRUE(rv == static_cast<CK_RV>(static_cast<int32_t>(0x91000001u)) ||
                    rv == static_cast<CK_RV>(static_cast<int32_t>(0x9100000Au)))
            << std::hex << rv;
        EXPECT_LT(elapsed, std::chrono::seconds(5));
        card->pullAt(0);
        bench().waitForCard(0, false);

        // The next enumeration ends the token's sessions.
        EXPECT_TRUE(slots(true).empty());
        CK_SESSION_INFO info{};
        EXPECT_EQ(p11()->C_GetSessionInfo(t.session, &info), CKR_SESSION_HANDLE_INVALID);

        // The card put back: its objects are there and the call works again.
        insert(card);
        t = open();
        const auto objectsAfter = tokenObjects(t.session);
        for (const auto& object : objectsBefore) {
            EXPECT_EQ(objectsAfter.count(object), 1u) << object[1];
        }
        EXPECT_EQ(row.call(t), CKR_OK);
        close();
    }
}

INSTANTIATE_TEST_SUITE_P(Calls, CardPulled, ::testing::ValuesIn(ROWS),
                         [](const ::testing::TestParamInfo<Row>& info) {
                             return std::string(info.param.name);
                         });

} // namespace

} // namespace p11_card_pull_test
