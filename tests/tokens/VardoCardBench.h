#pragma once
// The system's own token module (the built libvardo.so) with the Vizizo card model in the first
// reader of a private PC/SC service: the core is pointed at the module's folder, the card answers
// serial, PIN tries and flags as a real token does.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "provider/ModuleFolders.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/ModulePaths.h"
#include "vcard/BenchTest.h"
#include "vcard/Vizizo.h"
#include "vcard/VizizoFs.h"

namespace vardotest {

inline std::string moduleFolder()
{
    return p11test::binaryDir() + "/module";
}

// Points the core's ZO_VED K module path at the built module (ModuleView does so too).
inline void useModule()
{
    setZoVedVizizoPkcs11Path(moduleFolder());
}

// The built module for a test: points the core at it and initialises it (the core's own
// C_Initialize then finds it initialised), counts the sessions it holds, and finalises it at the
// end, so that it frees what it holds before the process ends (the core leaves modules
// initialised). dlopen of the same file gives the core's instance. Session handles are small
// numbers the module reuses, so probing a range finds every live one.
class ModuleView
{
public:
    ModuleView() : m_handle(dlopen((moduleFolder() + "/libvardo.so").c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        useModule();
        if (m_handle == nullptr) {
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        }
        const auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(m_handle, "C_GetFunctionList"));
        if (getList == nullptr || getList(&m_list) != CKR_OK) {
            throw std::runtime_error("C_GetFunctionList of the module failed");
        }
        CK_C_INITIALIZE_ARGS args{};
        args.flags = CKF_OS_LOCKING_OK;
        const CK_RV rv = m_list->C_Initialize(&args);
        if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
            throw std::runtime_error("C_Initialize of the module failed");
        }
    }
    ~ModuleView()
    {
        m_list->C_Finalize(nullptr);
        dlclose(m_handle);
    }
    ModuleView(const ModuleView&) = delete;
    ModuleView& operator=(const ModuleView&) = delete;

    // The live sessions of the slot (~0: of any slot).
    std::vector<CK_SESSION_INFO> sessionInfos(CK_SLOT_ID slot = ~CK_SLOT_ID{0}) const
    {
        std::vector<CK_SESSION_INFO> found;
        for (CK_SESSION_HANDLE handle = 1; handle < 1024; ++handle) {
            CK_SESSION_INFO info{};
            if (m_list->C_GetSessionInfo(handle, &info) == CKR_OK &&
                (slot == ~CK_SLOT_ID{0} || info.slotID == slot)) {
                found.push_back(info);
            }
        }
        return found;
    }
    size_t sessions(CK_SLOT_ID slot = ~CK_SLOT_ID{0}) const { return sessionInfos(slot).size(); }

    CK_FUNCTION_LIST* list() const { return m_list; }

private:
    void* m_handle;
    CK_FUNCTION_LIST* m_list = nullptr;
};

constexpr CK_SLOT_ID SOFTWARE_SLOT = 0;
constexpr CK_SLOT_ID CARD_SLOT = 1;
inline const std::string USER_PIN = "12345678";
inline const std::string SO_PIN = "87654321";

// A bench per test with a Vizizo card and its application in reader 0 ("Vizizo Reader 00 00"),
// the core pointed at the module. No module session may outlive a test.
class CardBench : public vcard::BenchTest
{
protected:
    static constexpr const char* READER = "Vizizo Reader 00 00";

    std::string readerName() const override { return "Vizizo Reader"; }

    // The card's personalisation: the model's default with the secrets of USER_PIN and SO_PIN.
    virtual vcard::VizizoProfile profile() const
    {
        vcard::VizizoProfile p;
        p.pin = vcard::VizizoFs::pinSecret(USER_PIN);
        p.puk = vcard::VizizoFs::pinSecret(SO_PIN);
        return p;
    }

    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        card = std::static_pointer_cast<vcard::VizizoCard>(insert(std::make_shared<vcard::VizizoCard>()));
        fs = vcard::VizizoFs::install(*card, profile());
        view = std::make_unique<ModuleView>();
    }

    void TearDown() override
    {
        if (view) {
            EXPECT_EQ(view->sessions(), 0U);
        }
        view.reset();
        fs.reset();
        card.reset();
        vcard::BenchTest::TearDown();
    }

    std::shared_ptr<vcard::VizizoCard> card;
    std::shared_ptr<vcard::VizizoFs> fs;
    std::unique_ptr<ModuleView> view;
};

} // namespace vardotest
