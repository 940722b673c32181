// CryptoCom binding against the stand-ins of testbed/ccom; library digests checked with rhash.

#include "filestore/CryptoCom.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/CodedErrors.h"
#include "common/CryptoProviderErrors.h"
#include "common/FileSystem.h"
#include "common/Messages.h"
#include "filestore/CryptoComError.h"
#include "filestore/CryptoComIdentity.h"
#include "pki/AlgorithmIds.h"
#include "tests/RunCommand.h"
#include "tests/filestore/CcomStandIn.h"

namespace filestore_cryptocom_test {

namespace {

using ccomtest::StandIn;

// rhash's GOST R 34.11-94 (hash test set) in the binding's byte order, the reverse of rhash's.
std::string rhashGost94(const std::string& path)
{
    const std::string out = testutil::run("rhash --gost94 -p '%{gost94}' '" + path + "'");
    std::string reversed;
    for (size_t at = out.size(); at >= 2; at -= 2) {
        reversed += static_cast<char>(std::toupper(static_cast<unsigned char>(out[at - 2])));
        reversed += static_cast<char>(std::toupper(static_cast<unsigned char>(out[at - 1])));
    }
    return reversed;
}

// A file of the given size in a temporary folder, removed with the object.
class SizedFile
{
public:
    explicit SizedFile(size_t size)
    {
        char path[] = "/tmp/morvane_ccomXXXXXX";
        const int fd = mkstemp(path);
        if (fd < 0) {
            throw std::runtime_error("mkstemp");
        }
        m_path = path;
        std::vector<char> block(4096);
        for (size_t i = 0; i < block.size(); ++i) {
            block[i] = static_cast<char>(i * 7 + size);
        }
        for (size_t written = 0; written < size;) {
            const size_t piece = std::min(block.size(), size - written);
            if (write(fd, block.data(), piece) != static_cast<ssize_t>(piece)) {
                ::close(fd);
                throw std::runtime_error("write");
            }
            written += piece;
        }
        ::close(fd);
    }
    ~SizedFile() { std::remove(m_path.c_str()); }
    const std::string& path() const { return m_path; }

private:
    std::string m_path;
};

class CryptoComTest : public ::testing::Test
{
protected:
    void TearDown() override
    {
        ccom::resetExpectedDigests();
        cp::localization.setLanguage(Language::RUSSIAN);
    }

    // A fresh instance name per use: the registry lives for the whole process.
    static std::string uniqueName(const std::string& prefix)
    {
        static std::atomic<int> counter = 0;
        return "test/" + prefix + "/" + std::to_string(counter++);
    }

    StandIn m_standIn;
};

} // namespace

TEST_F(CryptoComTest, SizeBoundsAreCheckedBeforeTheDigest)
{
    struct Case
    {
        size_t size;
        const char* error;
    };
    const Case cases[] = {
        {0x100000 - 1, "ZS-0010"},
        {0x100000, nullptr},
        {0x500000, nullptr},
        {0x500000 + 1, "ZS-0011"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        const SizedFile file(c.size);
        ccom::ExpectedDigests table;
        table.library[0] = rhashGost94(file.path());
        ccom::setExpectedDigests(table);
        if (c.error == nullptr) {
            EXPECT_EQ(ccom::identifyLibrary(file.path(), "libccom.so"), "ccom35");
            continue;
        }
        try {
            ccom::identifyLibrary(file.path(), "libccom.so");
            ADD_FAILURE() << "no error";
        } catch (const filesys::ReadFileError&) {
            ADD_FAILURE() << "a read error instead of the size error";
        } catch (const filesys::FileIOError& error) {
            EXPECT_EQ(std::string(error.what()), zs::localization.getUtf8(c.error, file.path()));
        }
    }
}

TEST_F(CryptoComTest, EachBuildIsIdentifiedByItsSlot)
{
    ccom::setExpectedDigests(ccomtest::standInTable());
    for (std::string_view tag : ccom::LIBRARY_TAGS) {
        SCOPED_TRACE(tag);
        const std::string path = ccomtest::standInPath(tag);
        EXPECT_EQ(ccom::fileDigest(path, 0, 0), rhashGost94(path));
        EXPECT_EQ(ccom::identifyLibrary(path, "libccom.so"), tag);
    }
    EXPECT_TRUE(ccom::isExpectedEntropyLibrary(ccomtest::entropyPath()));
    EXPECT_FALSE(ccom::isExpectedEntropyLibrary(ccomtest::standInPath("ccom35")));
}

TEST_F(CryptoComTest, UnknownDigestNamesTheLibrary)
{
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        ccom::setExpectedDigests({}); // the production default: nothing is accepted
        try {
            ccom::identifyLibrary(ccomtest::standInPath("ccom34"), "libccom.so");
            ADD_FAILURE() << "identified";
        } catch (const CryptoComError& error) {
            EXPECT_EQ(error.code(), 100);
            EXPECT_EQ(std::string(error.what()), cp::localization.getUtf8("CP-007002", "libccom.so"));
        }
        // A value of another length never matches, even a prefix of the digest.
        ccom::ExpectedDigests truncated;
        truncated.library[1] = ccomtest::standInDigests().at("ccom34").substr(0, 63);
        ccom::setExpectedDigests(truncated);
        EXPECT_THROW(ccom::identifyLibrary(ccomtest::standInPath("ccom34"), "libccom.so"), CryptoComError);
    }
}

TEST_F(CryptoComTest, InstanceReportsTypeCryptoTypeAndVersion)
{
    struct Case
    {
        const char* tag;
        const char* cryptoType;
    };
    for (const Case& c :
         {Case{"ccom35", "ccom35"}, Case{"ccom33_40_41", "ccom33"}, Case{"ccom341", "ccom341"}}) {
        SCOPED_TRACE(c.tag);
        ccomtest::actAs(c.tag);
        const auto instance = CryptoCom::instance(uniqueName("type"));
        EXPECT_EQ(instance->type(), c.tag);
        EXPECT_EQ(instance->cryptoType(), c.cryptoType);
        EXPECT_EQ(instance->version(), "CryptoCom stand-in ccom34");
    }
    const auto instance = CryptoCom::instance(uniqueName("type"));
    m_standIn.setVersion("\n\nsecond line\nthird\n");
    EXPECT_EQ(instance->version(), "second line");
    m_standIn.setVersion("\n\n");
    EXPECT_EQ(instance->version(), "");
}

TEST_F(CryptoComTest, RegistryKeepsOneInstancePerName)
{
    ccomtest::actAs("ccom34");
    const std::string name = uniqueName("registry");
    const int inits = m_standIn.calls("CCOM_Init");
    const auto first = CryptoCom::instance(name);
    EXPECT_EQ(CryptoCom::instance(name), first);
    EXPECT_EQ(m_standIn.calls("CCOM_Init"), inits + 1);

    const auto other = CryptoCom::instance(uniqueName("registry"));
    EXPECT_NE(other, first);
    EXPECT_EQ(m_standIn.calls("CCOM_Init"), inits + 2);
    EXPECT_EQ(m_standIn.calls("CCOM_Close"), 0);
}

TEST_F(CryptoComTest, FailedConstructionRegistersNothing)
{
    const std::string name = uniqueName("failing");
    const int opened = m_standIn.openCount();

    ccom::setExpectedDigests({});
    EXPECT_THROW(CryptoCom::instance(name), CryptoComError);

    ccomtest::actAs("ccom34");
    m_standIn.failNext("CCOM_Init", 14);
    try {
        CryptoCom::instance(name);
        ADD_FAILURE() << "constructed";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 14);
        EXPECT_STREQ(error.what(), "Ошибка при генерации ключа");
    }
    EXPECT_EQ(m_standIn.openCount(), opened);

    const int inits = m_standIn.calls("CCOM_Init");
    const auto instance = CryptoCom::instance(name);
    EXPECT_EQ(m_standIn.calls("CCOM_Init"), inits + 1);
    EXPECT_EQ(m_standIn.openCount(), opened + 1);
    EXPECT_EQ(CryptoCom::instance(name), instance);
}

TEST_F(CryptoComTest, ConcurrentFirstUseConstructsOnce)
{
    ccomtest::actAs("ccom34");
    const std::string name = uniqueName("race");
    const int inits = m_standIn.calls("CCOM_Init");
    std::vector<std::shared_ptr<CryptoCom>> seen(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, &name, i] { seen[i] = CryptoCom::instance(name); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& instance : seen) {
        EXPECT_EQ(instance, seen.front());
    }
    EXPECT_EQ(m_standIn.calls("CCOM_Init"), inits + 1);
}

TEST_F(CryptoComTest, MissingEntryPointIsNamedAndBindsNothing)
{
    ccomtest::actAs("ccom34");
    CryptoCom::instance(uniqueName("bind"));
    const auto boundInit = ccom::init;
    const auto boundVersion = ccom::getVersion;

    const DynamicLibrary broken(ccomtest::standInPath("broken"));
    try {
        ccom::bindFunctions(broken);
        ADD_FAILURE() << "bound";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), zs::localization.getUtf8("ZS-0003", "CCOM_VerifyFree"));
    }
    EXPECT_EQ(ccom::init, boundInit);
    EXPECT_EQ(ccom::getVersion, boundVersion);

    // Every name in the table is exported by every build.
    for (std::string_view tag : ccom::LIBRARY_TAGS) {
        const DynamicLibrary library(ccomtest::standInPath(tag));
        for (size_t i = 0; i < ccom::FUNCTION_COUNT; ++i) {
            EXPECT_NO_THROW(library.getFunction(ccom::functionName(i)))
                << tag << " " << ccom::functionName(i);
        }
    }
    EXPECT_THROW(ccom::functionName(ccom::FUNCTION_COUNT), std::out_of_range);
}

TEST_F(CryptoComTest, ErrorCodesMapToExceptions)
{
    struct Case
    {
        int code;
        uint16_t expectedCode;
        const char* fixedText; // null: the internal-error text of the current language
    };
    const Case coded[] = {
        {1, 1, "Ошибка при задании параметров"},
        {4, 4, "Генератор случайных чисел не инициализирован"},
        {6, 6, "Ошибка генератора случайных чисел"},
        {7, 7, "Цифровая подпись не подтверждена"},
        {12, 12, nullptr},
        {13, 13, "Неизвестный идентификатор параметров"},
        {14, 14, "Ошибка при генерации ключа"},
        {15, 15, "Ошибка при проверки подписи"},
        {16, 16, "Ошибка при формировании подписи"},
        {22, 22, "Операция прервана"},
        {0, 0, nullptr},
        {100, 100, nullptr},
        {0x10007, 7, nullptr}, // cut to 16 bits after the mapping: not the fixed text of 7
        {-1, 0xFFFF, nullptr},
    };
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        for (const Case& c : coded) {
            SCOPED_TRACE(c.code);
            try {
                ccom::throwLibraryError(c.code);
            } catch (const CryptoComError& error) {
                EXPECT_EQ(error.code(), c.expectedCode);
                EXPECT_STREQ(error.what(), c.fixedText ? c.fixedText : cp::localization.get("CP-000001"));
            }
        }
        try {
            ccom::throwLibraryError(3);
        } catch (const InvalidPassword& error) {
            EXPECT_EQ(error.tries(), 16);
            EXPECT_STREQ(error.what(), cp::localization.get("CP-008010"));
        }
        EXPECT_THROW(ccom::throwLibraryError(9), UnknownAlgorithm);
        EXPECT_THROW(ccom::throwLibraryError(11), std::bad_alloc);
    }
}

TEST_F(CryptoComTest, CheckHelpersReadTheLibrarysLastError)
{
    ccomtest::actAs("ccom34");
    CryptoCom::instance(uniqueName("check"));
    m_standIn.failNext("CCOM_PSENew", 13);
    void* pse = ccom::pseNew();
    ASSERT_EQ(pse, nullptr);
    try {
        ccom::ctx::check(pse);
        ADD_FAILURE() << "no error";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 13);
    }
    EXPECT_NO_THROW(ccom::checkResponse(1));
    m_standIn.failNext("CCOM_PSERead", 3);
    EXPECT_THROW(ccom::checkResponse(ccom::pseRead(nullptr)), InvalidPassword);
}

namespace {

std::shared_ptr<CryptoCom> g_generating;
std::atomic<int> g_callbackCalls = 0;
std::atomic<bool> g_flagSeenInCallback = false;
int g_stopAt = 0; // callback call (1-based) that answers -1; 0 never

int keyPresses(int request, int requests, int, void*)
{
    const int call = ++g_callbackCalls;
    g_flagSeenInCallback = g_generating && g_generating->isRndInitializationInProcess();
    if (call == g_stopAt) {
        return -1;
    }
    return 'a' + request * requests;
}

} // namespace

class CryptoComGeneration : public CryptoComTest
{
protected:
    std::shared_ptr<CryptoCom> start(const char* tag)
    {
        ccomtest::actAs(tag);
        g_generating = CryptoCom::instance(uniqueName(tag));
        g_callbackCalls = 0;
        g_flagSeenInCallback = false;
        g_stopAt = 0;
        return g_generating;
    }
    void TearDown() override
    {
        g_generating.reset();
        CryptoComTest::TearDown();
    }
};

TEST_F(CryptoComGeneration, CallbackModeAsksForKeyPresses)
{
    const auto cc = start("ccom34");
    const ccom::KeyContainer container = cc->generateNewKeyContainer(keyPresses);
    EXPECT_EQ(g_callbackCalls, 3);
    EXPECT_TRUE(g_flagSeenInCallback);
    EXPECT_FALSE(cc->isRndInitializationInProcess());
    EXPECT_FALSE(container.empty());
    for (const zs::Bytes& part : {container.mk(), container.masks(), container.kek(), container.rnd()}) {
        EXPECT_EQ(part.size(), 32u);
    }
    EXPECT_TRUE(cc->getKeyContainer() == container);
    EXPECT_EQ(cc->getKeyContainer().rnd(), container.rnd());
}

namespace {

std::atomic<bool> g_keyAwaited = false;
std::atomic<bool> g_keyGiven = false;

// A user who takes their time: each request waits until the test gives the key.
int slowKeyPresses(int request, int requests, int, void*)
{
    g_keyAwaited = true;
    while (!g_keyGiven) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 'a' + request * requests;
}

} // namespace

// While a generation waits for key presses, the instance serves its other users: its PSE is loaded
// and read on another thread. The new PSE takes its place when the generation ends.
TEST_F(CryptoComGeneration, ThreadWaitingForKeyPressesLeavesTheInstanceToOthers)
{
    const auto cc = start("ccom34");
    const ccom::KeyContainer before = cc->generateNewKeyContainer(keyPresses);
    g_keyAwaited = false;
    g_keyGiven = false;
    ccom::KeyContainer generated;
    std::thread generating([&] { generated = cc->generateNewKeyContainer(slowKeyPresses); });
    for (int i = 0; i < 5000 && !g_keyAwaited; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(cc->isRndInitializationInProcess());
    auto other = std::async(std::launch::async, [&] {
        cc->initKeyContainer(before);
        return cc->getKeyContainer() == before;
    });
    const bool served = other.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    g_keyGiven = true;
    generating.join();
    EXPECT_TRUE(served) << "the instance waited for the key presses";
    EXPECT_TRUE(other.get());
    EXPECT_FALSE(generated.empty());
    EXPECT_TRUE(cc->getKeyContainer() == generated);
    EXPECT_FALSE(cc->getKeyContainer() == before);
    EXPECT_FALSE(cc->isRndInitializationInProcess());
}

TEST_F(CryptoComGeneration, NullCallbackOutsideEntropyModeChangesNothing)
{
    const auto cc = start("ccom34");
    const ccom::KeyContainer before = cc->generateNewKeyContainer(keyPresses);
    const int created = m_standIn.calls("CCOM_PSENew");
    try {
        cc->generateNewKeyContainer(nullptr);
        ADD_FAILURE() << "generated";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 103);
        EXPECT_STREQ(error.what(), "Функция обратного вызова для инициализации ПДСЧ не установлена");
    }
    EXPECT_EQ(m_standIn.calls("CCOM_PSENew"), created);
    EXPECT_FALSE(cc->isRndInitializationInProcess());
    const ccom::KeyContainer after = cc->getKeyContainer();
    EXPECT_TRUE(after == before);
    EXPECT_EQ(after.rnd(), before.rnd());
}

TEST_F(CryptoComGeneration, CallbackModeFailuresPassUnchanged)
{
    const auto cc = start("ccom33_40_41");
    g_stopAt = 2;
    try {
        cc->generateNewKeyContainer(keyPresses);
        ADD_FAILURE() << "generated";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 22);
        EXPECT_STREQ(error.what(), "Операция прервана");
    }
    EXPECT_TRUE(g_flagSeenInCallback);
    EXPECT_FALSE(cc->isRndInitializationInProcess());

    // Code 12 is no cancel outside entropy mode.
    m_standIn.failNext("CCOM_PSEGenerate", 12);
    try {
        cc->generateNewKeyContainer(keyPresses);
        ADD_FAILURE() << "generated";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 12);
    }
    EXPECT_FALSE(cc->isRndInitializationInProcess());

    // The failed generation left a new, empty PSE loaded.
    EXPECT_TRUE(cc->getKeyContainer().empty());
}

TEST_F(CryptoComGeneration, EntropyModeGathersItsOwn)
{
    const auto cc = start("ccom35");
    const ccom::KeyContainer container = cc->generateNewKeyContainer(nullptr);
    EXPECT_FALSE(container.empty());
    EXPECT_EQ(m_standIn.calls("CCOM_PSESetRandCallback"), 0);

    // A given callback is ignored.
    EXPECT_FALSE(cc->generateNewKeyContainer(keyPresses).empty());
    EXPECT_EQ(g_callbackCalls, 0);

    m_standIn.failNext("CCOM_PSERead", 12);
    EXPECT_THROW(
        {
            try {
                cc->generateNewKeyContainer(nullptr);
            } catch (const FunctionCanceled& error) {
                EXPECT_STREQ(error.what(), cp::localization.get("CP-008011"));
                throw;
            }
        },
        FunctionCanceled);
    EXPECT_FALSE(cc->isRndInitializationInProcess());

    m_standIn.failNext("CCOM_PSEGenerate", 6);
    EXPECT_THROW(cc->generateNewKeyContainer(nullptr), CryptoComError);
    EXPECT_FALSE(cc->isRndInitializationInProcess());
}

TEST_F(CryptoComGeneration, EntropyLibraryOfAnotherBuildIsRefused)
{
    const auto cc = start("ccom35");
    EXPECT_TRUE(cc->isScbrngHashOk());
    ccom::ExpectedDigests table = ccom::expectedDigests();
    table.entropy = std::string(64, 'A');
    ccom::setExpectedDigests(table);
    EXPECT_FALSE(cc->isScbrngHashOk());
    try {
        cc->generateNewKeyContainer(nullptr);
        ADD_FAILURE() << "generated";
    } catch (const CryptoComError& error) {
        EXPECT_EQ(error.code(), 100);
        EXPECT_EQ(std::string(error.what()), cp::localization.getUtf8("CP-007002", "libscbrng.so"));
    }
    EXPECT_FALSE(cc->isRndInitializationInProcess());
    EXPECT_EQ(m_standIn.calls("CCOM_PSEGenerate"), 0);
}

TEST_F(CryptoComGeneration, PartLongerThanOfferedIsRefused)
{
    const auto cc = start("ccom34");
    cc->generateNewKeyContainer(keyPresses);
    m_standIn.reportPartLength(263);
    EXPECT_THROW(cc->getKeyContainer(), CryptoComError);
    m_standIn.reportPartLength(-1);
    EXPECT_FALSE(cc->getKeyContainer().empty());
}

// Run by the ctest entry ccom.library_missing, whose library path leaves the stand-ins out.
TEST(CryptoComLoad, MissingLibraryIsCryptoComLoadError)
{
    if (void* handle = dlopen("libccom.so", RTLD_NOW)) {
        dlclose(handle);
        if (std::getenv("MORVANE_EXPECT_NO_CCOM") != nullptr) {
            FAIL() << "libccom.so is on the library path";
        }
        GTEST_SKIP() << "libccom.so is on the library path";
    }
    for (const Language language : {Language::RUSSIAN, Language::ENGLISH}) {
        cp::localization.setLanguage(language);
        try {
            CryptoCom::instance("");
            ADD_FAILURE() << "loaded";
        } catch (const CryptoComLoadError& error) {
            EXPECT_STREQ(error.what(), cp::localization.get("CP-008035"));
        }
    }
    cp::localization.setLanguage(Language::RUSSIAN);
}

} // namespace filestore_cryptocom_test
