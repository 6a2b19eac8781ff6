/*
 * Runs the game without a window: its calls do nothing except sleep, which really blocks the
 * thread.
 */
#include <thread>

#include "shell/platform/backend.h"

namespace {

void openNothing(const PlatformConfig&) {}
void nothing() {}
void noTitle(std::string_view) {}

// Units become nanoseconds: MILLISECOND, 1193182 units, gives exactly 1000000.
void sleepFor(ClockTime duration) {
    std::this_thread::sleep_for(
        std::chrono::nanoseconds(duration * 1000000000 / CLOCK_UNITS_PER_SECOND));
}

}  // namespace

const Backend BACKEND_NONE = {
    .name = "none",
    .description = "no window at all",
    .headless = true,
    .open = openNothing,
    .close = nothing,
    .pumpEvents = nothing,
    .showScreen = nothing,
    .sleep = sleepFor,
    .setNote = noTitle,
};
