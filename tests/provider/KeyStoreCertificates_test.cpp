// The key store's certificate cache by kind and its certificate search over certificateList.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stdexcept>
#include <vector>

#include "common/CryptoProviderErrors.h"
#include "pki/X509.h"
#include "provider/KeyStore.h"
#include "tests/pki/OpenSslKeyStore.h"
#include "tests/provider/StubKeyStore.h"

namespace provider_keystorecertificates_test {

namespace {

// Certificates with chosen ids over the DER of two openssl-made certificates.
X509 rsaCert(uint8_t id)
{
    return X509({0x00, id}, ossltest::rsaKey().certificate.data());
}
X509 gostCert(uint8_t id)
{
    return X509({0x00, id}, ossltest::gostKey().certificate.data());
}

// A store whose "device" holds certificate lists by kind; kinds listed in notImplemented throw
// FunctionNotImplemented, kinds in broken a runtime error. Fetches are counted by kind.
class CertificateStore : public StubKeyStore
{
public:
    std::vector<X509> certificateList(CertType certType) override
    {
        ++fetches[certType];
        if (notImplemented.count(certType)) {
            throw FunctionNotImplemented();
        }
        if (broken.count(certType)) {
            throw std::runtime_error("card removed");
        }
        return device[certType];
    }

    std::map<CertType, std::vector<X509>> device;
    std::set<CertType> notImplemented;
    std::set<CertType> broken;
    std::map<CertType, int> fetches;
};

std::vector<zs::Bytes> ids(const std::vector<X509>& certificates)
{
    std::vector<zs::Bytes> result;
    for (const auto& certificate : certificates) {
        result.push_back(certificate.id());
    }
    return result;
}

} // namespace

TEST(KeyStoreCertificates, AddAndRemoveInTheCache)
{
    CertificateStore store;
    store.addX509(rsaCert(1), CERT_AUTHORITY);
    store.addX509(rsaCert(2), CERT_AUTHORITY); // same encoding: kept once
    store.addX509(gostCert(1), CERT_AUTHORITY);
    store.addX509(gostCert(3), CERT_OTHER);
    // Searching the cache finds the first copy; nothing is fetched.
    EXPECT_EQ(store.findCertificate({0x00, 1}, {CERT_AUTHORITY}, true), rsaCert(1));
    EXPECT_EQ(store.findCertificate({0x00, 1}, {CERT_AUTHORITY}, true).id(), (zs::Bytes{0x00, 1}));
    EXPECT_EQ(store.findCertificate({0x00, 3}, {CERT_OTHER}, true), gostCert(3));
    EXPECT_TRUE(store.fetches.empty());

    // Both certificates with id 1 go; the kind never cached is left alone.
    store.removeX509({0x00, 1}, CERT_AUTHORITY);
    store.removeX509({0x00, 3}, CERT_USER);
    EXPECT_EQ(store.findCertificate({0x00, 3}, {CERT_OTHER}, true), gostCert(3));
    EXPECT_TRUE(store.fetches.empty());
    EXPECT_THROW(store.findCertificate({0x00, 1}, {CERT_AUTHORITY}, true), CertificateNotFound);
    // The miss refreshed the kind from the (empty) device once.
    EXPECT_EQ(store.fetches[CERT_AUTHORITY], 1);
}

TEST(KeyStoreCertificates, RemoveKeepsTheOrderOfTheRest)
{
    CertificateStore store;
    const X509 first({0x00, 7}, ossltest::rsaKey().certificate.data());
    store.device[CERT_USER] = {rsaCert(5), gostCert(6)};
    store.certificates(CERT_USER);
    store.removeX509({0x00, 5}, CERT_USER);
    store.addX509(first, CERT_USER);
    store.device[CERT_USER].clear();
    EXPECT_EQ(store.findCertificate({0x00, 6}, {CERT_USER}, true), gostCert(6));
    EXPECT_EQ(store.findCertificate({0x00, 7}, {CERT_USER}, true), first);
    EXPECT_EQ(store.fetches[CERT_USER], 1);
}

TEST(KeyStoreCertificates, CertificatesReplaceTheCachedListAndFailuresKeepIt)
{
    CertificateStore store;
    store.device[CERT_AUTHORITY] = {rsaCert(1), gostCert(2)};
    EXPECT_EQ(ids(store.certificates(CERT_AUTHORITY)), (std::vector<zs::Bytes>{{0x00, 1}, {0x00, 2}}));

    store.broken.insert(CERT_AUTHORITY);
    EXPECT_THROW(store.certificates(CERT_AUTHORITY), std::runtime_error);
    EXPECT_EQ(store.findCertificate({0x00, 2}, {CERT_AUTHORITY}, true), gostCert(2));

    store.broken.clear();
    store.device[CERT_AUTHORITY] = {gostCert(9)};
    EXPECT_EQ(ids(store.certificates(CERT_AUTHORITY)), (std::vector<zs::Bytes>{{0x00, 9}}));
    store.device[CERT_AUTHORITY].clear();
    EXPECT_EQ(store.findCertificate({0x00, 9}, {CERT_AUTHORITY}, true), gostCert(9));
    EXPECT_EQ(store.fetches[CERT_AUTHORITY], 3);

    StubKeyStore stub;
    EXPECT_TRUE(stub.certificates(CERT_USER).empty());
}

TEST(KeyStoreCertificates, FindFetchesMissingKindsAndRetriesOnceUncached)
{
    CertificateStore store;
    store.device[CERT_USER] = {rsaCert(1)};
    store.device[CERT_UNSPECIFIED] = {gostCert(2)};
    EXPECT_EQ(store.findCertificate({0x00, 2}, {CERT_USER, CERT_UNSPECIFIED}, true), gostCert(2));
    EXPECT_EQ(store.fetches[CERT_USER], 1);
    EXPECT_EQ(store.fetches[CERT_UNSPECIFIED], 1);

    // Cached lists answer; a certificate added on the device behind the cache's back is found by
    // the uncached second pass.
    EXPECT_EQ(store.findCertificate({0x00, 1}, {CERT_USER}, true), rsaCert(1));
    EXPECT_EQ(store.fetches[CERT_USER], 1);
    store.device[CERT_USER].push_back(gostCert(3));
    EXPECT_EQ(store.findCertificate({0x00, 3}, {CERT_USER, CERT_UNSPECIFIED}, true), gostCert(3));
    EXPECT_EQ(store.fetches[CERT_USER], 2);
    EXPECT_EQ(store.fetches[CERT_UNSPECIFIED], 1); // the second pass stopped at the first kind

    // Without the cache every kind is fetched at once, and a miss ends there.
    EXPECT_THROW(store.findCertificate({0x00, 4}, {CERT_USER, CERT_UNSPECIFIED}, false), CertificateNotFound);
    EXPECT_EQ(store.fetches[CERT_USER], 3);
    EXPECT_EQ(store.fetches[CERT_UNSPECIFIED], 2);

    // No kinds: nothing to search.
    EXPECT_THROW(store.findCertificate({0x00, 1}, {}, true), CertificateNotFound);
}

TEST(KeyStoreCertificates, StoresWithoutCertificateListFailOnlyForUserCertificates)
{
    CertificateStore store;
    store.notImplemented = {CERT_USER, CERT_AUTHORITY};
    store.device[CERT_OTHER] = {gostCert(2)};
    EXPECT_THROW(store.findCertificate({0x00, 1}, {CERT_USER, CERT_AUTHORITY}, true), FunctionNotImplemented);
    EXPECT_THROW(store.findCertificate({0x00, 1}, {CERT_AUTHORITY}, true), CertificateNotFound);
    EXPECT_EQ(store.findCertificate({0x00, 2}, {CERT_AUTHORITY, CERT_OTHER}, true), gostCert(2));
    // Other failures pass whatever the kind.
    store.broken = {CERT_OTHER};
    EXPECT_THROW(store.findCertificate({0x00, 2}, {CERT_OTHER}, false), std::runtime_error);
}

} // namespace provider_keystorecertificates_test
