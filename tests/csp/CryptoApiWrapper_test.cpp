#include "csp/CryptoApiWrapper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "CapiStubFixture.h"
#include "csp/CryptoApiError.h"
#include "csp/CryptoApiProvider.h"

namespace csp_cryptoapiwrapper_test {

namespace {

using capitest::STUB_DIR;
using capitest::VARIANT_DIR;

class CapiWrapper : public capitest::CapiStubTest
{
protected:
    void TearDown() override
    {
        capi::setCspLibDir(STUB_DIR);
        CapiStubTest::TearDown();
    }

    // An empty folder of this test's own.
    std::string emptyFolder() const
    {
        const auto folder = home() / "empty";
        std::filesystem::create_directories(folder);
        return folder.string() + "/";
    }
};

TEST_F(CapiWrapper, MissingLibrariesFailEveryCallAndLoadingIsRetried)
{
    const std::string folder = emptyFolder();
    capi::setCspLibDir(folder);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            capi::Wrapper::instance();
            FAIL() << "table built without libraries";
        } catch (const LoadLibraryError& e) {
            EXPECT_NE(std::string(e.what()).find(folder + "libcapi10.so"), std::string::npos) << e.what();
        }
    }
    // A layer operation reports the same load error.
    EXPECT_THROW(capi::Provider("", 75, capi::CRYPT_VERIFYCONTEXT), LoadLibraryError);

    // Once the libraries are there the next call loads them.
    for (const char* name : {"libcapi10.so", "libcapi20.so", "librdrsup.so", "libcapistub.so"}) {
        std::filesystem::copy_file(STUB_DIR + name, folder + name);
    }
    const auto wrapper = capi::Wrapper::instance();
    ASSERT_NE(wrapper, nullptr);
    EXPECT_EQ(wrapper, capi::Wrapper::instance());
    EXPECT_NE(std::string(wrapper->capi10.getPath("CryptAcquireContextA")).find(folder), std::string::npos);
}

TEST_F(CapiWrapper, ALaterMissingLibraryIsNamed)
{
    const std::string folder = emptyFolder();
    for (const char* name : {"libcapi10.so", "libcapistub.so"}) {
        std::filesystem::copy_file(STUB_DIR + name, folder + name);
    }
    capi::setCspLibDir(folder);
    try {
        capi::Wrapper::instance();
        FAIL() << "table built without libcapi20";
    } catch (const LoadLibraryError& e) {
        EXPECT_NE(std::string(e.what()).find(folder + "libcapi20.so"), std::string::npos) << e.what();
    }
}

TEST_F(CapiWrapper, MissingEntryPointFailsTheLoad)
{
    // libcapi20 in place of libcapi10 lacks every entry of libcapi10.
    const std::string folder = emptyFolder();
    std::filesystem::copy_file(STUB_DIR + "libcapi20.so", folder + "libcapi10.so");
    for (const char* name : {"libcapi20.so", "librdrsup.so", "libcapistub.so"}) {
        std::filesystem::copy_file(STUB_DIR + name, folder + name);
    }
    capi::setCspLibDir(folder);
    try {
        capi::Wrapper::instance();
        FAIL() << "table built with a missing entry point";
    } catch (const LoadLibraryError&) {
        FAIL() << "wrong error";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("CryptAcquireContextA"), std::string::npos) << e.what();
    }
}

TEST_F(CapiWrapper, LastErrorComesFromRdrsupOrElseFromCapi10)
{
    const auto regular = capi::Wrapper::instance();
    EXPECT_EQ(reinterpret_cast<void*>(regular->GetLastError), regular->rdrsup.getFunction("GetLastError"));

    capi::setCspLibDir(VARIANT_DIR);
    const auto variant = capi::Wrapper::instance();
    EXPECT_THROW(variant->rdrsup.getFunction("GetLastError"), std::runtime_error);
    EXPECT_EQ(reinterpret_cast<void*>(variant->GetLastError), variant->capi10.getFunction("GetLastError"));

    // The fallback reports the thread's last error of the CSP like the regular entry does.
    controls().failNext("CryptAcquireContextA", 0x80090019);
    EXPECT_THROW(capi::Provider("", 75, capi::CRYPT_VERIFYCONTEXT), capi::NoContainer);
}

TEST_F(CapiWrapper, AllEntriesAreBound)
{
    const auto wrapper = capi::Wrapper::instance();
    const void* const entries[] = {
        reinterpret_cast<void*>(wrapper->CryptAcquireContextA),
        reinterpret_cast<void*>(wrapper->CryptReleaseContext),
        reinterpret_cast<void*>(wrapper->CryptGetProvParam),
        reinterpret_cast<void*>(wrapper->CryptSetProvParam),
        reinterpret_cast<void*>(wrapper->CryptGenKey),
        reinterpret_cast<void*>(wrapper->CryptGetUserKey),
        reinterpret_cast<void*>(wrapper->CryptImportKey),
        reinterpret_cast<void*>(wrapper->CryptDestroyKey),
        reinterpret_cast<void*>(wrapper->CryptGetKeyParam),
        reinterpret_cast<void*>(wrapper->CryptSetKeyParam),
        reinterpret_cast<void*>(wrapper->CryptExportKey),
        reinterpret_cast<void*>(wrapper->CryptCreateHash),
        reinterpret_cast<void*>(wrapper->CryptDestroyHash),
        reinterpret_cast<void*>(wrapper->CryptHashData),
        reinterpret_cast<void*>(wrapper->CryptSignHashA),
        reinterpret_cast<void*>(wrapper->CryptVerifySignatureA),
        reinterpret_cast<void*>(wrapper->CryptGetHashParam),
        reinterpret_cast<void*>(wrapper->CryptSetHashParam),
        reinterpret_cast<void*>(wrapper->GetLastError),
        reinterpret_cast<void*>(wrapper->CryptEncryptMessage),
        reinterpret_cast<void*>(wrapper->CryptDecryptMessage),
        reinterpret_cast<void*>(wrapper->CryptVerifyDetachedMessageSignature),
        reinterpret_cast<void*>(wrapper->CryptVerifyMessageSignature),
        reinterpret_cast<void*>(wrapper->CertCreateCertificateContext),
        reinterpret_cast<void*>(wrapper->CertFreeCertificateContext),
        reinterpret_cast<void*>(wrapper->CertOpenStore),
        reinterpret_cast<void*>(wrapper->CertCloseStore),
        reinterpret_cast<void*>(wrapper->CertAddCertificateContextToStore),
        reinterpret_cast<void*>(wrapper->CertSetCertificateContextProperty),
        reinterpret_cast<void*>(wrapper->CertFindCertificateInStore),
        reinterpret_cast<void*>(wrapper->CertEnumCertificatesInStore),
        reinterpret_cast<void*>(wrapper->CertAddEncodedCertificateToStore),
    };
    for (const void* entry : entries) {
        EXPECT_NE(entry, nullptr);
    }
    EXPECT_EQ(wrapper->CryptDecryptMessage,
              wrapper->capi20.getFunction<capi::CryptDecryptMessageFn>("CryptDecryptMessage"));
}

TEST_F(CapiWrapper, ConcurrentFirstUsePublishesOneTable)
{
    capi::setCspLibDir(STUB_DIR);
    std::vector<std::shared_ptr<capi::Wrapper>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = capi::Wrapper::instance(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& wrapper : seen) {
        EXPECT_EQ(wrapper, seen.front());
        EXPECT_NE(wrapper->CertAddEncodedCertificateToStore, nullptr);
    }
}

TEST_F(CapiWrapper, EachThreadSeesItsOwnLastError)
{
    // Failures with different codes on two threads at once: each maps its own.
    std::atomic<int> wrong{0};
    const auto run = [&wrong](bool missingContainer) {
        for (int i = 0; i < 200; ++i) {
            try {
                if (missingContainer) {
                    capi::Provider("absent", 80, 0);
                } else {
                    capi::Provider("", 99, capi::CRYPT_VERIFYCONTEXT);
                }
                ++wrong;
            } catch (const capi::ProvTypeNotDef&) {
                wrong += missingContainer ? 1 : 0;
            } catch (const capi::Error& e) {
                wrong += missingContainer && e.code() == 0x80090016 ? 0 : 1;
            }
        }
    };
    std::thread first(run, true);
    std::thread second(run, false);
    first.join();
    second.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

} // namespace csp_cryptoapiwrapper_test
