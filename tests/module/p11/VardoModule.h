#pragma once
// The built libvardo.so opened with dlopen, as the core opens it, and reached through
// C_GetFunctionList; ModuleBenchTest adds a private pcscd with a Vizizo card in its first reader.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "module/cryptoki.h"
#include "vcard/BenchTest.h"
#include "vcard/Vizizo.h"

namespace vardo_test {

class VardoModule
{
public:
    static const char* path() { return VARDO_MODULE_PATH; }

    // Kept mapped after dlclose: a leak report at exit then names the module's frames.
    VardoModule() : m_handle(dlopen(path(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE))
    {
        if (m_handle == nullptr) {
            throw std::runtime_error(std::string("dlopen: ") + dlerror());
        }
        const auto getList = reinterpret_cast<CK_C_GetFunctionList>(symbol("C_GetFunctionList"));
        if (getList == nullptr || getList(&m_list) != CKR_OK) {
            dlclose(m_handle);
            throw std::runtime_error("C_GetFunctionList of the module failed");
        }
    }
    // Finalises a module left initialised, then unloads it.
    ~VardoModule()
    {
        m_list->C_Finalize(nullptr);
        dlclose(m_handle);
    }
    VardoModule(const VardoModule&) = delete;
    VardoModule& operator=(const VardoModule&) = delete;

    CK_FUNCTION_LIST* operator->() const { return m_list; }
    CK_FUNCTION_LIST* list() const { return m_list; }
    void* symbol(const char* name) const { return dlsym(m_handle, name); }

private:
    void* m_handle;
    CK_FUNCTION_LIST* m_list = nullptr;
};

// A bench per test with one Vizizo card inserted in reader 0, and the module loaded (not yet
// initialised).
class ModuleBenchTest : public vcard::BenchTest
{
protected:
    std::string readerName() const override { return "Vizizo Bench Reader"; }

    void SetUp() override
    {
        vcard::BenchTest::SetUp();
        if (IsSkipped()) {
            return;
        }
        card = std::static_pointer_cast<vcard::VizizoCard>(insert(std::make_shared<vcard::VizizoCard>()));
        module = std::make_unique<VardoModule>();
    }
    void TearDown() override
    {
        module.reset();
        vcard::BenchTest::TearDown();
    }

    std::shared_ptr<vcard::VizizoCard> card;
    std::unique_ptr<VardoModule> module;
};

} // namespace vardo_test
