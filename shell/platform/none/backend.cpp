/*
 * A headless backend: opening, closing, events, pictures and notes do nothing, while sleep and
 * idle both go to sleepThread.
 */
#include "shell/platform/host/backend.h"

namespace {

void openNothing(const PlatformConfig&) {}
void nothing() {}
void noTitle(std::string_view) {}

}  // namespace

const Backend BACKEND_NONE = {
    .name = "none",
    .description = "no window at all",
    .headless = true,
    .open = openNothing,
    .close = nothing,
    .pumpEvents = nothing,
    .showScreen = nothing,
    .sleep = sleepThread,
    .idle = sleepThread,
    .setNote = noTitle,
};
