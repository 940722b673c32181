#include "platform/windows/RaiseRngWindow.h"

#include <chrono>
#include <string>

#include "common/Encoding.h"
#include "platform/windows/WindowsSystem.h"

namespace {

constexpr std::chrono::milliseconds POLL_INTERVAL{100};
// Ten minutes: far longer than a generation takes with the user at the keyboard.
constexpr int MAX_POLLS = 6000;

} // namespace

void raiseRngWindow(std::stop_token stop)
{
    winsys::System& system = winsys::api();
    const std::string title = encoding::utf8_to_cp1251("Инициализация генератора случайных чисел");
    for (int poll = 0; poll < MAX_POLLS && !stop.stop_requested(); ++poll) {
        if (winsys::Handle window = system.findWindow("SDL_app", title.c_str())) {
            system.setForegroundWindow(window);
            return;
        }
        system.sleepFor(POLL_INTERVAL);
    }
}
