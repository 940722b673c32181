#pragma once
// A password or PIN in the system code page, wiped when it goes.

#include <string>

#include "common/StringUtils.h"

namespace mespro {

class Secret
{
public:
    explicit Secret(std::string value) : m_value(std::move(value)) {}
    ~Secret() { zs::secureZero(&m_value); }
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;

    const std::string& get() const { return m_value; }
    // The library's form: null for an empty secret.
    const char* text() const { return m_value.empty() ? nullptr : m_value.c_str(); }

private:
    std::string m_value;
};

} // namespace mespro
