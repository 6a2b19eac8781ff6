// The page's backend: the canvas. (No other is offered: a page has no use for none.)
#include "shell/platform/host/backend.h"

extern const Backend BACKEND_WEB;

namespace {

constexpr const Backend* BACKENDS[] = {&BACKEND_WEB};

}  // namespace

std::span<const Backend* const> availableBackends() {
    return BACKENDS;
}
