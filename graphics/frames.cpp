/*
 * Owns the frame buffers and moves whole pictures between them and the screen. A frame runs from
 * restoreBackground through drawing into backBuffer to presentFrame; captureScreen goes the other
 * way.
 */
#include "graphics/frames.h"

#include <cstring>
#include <string>

GraphicsState graphics;

void resetGraphics() {
    // This also clears the decoded routines, so installMachineCode has to run again before they
    // are read.
    graphics = GraphicsState{};
}

// The pieces are joined in order: five of 60 digits and one of 8 give 308 digits, two for each of
// the 154 bytes.
const std::array<std::string_view, 6> BLIT_TRANSPARENT_HEX = {
    "1E5589E58B460C508B460A508B46108ED88B760E8B04B103D3E8508B5EFE",
    "01C3895EFE8B4402508B5EFC01C3895EFC83C60489760E89E58B46188ED8",
    "8B76168A04468976163A461074208B5E1C8EDB8B7612B106D3E689F3B102",
    "D3E601DE8B5E1401DE8B5E1A01DE88048B4614408946148B460639461475",
    "BE8B46142B46028946148B4612408946128B460439461275A6585858585D",
    "1FCA0E00",
};
const std::string_view COPY_FRAME_HEX =
    "1E5589E58B460E8ED88B760C8B460A8EC08B7E08B9007DF3A55D1FCA0800";

namespace {

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

template <size_t N>
void decodeInto(std::string_view text, std::array<uint8_t, N>& code) {
    // Stops at the shorter of text and array; bytes beyond the text keep their old value, and an
    // odd last digit is dropped.
    for (size_t i = 0; i < N && 2 * i + 1 < text.size(); ++i) {
        code[i] = static_cast<uint8_t>(hexDigit(text[2 * i]) * 16 + hexDigit(text[2 * i + 1]));
    }
}

}  // namespace

void installMachineCode() {
    std::string blitText;
    for (auto piece : BLIT_TRANSPARENT_HEX) blitText += piece;
    decodeInto(blitText, graphics.blitCode);
    decodeInto(COPY_FRAME_HEX, graphics.copyCode);
}

void copyFrame(const FrameBuffer& source, FrameBuffer& destination) {
    // memcpy must not be given overlapping memory, so copying a buffer onto itself does nothing.
    if (&source != &destination) std::memcpy(destination.data(), source.data(), FRAME_BYTES);
}

void presentFrame() {
    waitForRetrace();
    copyFrame(backBuffer, visibleScreen());
}

void restoreBackground() {
    copyFrame(backgroundBuffer, backBuffer);
}

void captureScreen() {
    // Anything composed in backBuffer but not yet presented is lost here.
    copyFrame(visibleScreen(), backBuffer);
    copyFrame(backBuffer, backgroundBuffer);
}
