#pragma once
// A card connection of the module whose answers come from fuzzer input (AnswerScript over
// FakePcsc, T=1), and the bound every walk over them must keep.

#include <cstdlib>

#include "module/app.h"
#include "module/scard.h"
#include "tests/module/p11/AnswerScript.h"
#include "tests/module/p11/FakePcsc.h"

namespace vardo_test {

class ScriptedCard
{
public:
    ScriptedCard(const uint8_t* data, size_t size) : m_answers(data, size)
    {
        m_fake.activeProtocol = SCARD_PROTOCOL_T1;
        m_fake.card = [this](const std::vector<uint8_t>&) { return m_answers.next(); };
        if (sc_connect("Fuzz Reader 00 00", "T1", &ctx) != 0) {
            std::abort();
        }
    }
    ~ScriptedCard()
    {
        // Every answer is taken at most once and the walk ends soon after them.
        if (m_fake.transmits > static_cast<int>(m_answers.size()) + 1200) {
            std::abort();
        }
        sc_disconnect(&ctx);
    }
    ScriptedCard(const ScriptedCard&) = delete;
    ScriptedCard& operator=(const ScriptedCard&) = delete;

    sc_ctx ctx{};

private:
    FakePcsc m_fake;
    AnswerScript m_answers;
};

// An application DF BF 11 under the MF, flags version 0.
inline vestra11_config applicationConfig()
{
    vestra11_config config{};
    config.path[APP_PATH_MAX - 2] = 0xBF;
    config.path[APP_PATH_MAX - 1] = 0x11;
    config.path_length = 2;
    config.flags_reader = app_get_flags_version_0;
    config.flags_writer = app_set_flags_version_0;
    return config;
}

// Aborts unless every byte of the record is FF (an unused record).
inline void requireUnused(const void* record, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(record);
    for (size_t b = 0; b < size; ++b) {
        if (bytes[b] != 0xFF) {
            std::abort();
        }
    }
}

} // namespace vardo_test
