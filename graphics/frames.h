#pragma once
// Frame buffers and presentation: every screen composes its picture in backBuffer and shows it in
// one copy during the vertical retrace; its static picture lives in backgroundBuffer.
#include <array>
#include <cstdint>
#include <string_view>

#include "shell/platform/machine/display.h"

constexpr int BLIT_CODE_BYTES = 154;  // blitTransparent, 77 words
constexpr int COPY_CODE_BYTES = 30;   // copyFrame, 15 words

// The two routines as the program carries them: 16-bit real-mode code in hexadecimal text.
extern const std::array<std::string_view, 6> BLIT_TRANSPARENT_HEX;
extern const std::string_view COPY_FRAME_HEX;

struct GraphicsState {
    FrameBuffer backBuffer{};
    FrameBuffer backgroundBuffer{};
    std::array<uint8_t, BLIT_CODE_BYTES> blitCode{};
    std::array<uint8_t, COPY_CODE_BYTES> copyCode{};
};

extern GraphicsState graphics;
// The buffers and code arrays back to zero bytes, as start-up allocates them.
void resetGraphics();
inline FrameBuffer& backBuffer = graphics.backBuffer;
inline FrameBuffer& backgroundBuffer = graphics.backgroundBuffer;

// Decodes the stored texts, two digits a byte, into blitCode and copyCode. The routines run as
// native operations with the same effect; the decoded bytes are what tests check them against.
void installMachineCode();

// Copies all 64000 bytes from source to destination, lowest address first.
void copyFrame(const FrameBuffer& source, FrameBuffer& destination);
// Waits for the retrace (not at all when it is in progress), then shows backBuffer.
void presentFrame();
// backgroundBuffer to backBuffer.
void restoreBackground();
// The screen to backBuffer, then backBuffer to backgroundBuffer: all three hold what is shown.
void captureScreen();
