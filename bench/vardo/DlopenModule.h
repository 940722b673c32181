#pragma once
// The built libvardo.so opened with dlopen as the core opens it, initialised, with a session on
// the software-token slot 0; the PC/SC client points at a socket nobody serves. The module starts
// once per process (a second C_Initialize is refused), so every benchmark of the binary shares the
// one instance().
#include <dlfcn.h>
#include <stdlib.h>

#include "module/cryptoki.h"

namespace benchsupport {

class DlopenModule
{
public:
    // Started at the first call, finalised at exit.
    static DlopenModule& instance()
    {
        static DlopenModule module;
        return module;
    }

    ~DlopenModule()
    {
        if (m_list != nullptr) {
            m_list->C_Finalize(nullptr);
        }
        if (m_handle != nullptr) {
            dlclose(m_handle);
        }
    }
    DlopenModule(const DlopenModule&) = delete;
    DlopenModule& operator=(const DlopenModule&) = delete;

    // Null when the module did not start.
    CK_FUNCTION_LIST* list() const { return m_list; }
    CK_SESSION_HANDLE session = 0;

private:
    DlopenModule()
    {
        setenv("PCSCLITE_CSOCK_NAME", "/nonexistent/vardo-bench/pcscd.comm", 1);
        m_handle = dlopen(VARDO_MODULE_PATH, RTLD_NOW | RTLD_LOCAL);
        if (m_handle == nullptr) {
            return;
        }
        auto getList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(m_handle, "C_GetFunctionList"));
        CK_ULONG slots = 0;
        if (getList == nullptr || getList(&m_list) != CKR_OK || m_list->C_Initialize(nullptr) != CKR_OK ||
            m_list->C_GetSlotList(CK_FALSE, nullptr, &slots) != CKR_OK ||
            m_list->C_OpenSession(0, CKF_SERIAL_SESSION, nullptr, nullptr, &session) != CKR_OK) {
            m_list = nullptr;
        }
    }

    void* m_handle = nullptr;
    CK_FUNCTION_LIST* m_list = nullptr;
};

} // namespace benchsupport
