// The desktop build's backends: the SDL window, the default, and none.
#include "shell/platform/host/backend.h"

extern const Backend BACKEND_SDL;

namespace {

constexpr const Backend* BACKENDS[] = {&BACKEND_SDL, &BACKEND_NONE};

}  // namespace

std::span<const Backend* const> availableBackends() {
    return BACKENDS;
}
