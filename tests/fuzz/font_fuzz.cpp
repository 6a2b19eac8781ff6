// The --font reader on any bytes: a raw or PSF font of 8x8 glyphs, or a refusal that says why.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/platform/machine/font.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    RomFont font;
    std::string error;
    if (!parseFontFile(bytes, font, error) && error.empty()) std::abort();
    return 0;
}
