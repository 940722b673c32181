#pragma once
// The stand-in token module "vardo" with its test controls, loaded from the folder the core's
// module path points at: for the tests that count the core's calls or inject errors (the others
// use the built module, VardoCardBench.h).

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "common/DynamicLibrary.h"
#include "common/StringUtils.h"
#include "provider/ModuleFolders.h"
#include "testbed/vardo/VardoControl.h"
#include "tests/tokens/Pkcs11TestSupport.h"
#include "tokens/ModulePaths.h"

namespace vardotest {

inline std::string folder()
{
    return p11test::binaryDir() + "/testbed/vardo";
}

// Points the core at the stand-in and holds its controls; every instance starts from a reset.
class Control
{
public:
    Control()
        : m_library((setZoVedVizizoPkcs11Path(folder()), pkcs11Zoved())),
          reset(m_library.getFunction<vardo_reset_fn>("vardo_reset")),
          configure(m_library.getFunction<vardo_configure_fn>("vardo_configure")),
          addObject(m_library.getFunction<vardo_add_object_fn>("vardo_add_object")),
          objectAttribute(m_library.getFunction<vardo_object_attribute_fn>("vardo_object_attribute")),
          inject(m_library.getFunction<vardo_inject_fn>("vardo_inject")),
          calls(m_library.getFunction<vardo_calls_fn>("vardo_calls")),
          lastInput(m_library.getFunction<vardo_last_input_fn>("vardo_last_input")),
          sessions(m_library.getFunction<vardo_sessions_fn>("vardo_sessions"))
    {
        reset();
    }

    zs::Bytes attribute(CK_OBJECT_HANDLE object, CK_ATTRIBUTE_TYPE type) const
    {
        const long size = objectAttribute(object, type, nullptr, 0);
        zs::Bytes value(size > 0 ? static_cast<size_t>(size) : 0);
        if (size > 0) {
            objectAttribute(object, type, value.data(), static_cast<unsigned long>(size));
        }
        return value;
    }

private:
    DynamicLibrary m_library;

public:
    const vardo_reset_fn reset;
    const vardo_configure_fn configure;
    const vardo_add_object_fn addObject;
    const vardo_object_attribute_fn objectAttribute;
    const vardo_inject_fn inject;
    const vardo_calls_fn calls;
    const vardo_last_input_fn lastInput;
    const vardo_sessions_fn sessions;
};

} // namespace vardotest
