// The Defaults.set reader on any bytes: it either gives five values or says what is wrong.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "shell/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    GameSettings values{};
    std::string error;
    if (!parseSettings(text, values, error)) {
        if (error.empty()) std::abort();  // a refusal must say why
        return 0;
    }
    // What was read, written back, reads as the same values.
    GameSettings again{};
    if (!parseSettings(formatSettings(values), again, error)) std::abort();
    if (again.pointsToWin != values.pointsToWin || again.scoreDisplay != values.scoreDisplay ||
        again.itemFrequency != values.itemFrequency || again.specialsOn != values.specialsOn ||
        again.reservedSetting != values.reservedSetting) {
        std::abort();
    }
    return 0;
}
