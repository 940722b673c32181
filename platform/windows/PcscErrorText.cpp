#include "platform/windows/PcscErrorText.h"

#include "common/Encoding.h"
#include "common/Logger.h"
#include "platform/windows/WindowsSystem.h"

std::string pcsc_stringify_error(uint32_t code)
{
    // Allocate buffer, ignore inserts, from the module, from the system.
    constexpr uint32_t FLAGS = 0x1B00;
    // Neutral language, default sub-language.
    constexpr uint32_t LANGUAGE = 0x400;
    const zs::Logger log("pcsc_stringify_error");
    winsys::System& system = winsys::api();
    char* buffer = nullptr;
    system.formatMessage(FLAGS, system.getModuleHandle("winscard.dll"), code, LANGUAGE, buffer);
    std::string text;
    if (buffer != nullptr) {
        // The text is in the ANSI code page, Windows-1251 on the systems served, and reaches Java as
        // UTF-8.
        text = encoding::cp1251_to_utf8(buffer);
        system.localFree(buffer);
    }
    log.debug("pcsc error code=" + std::to_string(static_cast<int32_t>(code)) + " msg=" + text);
    return text;
}
