// Sessions over the CryptoCom stand-in through the provider: digests of different sessions kept
// apart (checked against OpenSSL's GOST engine and librhash), digests beside signing from many
// threads, and CMS over a digest the caller gives.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/Hex.h"
#include "common/Messages.h"
#include "filestore/FileKeyStoreFactories.h"
#include "filestore/VerifySignCryptoCom.h"
#include "pki/Constants.h"
#include "pki/DataForSign.h"
#include "pki/GostErrors.h"
#include "provider/CryptoProviderRU.h"
#include "provider/DigestEngine.h"
#include "tests/filestore/CcomSessionFixture.h"

namespace filestore_ccomsessions_test {

using namespace filestoretest;

namespace {

const std::string STREEBOG_256_OID = "1.2.643.7.1.1.2.2";

zs::Bytes opensslStreebog256(const TempFolder& folder, const zs::Bytes& data)
{
    int status = 0;
    const std::string hex = testutil::run("openssl dgst -engine gost -md_gost12_256 -r '" +
                                              folder.write("dgst.in", data) + "' 2>/dev/null",
                                          &status);
    if (status != 0 || hex.size() < 64) {
        throw std::runtime_error("openssl dgst failed");
    }
    return conv::hex_to_bytes(hex.substr(0, 64));
}

zs::Bytes rhashStreebog256(const zs::Bytes& data)
{
    zs::Bytes digest(32);
    if (gtc_digest_once(GTC_STREEBOG_256, data.data(), data.size(), digest.data()) != GTC_OK) {
        throw std::runtime_error("gtc_digest_once");
    }
    return digest;
}

} // namespace

TEST_F(CcomSessions, InterleavedDigestsOfTwoSessionsMatchOpenSsl)
{
    CryptoProviderRU a;
    CryptoProviderRU b;
    const zs::Bytes x = {'p', 'a', 'y', ' ', '1', '0', '0'};
    const zs::Bytes y = {'r', 'e', 'f', 'u', 'n', 'd'};
    startDigest(a);
    startDigest(b);
    a.digestEngine()->update(x);
    b.digestEngine()->update(y);
    b.digestEngine()->update(x);
    EXPECT_EQ(conv::bytes_to_hex(opensslStreebog256(m_folder, x)), conv::bytes_to_hex(finish(a)));
    zs::Bytes yx = y;
    yx.insert(yx.end(), x.begin(), x.end());
    EXPECT_EQ(conv::bytes_to_hex(opensslStreebog256(m_folder, yx)), conv::bytes_to_hex(finish(b)));
    // The engine is ready for the next message; the finished one is gone.
    EXPECT_THROW(finish(a), std::exception);
}

// Eight sessions digest in many steps while two others sign; every digest and signature checked.
TEST_F(CcomSessions, ConcurrentDigestsBesideSigning)
{
    constexpr int DIGESTERS = 8;
    constexpr int DIGESTS = 2000;
    constexpr int SIGNERS = 2;
    std::vector<zs::Bytes> parts = {{'a'}, {'b', 'c'}, {}, {'d', 'e', 'f', 'g'}};
    std::vector<zs::Bytes> messages;
    std::vector<zs::Bytes> expected;
    for (size_t n = 1; n <= parts.size(); ++n) {
        zs::Bytes message;
        for (size_t i = 0; i < n; ++i) {
            message.insert(message.end(), parts[i].begin(), parts[i].end());
        }
        messages.push_back(message);
        expected.push_back(rhashStreebog256(message));
    }
    ASSERT_EQ(opensslStreebog256(m_folder, messages.back()), expected.back());

    std::vector<std::unique_ptr<CryptoProviderRU>> signers;
    std::vector<zs::Bytes> publicKeys;
    for (int s = 0; s < SIGNERS; ++s) {
        signers.push_back(std::make_unique<CryptoProviderRU>());
        selectNewKey(*signers.back(), m_folder.file("signer" + std::to_string(s) + ".dat"));
        publicKeys.push_back(signers.back()->getPublicKey(KeyByteOrder::X509).gostKey());
    }

    std::atomic<int> wrongDigests{0};
    std::atomic<int> failures{0};
    std::atomic<int> digestersLeft{DIGESTERS};
    std::vector<std::vector<std::pair<zs::Bytes, zs::Bytes>>> signatures(SIGNERS);
    std::vector<std::thread> threads;
    for (int t = 0; t < DIGESTERS; ++t) {
        threads.emplace_back([&, t] {
            try {
                CryptoProviderRU session;
                for (int i = 0; i < DIGESTS; ++i) {
                    const size_t n = static_cast<size_t>((i + t) % 4) + 1;
                    startDigest(session);
                    for (size_t p = 0; p < n; ++p) {
                        session.digestEngine()->update(parts[p]);
                    }
                    if (finish(session) != expected[n - 1]) {
                        ++wrongDigests;
                    }
                }
            } catch (const std::exception&) {
                ++failures;
            }
            --digestersLeft;
        });
    }
    for (int s = 0; s < SIGNERS; ++s) {
        threads.emplace_back([&, s] {
            try {
                for (int i = 0; digestersLeft > 0 || i < 3; ++i) {
                    const zs::Bytes data = {'d', static_cast<uint8_t>(s), static_cast<uint8_t>(i)};
                    signatures[s].emplace_back(data, signers[s]->rawSign({data}, false, {}).at(0));
                }
            } catch (const std::exception&) {
                ++failures;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(0, wrongDigests.load());
    for (int s = 0; s < SIGNERS; ++s) {
        for (const auto& [data, signature] : signatures[s]) {
            EXPECT_TRUE(signers[s]->verifyRawSign(data, signature, PublicKey(publicKeys[s]),
                                                  GOST_R_3410_2012_256.oid().toString(), PARAMS_OID, "ccom34",
                                                  false));
        }
    }
    // The provider hands out s then r, in the order OpenSSL reads; the helper takes the store's r then s.
    EXPECT_TRUE(opensslVerifies(m_folder, signatures[0][0].first, swapHalves(signatures[0][0].second),
                                signers[0]->getPublicKey(KeyByteOrder::STORE).gostKey()));
}

// A given digest of another length than the key's digest could never verify: refused, nothing signed.
TEST_F(CcomSessions, CmsOverAGivenDigestOfTheWrongLengthSignsNothing)
{
    CryptoProviderRU provider;
    selectNewKey(provider, m_folder.file("cms.dat"));
    const int signedBefore = m_standIn.calls("CCOM_SignDigest");
    for (const size_t length : {0, 5, 31, 33, 64}) {
        DataForSign item;
        item.data = zs::Bytes(length, 0x5A);
        item.computeDigest = false;
        try {
            provider.cmsSign({item}, false);
            ADD_FAILURE() << length;
        } catch (const icrypto::Gost3411Error& e) {
            EXPECT_STREQ(icrypto::localization.text("IC-001001"), e.what()) << length;
        }
    }
    EXPECT_EQ(signedBefore, m_standIn.calls("CCOM_SignDigest"));
    DataForSign item;
    item.data = rhashStreebog256({'d', 'o', 'c'});
    item.computeDigest = false;
    EXPECT_EQ(1u, provider.cmsSign({item}, false).size());
    EXPECT_EQ(signedBefore + 1, m_standIn.calls("CCOM_SignDigest"));
}

// What a native answers without a store or without a key: the message of the thing missing first.
TEST_F(CcomSessions, AnswersWithoutStoreOrKey)
{
    CryptoProviderRU provider;
    using Call = std::function<void(ICryptoProvider&)>;
    const std::vector<std::pair<std::string, Call>> natives = {
        {"rawSign", [](ICryptoProvider& p) { p.rawSign({{'d'}}, false, {}); }},
        {"getPublicKey", [](ICryptoProvider& p) { p.getPublicKey(KeyByteOrder::X509); }},
        {"getSubjectPublicKeyInfo", [](ICryptoProvider& p) { p.getSubjectPublicKeyInfo(); }},
        {"setKey(\"   \")", [](ICryptoProvider& p) { p.setKey("   "); }},
        {"setKey(\"\")", [](ICryptoProvider& p) { p.setKey(""); }},
    };
    struct Row
    {
        const char* native;
        const char* state;
        const char* messageId;
    };
    const Row rows[] = {
        {"rawSign", "no store", "CP-008016"},
        {"getPublicKey", "no store", "CP-008005"},
        {"getSubjectPublicKeyInfo", "no store", "CP-008005"},
        {"setKey(\"   \")", "no store", "CP-008005"},
        {"setKey(\"\")", "no store", "CP-008019"},
        {"rawSign", "no key", "CP-008016"},
        {"getPublicKey", "no key", "CP-008016"},
        {"getSubjectPublicKeyInfo", "no key", "CP-008016"},
        {"setKey(\"   \")", "no key", "CP-008019"},
        {"setKey(\"\")", "no key", "CP-008019"},
    };
    const auto answer = [&](const std::string& native) {
        for (const auto& [name, call] : natives) {
            if (name == native) {
                try {
                    call(provider);
                } catch (const std::exception& e) {
                    return std::string(e.what());
                }
                return std::string("no error");
            }
        }
        return std::string("no such native");
    };
    for (const Row& row : rows) {
        if (std::string(row.state) == "no key" && provider.getKeyStoreId().empty()) {
            selectNewKey(provider, m_folder.file("answers.dat"));
            provider.forgetKey();
        }
        EXPECT_EQ(cp::localization.text(row.messageId), answer(row.native))
            << row.native << ", " << row.state;
    }
}

} // namespace filestore_ccomsessions_test
