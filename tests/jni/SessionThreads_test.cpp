// One session used by many threads at once, as a client shares its session between its window and
// background work: raw and group signing beside key listings and key information, on one file key
// store over the CryptoCom stand-in. Every signature is verified afterwards.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "jni/Sessions.h"
#include "pki/DataForSign.h"
#include "tests/filestore/CcomSessionFixture.h"

namespace jni_sessionthreads_test {

using namespace filestoretest;

TEST_F(CcomSessions, ConcurrentCallsOnOneSession)
{
    constexpr int THREADS = 8;
    constexpr int ROUNDS = 8;
    Sessions sessions;
    const std::shared_ptr<Session> session = sessions.find(sessions.open(false));
    selectNewKey(*session->provider(), m_folder.file("shared.dat"));
    addKey(*session->provider(), "other");
    session->provider()->setKey("signer");
    const PublicKey publicKey = session->provider()->getPublicKey(KeyByteOrder::X509);

    struct Signed
    {
        zs::Bytes data;
        zs::Bytes signature;
        bool cms;
    };
    std::vector<std::vector<Signed>> made(THREADS);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < THREADS; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < ROUNDS; ++i) {
                const zs::Bytes data = {'t', static_cast<uint8_t>(t), 'r', static_cast<uint8_t>(i)};
                try {
                    switch ((t + i) % 4) {
                    case 0:
                        made[t].push_back(
                            {data, session->provider()->rawSign({data}, false, {}).at(0), false});
                        break;
                    case 1: {
                        DataForSign first;
                        first.data = data;
                        DataForSign second = first;
                        second.data.push_back('2');
                        const auto messages = session->provider()->cmsSign({first, second}, false);
                        made[t].push_back({first.data, messages.at(0), true});
                        made[t].push_back({second.data, messages.at(1), true});
                        break;
                    }
                    case 2:
                        if (session->provider()->getKeys().size() != 2) {
                            ++failures;
                        }
                        break;
                    default:
                        if (session->provider()->getKeyInfo().alias != "signer") {
                            ++failures;
                        }
                    }
                } catch (const std::exception& e) {
                    ADD_FAILURE() << e.what();
                    ++failures;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(0, failures.load());
    const std::string algorithm = GOST_R_3410_2012_256.oid().toString();
    const auto provider = session->provider();
    for (const auto& list : made) {
        for (const Signed& item : list) {
            EXPECT_TRUE(item.cms ? provider->verifyDetachedSign(item.data, item.signature, "ccom34", false,
                                                                publicKey, PARAMS_OID)
                                 : provider->verifyRawSign(item.data, item.signature, publicKey, algorithm,
                                                           PARAMS_OID, "ccom34", false));
        }
    }
    // The provider hands out s then r, in the order OpenSSL reads; the helper takes the store's r then s.
    EXPECT_TRUE(opensslVerifies(m_folder, made[0].at(0).data, swapHalves(made[0].at(0).signature),
                                provider->getPublicKey(KeyByteOrder::STORE).gostKey()));
}

} // namespace jni_sessionthreads_test
