// The native copyFrame and blitTransparent against the stored machine code they stand for: the
// decoded bytes run on a small 8086 interpreter, called as the game called them, and both must
// leave the same picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "graphics/frames.h"
#include "graphics/sprites.h"
#include "support/test_data.h"
#include "support/x86_interpreter.h"

namespace {

// Where things lie in the emulated memory. Each buffer has a segment of its own, so the bytes
// after the sheet read as 0 and a blit can spill past 64000 only into the rest of its segment.
constexpr uint16_t CODE_SEGMENT = 0x0800;
constexpr uint16_t BLIT_OFFSET = 0x0000;
// The blit code starts at 0 and is checked below up to byte 153, so starting at 256 keeps the two
// routines apart.
constexpr uint16_t COPY_OFFSET = 0x0100;
// A segment begins at 16 times its number, so numbers 0x1000 apart give the sheet, the source and
// the destination a full 65536 bytes each without overlap.
constexpr uint16_t SHEET_SEGMENT = 0x2000;
constexpr uint16_t SOURCE_SEGMENT = 0x3000;
constexpr uint16_t DESTINATION_SEGMENT = 0x4000;
constexpr uint16_t STACK_SEGMENT = 0x9000;
constexpr uint16_t STACK_TOP = 0xFFF0;
// DS and BP get values that match no segment or offset used here, so a routine that fails to
// restore them is noticed.
constexpr uint16_t CALLER_DS = 0x1234;
constexpr uint16_t CALLER_BP = 0x5678;
// Ends a run that never returns: farCall throws X86Fault once the limit is used up, so the test
// fails instead of hanging.
constexpr uint64_t STEP_LIMIT = 50'000'000;

constexpr int SEGMENT_SLACK = 65536 - FRAME_BYTES;  // the 1536 bytes after a buffer
constexpr uint8_t SLACK_FILL = 0xA5;

// A frame buffer with the bytes that follow it, to see that nothing is written past its end.
struct GuardedFrame {
    // The guard comes directly after the frame, so a write that runs past the last pixel lands in
    // it and changes the fill.
    FrameBuffer frame{};
    std::array<uint8_t, SEGMENT_SLACK> guard{};
};

// Negative coordinates become their 16-bit two's complement, as the 8086 holds them: -10 is passed
// as 0xFFF6.
uint16_t word(int value) {
    return static_cast<uint16_t>(value);
}

bool untouched(const uint8_t* bytes, size_t count) {
    return std::all_of(bytes, bytes + count, [](uint8_t b) { return b == SLACK_FILL; });
}

// Copies to offset 0 of the segment without checking the size; more than 65536 bytes would run on
// into the next segment.
void storeBytes(X86Machine& m, uint16_t segment, const uint8_t* bytes, size_t count) {
    std::memcpy(m.memory.data() + linearAddress(segment, 0), bytes, count);
}

const uint8_t* bytesAt(const X86Machine& m, uint16_t segment) {
    return m.memory.data() + linearAddress(segment, 0);
}

// Gives an empty string when the bytes agree, so callers compare the result with "" and a failure
// prints the place instead of 64000 values. Offset 32100, for example, is reported as x 100, y
// 100.
std::string describeDifference(const uint8_t* expected, const uint8_t* actual, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (expected[i] != actual[i]) {
            return "first difference at offset " + std::to_string(i) + " (x " +
                   std::to_string(i % SCREEN_WIDTH) + ", y " + std::to_string(i / SCREEN_WIDTH) +
                   "): machine code " + std::to_string(expected[i]) + ", native " +
                   std::to_string(actual[i]);
        }
    }
    return "";
}

// Takes the generator by reference, so that each call moves it on and two calls in a row give
// different pictures.
FrameBuffer randomFrame(std::mt19937& random) {
    FrameBuffer frame;
    for (auto& pixel : frame) pixel = static_cast<uint8_t>(random());
    return frame;
}

SpriteSheet decodedSheet(const std::vector<uint8_t>& file) {
    SpriteSheet sheet;
    std::string error;
    // An ASSERT macro can't be used in a function that returns a value, so a failed decode marks
    // the test as failed and the sheet is still returned.
    EXPECT_TRUE(decodeSpriteSheet(file, sheet, error)) << error;
    return sheet;
}

// The decoded code in its segment, a stack, and the caller's DS and BP, which the routines must
// give back as they found them.
class MachineCode : public testing::Test {
  protected:
    void SetUp() override {
        // This fills the two code arrays in graphics, so it has to come before they are copied
        // into the emulated memory.
        installMachineCode();
        storeCode(BLIT_OFFSET, graphics.blitCode.data(), graphics.blitCode.size());
        storeCode(COPY_OFFSET, graphics.copyCode.data(), graphics.copyCode.size());
    }

    void storeCode(uint16_t offset, const uint8_t* code, size_t count) {
        std::memcpy(machine.memory.data() + linearAddress(CODE_SEGMENT, offset), code, count);
    }

    void callStoredRoutine(uint16_t offset, const std::vector<uint16_t>& arguments) {
        // The stack and the caller's registers are set again before every call, because one
        // machine may serve many calls in a test. The other registers and the memory stay as the
        // last call left them.
        machine.segs[SS] = STACK_SEGMENT;
        machine.regs[SP] = STACK_TOP;
        machine.segs[DS] = CALLER_DS;
        machine.regs[BP] = CALLER_BP;
        farCall(machine, CODE_SEGMENT, offset, arguments, STEP_LIMIT);
        EXPECT_EQ(machine.regs[SP], STACK_TOP) << "the routine left words on the stack";
        EXPECT_EQ(machine.segs[DS], CALLER_DS) << "the routine lost the caller's data segment";
        EXPECT_EQ(machine.regs[BP], CALLER_BP) << "the routine lost the caller's frame pointer";
    }

    // The stored blit into the emulated destination, the native one into a copy of the same
    // picture; both must leave the same 64000 bytes, and the native one nothing after them.
    // Returns whether the stored code wrote into the rest of the segment after the buffer.
    bool expectSameBlit(const std::vector<uint8_t>& file, int frame, int x, int y, int key,
                        const FrameBuffer& before) {
        const SpriteSheet sheet = decodedSheet(file);
        // frameSize counts 16-bit words. The native blit takes this word index, while the stored
        // code gets a byte offset, twice as large: with a frameSize of 452, frame 2 starts at word
        // 904, byte 1808.
        const int firstWord = frame * sheet.frameSize;
        std::vector<uint8_t> sheetBytes(sheet.words.size() * 2);
        // Copies the words in the host's byte order, which matches the 8086 only on a
        // little-endian machine.
        std::memcpy(sheetBytes.data(), sheet.words.data(), sheetBytes.size());
        // The whole segment is cleared first, since a longer sheet from an earlier trial would
        // otherwise leave its bytes after a shorter one.
        std::fill_n(machine.memory.begin() + linearAddress(SHEET_SEGMENT, 0), 65536, 0);
        storeBytes(machine, SHEET_SEGMENT, sheetBytes.data(), sheetBytes.size());
        storeDestination(before);

        callStoredRoutine(BLIT_OFFSET, {DESTINATION_SEGMENT, 0, SHEET_SEGMENT, word(2 * firstWord),
                                        word(x), word(y), word(key)});
        GuardedFrame native;
        native.frame = before;
        native.guard.fill(SLACK_FILL);
        // Starts from the same picture as the stored code, so pixels skipped as transparent are
        // compared as well as those drawn.
        blitTransparent(native.frame, sheet, firstWord, x, y, key);

        EXPECT_EQ(describeDifference(bytesAt(machine, DESTINATION_SEGMENT), native.frame.data(),
                                     FRAME_BYTES),
                  "");
        EXPECT_TRUE(untouched(native.guard.data(), native.guard.size()))
            << "the native blit wrote past the end of the buffer";
        // Only the stored code may write here; the guard check above forbids it to the native
        // blit. The result lets a test confirm that its position really reaches past the buffer.
        return !untouched(bytesAt(machine, DESTINATION_SEGMENT) + FRAME_BYTES, SEGMENT_SLACK);
    }

    void storeDestination(const FrameBuffer& picture) {
        // The fill covers the entire segment and the picture then replaces its first 64000 bytes.
        // In the reverse order the fill would wipe out the picture.
        std::fill_n(machine.memory.begin() + linearAddress(DESTINATION_SEGMENT, 0), 65536,
                    SLACK_FILL);
        storeBytes(machine, DESTINATION_SEGMENT, picture.data(), picture.size());
    }

    X86Machine machine;
};

// ---- the decoded bytes ---------------------------------------------------------------------

TEST(InstallMachineCode, DecodesEveryPairOfDigitsInOrder) {
    // The code arrays are shared, so an earlier test may have filled them already. None of the
    // values expected below is 0x90, so each byte must come from the call that follows.
    graphics.blitCode.fill(0x90);
    graphics.copyCode.fill(0x90);
    installMachineCode();
    struct Byte {
        bool blit;
        int index;
        uint8_t value;
    };
    // Checks bytes from the start to the end of each routine. A decoder that swapped the digits of
    // a pair would give 0xE1 for the first byte instead of 0x1E.
    for (Byte b : {Byte{true, 0, 0x1E}, Byte{true, 1, 0x55}, Byte{true, 29, 0xFE},
                   Byte{true, 30, 0x01}, Byte{true, 149, 0x5D}, Byte{true, 150, 0x1F},
                   Byte{true, 151, 0xCA}, Byte{true, 152, 0x0E}, Byte{true, 153, 0x00},
                   Byte{false, 0, 0x1E}, Byte{false, 20, 0xB9}, Byte{false, 22, 0x7D},
                   Byte{false, 27, 0xCA}, Byte{false, 28, 0x08}, Byte{false, 29, 0x00}}) {
        const uint8_t* code = b.blit ? graphics.blitCode.data() : graphics.copyCode.data();
        EXPECT_EQ(code[b.index], b.value)
            << (b.blit ? "blitCode" : "copyCode") << " byte " << b.index;
    }
    // Two digits make one byte, so the pieces together must hold exactly twice the code's length;
    // a lost or doubled digit would shift everything after it.
    size_t digits = 0;
    for (auto piece : BLIT_TRANSPARENT_HEX) digits += piece.size();
    EXPECT_EQ(digits, 2u * BLIT_CODE_BYTES);
    EXPECT_EQ(COPY_FRAME_HEX.size(), 2u * COPY_CODE_BYTES);
}

// ---- the interpreter refuses what it does not know -------------------------------------------

TEST(X86Interpreter, FailsOnInstructionsOutsideTheRoutines) {
    // Only the first entry names its type, from which the list's type is deduced; the others
    // convert to it. An unknown instruction must throw, because an interpreter that skipped it
    // could still leave a plausible picture.
    for (std::vector<uint8_t> code : {std::vector<uint8_t>{0x90},  // nop
                                      {0x83, 0xC9, 0x01},          // or cx, 1
                                      {0xD3, 0xF8},                // sar ax, cl
                                      {0xF3, 0xA4},                // rep movsb
                                      {0x8E, 0xC8},                // mov cs, ax
                                      {0x26, 0x8B, 0x04},          // es: mov ax, [si]
                                      {0xC3}}) {                   // near ret
        X86Machine m;
        std::copy(code.begin(), code.end(), m.memory.begin() + linearAddress(CODE_SEGMENT, 0));
        m.segs[CS] = CODE_SEGMENT;
        m.ip = 0;
        EXPECT_THROW(stepInstruction(m), X86Fault) << "opcode " << int{code[0]};
    }
}

TEST(X86Interpreter, FailsWhenTheRoutineNeverReturns) {
    X86Machine m;
    // The displacement 0xFE is -2, counted from the end of this two-byte instruction, so the jump
    // leads back to offset 0.
    const uint8_t loop[] = {0x75, 0xFE};  // jne to itself, with the zero flag clear
    std::copy(std::begin(loop), std::end(loop), m.memory.begin() + linearAddress(CODE_SEGMENT, 0));
    m.segs[SS] = STACK_SEGMENT;
    m.regs[SP] = STACK_TOP;
    EXPECT_THROW(farCall(m, CODE_SEGMENT, 0, {}, 1000), X86Fault);
}

// ---- copyFrame --------------------------------------------------------------------------------

TEST_F(MachineCode, CopyFrameMovesTheSame64000Bytes) {
    std::mt19937 random(1994);
    for (int trial = 0; trial < 4; ++trial) {
        const FrameBuffer source = randomFrame(random);
        const FrameBuffer before = randomFrame(random);
        storeBytes(machine, SOURCE_SEGMENT, source.data(), source.size());
        // The destination starts with a different random picture, so a byte that either copy
        // leaves out shows up as a difference.
        storeDestination(before);
        callStoredRoutine(COPY_OFFSET, {SOURCE_SEGMENT, 0, DESTINATION_SEGMENT, 0});

        GuardedFrame native;
        native.frame = before;
        native.guard.fill(SLACK_FILL);
        copyFrame(source, native.frame);

        EXPECT_EQ(describeDifference(bytesAt(machine, DESTINATION_SEGMENT), native.frame.data(),
                                     FRAME_BYTES),
                  "");
        // Agreement between the two versions is not enough, as both could be wrong alike; this
        // ties the result to the source as well.
        EXPECT_EQ(describeDifference(source.data(), native.frame.data(), FRAME_BYTES), "");
        // The stored code moves exactly 32000 words; neither version touches what follows.
        EXPECT_TRUE(untouched(bytesAt(machine, DESTINATION_SEGMENT) + FRAME_BYTES, SEGMENT_SLACK));
        EXPECT_TRUE(untouched(native.guard.data(), native.guard.size()));
    }
}

// ---- blitTransparent: chosen cases -------------------------------------------------------------

uint8_t mixedPixel(int f, int x, int y) {
    // Colour 0 on every third pixel, 7 (the other key used) and 255 among the rest.
    if ((x + 2 * y) % 3 == 0) return 0;
    // The remainder is 0 to 254, so adding 1 keeps 0 for the pixels chosen above. In frame 0,
    // pixel (1, 0) gets 1 + 29 = 30.
    return static_cast<uint8_t>(1 + (f * 83 + x * 29 + y * 53) % 255);
}

// Values run on by 1 per column and 17 per row and wrap at 256, so a 30 x 30 frame contains every
// colour, including any key. In frame 1, pixel (9, 9) is 101 + 153 + 9 = 263, stored as 7.
uint8_t fullRangePixel(int f, int x, int y) {
    return static_cast<uint8_t>(f * 101 + y * 17 + x);
}

uint8_t solidWhite(int, int, int) {
    return 255;
}

struct BlitCase {
    const char* name;
    int width, height, frames;
    uint8_t (*pixel)(int, int, int);
    int frame, x, y, key;
    int keepDataBytes = -1;  // a damaged sheet: only this many data bytes, the length word to match
    // Checked in one direction only: true demands a spill, while false accepts either outcome.
    bool spills = false;     // the stored code writes offsets of 64000 or more
};

std::vector<uint8_t> caseFile(const BlitCase& c) {
    std::vector<uint8_t> file = makeSheetBytes(c.width, c.height, c.frames, c.pixel);
    if (c.keepDataBytes >= 0) {
        // The length word is stored low byte first and must agree with the shortened data: keeping
        // 24 bytes writes 24 and 0. With -1 the file stays whole.
        file.resize(static_cast<size_t>(SPRITE_FILE_HEADER + c.keepDataBytes));
        file[5] = static_cast<uint8_t>(c.keepDataBytes & 0xFF);
        file[6] = static_cast<uint8_t>(c.keepDataBytes >> 8);
    }
    return file;
}

class BlitMatchesMachineCode : public MachineCode, public testing::WithParamInterface<BlitCase> {};

TEST_P(BlitMatchesMachineCode, OnTheSamePicture) {
    const BlitCase& c = GetParam();
    // The seed is fixed, so every case is drawn over the same background picture.
    std::mt19937 random(7);
    const bool spilled = expectSameBlit(caseFile(c), c.frame, c.x, c.y, c.key, randomFrame(random));
    if (c.spills) {
        EXPECT_TRUE(spilled) << "the case should reach past the buffer";
    }
}

// A pixel lies at y * 320 + x in 16-bit arithmetic. From x = 300, a 30-wide row puts its last ten
// pixels at the start of the next screen row. Offsets from 64000 to 65535 fall after the buffer,
// and larger ones wrap to its beginning: FarBelowTheScreen starts at 68805, which becomes 3269, so
// it never touches the rest of the segment. LeftOfTheFirstPixel starts at -12, which becomes 65524
// and does spill. OnePixel hits 63999, the last byte of the buffer.
INSTANTIATE_TEST_SUITE_P(
    Cases, BlitMatchesMachineCode,
    testing::Values(
        BlitCase{"ColourZeroTransparent", 30, 30, 3, mixedPixel, 0, 100, 80, 0},
        BlitCase{"OtherKeyTransparentAndZeroDrawn", 30, 30, 3, fullRangePixel, 1, 40, 20, 7},
        BlitCase{"KeyWithHighByteCountsLowByteOnly", 30, 30, 3, fullRangePixel, 1, 40, 20, 0x1107},
        BlitCase{"Colour255Drawn", 12, 12, 1, solidWhite, 0, 0, 0, 0},
        BlitCase{"Colour255AsKey", 30, 30, 3, fullRangePixel, 2, 10, 10, 255},
        BlitCase{"Frame0", 30, 30, 3, mixedPixel, 0, 150, 100, 0},
        BlitCase{"Frame1", 30, 30, 3, mixedPixel, 1, 150, 100, 0},
        BlitCase{"Frame2", 30, 30, 3, mixedPixel, 2, 150, 100, 0},
        BlitCase{"RowWrapPastColumn319", 30, 30, 3, mixedPixel, 0, 300, 50, 0},
        BlitCase{"RowWrapAtTheLastColumn", 30, 30, 3, fullRangePixel, 1, 319, 0, 0},
        BlitCase{"BelowRow199IntoTheSegmentsRest", 30, 30, 3, fullRangePixel, 0, 100, 190, 0, -1,
                 true},
        BlitCase{"PastTheSegmentWrapsToItsStart", 30, 30, 3, fullRangePixel, 2, 200, 195, 0, -1,
                 true},
        BlitCase{"FarBelowTheScreen", 20, 20, 1, fullRangePixel, 0, 5, 215, 0},
        BlitCase{"AboveTheTop", 30, 30, 3, fullRangePixel, 1, 60, -10, 0},
        BlitCase{"LeftOfColumn0", 30, 30, 3, fullRangePixel, 1, -12, 40, 0},
        BlitCase{"LeftOfTheFirstPixel", 30, 30, 3, fullRangePixel, 1, -12, 0, 0, -1, true},
        BlitCase{"LastRowExactly", 30, 30, 3, fullRangePixel, 0, 290, 170, 0},
        BlitCase{"OnePixel", 1, 1, 1, solidWhite, 0, 319, 199, 0},
        BlitCase{"OddSizeLastPixelFromNextFrame", 5, 5, 3, fullRangePixel, 0, 20, 20, 0},
        BlitCase{"OddSizeLastFrameReadsZeroPastTheEnd", 5, 5, 3, fullRangePixel, 2, 20, 20, 9},
        BlitCase{"TruncatedSheetWithKeyZero", 10, 10, 1, fullRangePixel, 0, 30, 30, 0, 24},
        BlitCase{"TruncatedSheetDrawsZeroPastTheEnd", 10, 10, 1, fullRangePixel, 0, 30, 30, 3, 24},
        BlitCase{"OnlyTheFrameHeaderLeft", 10, 10, 1, fullRangePixel, 0, 30, 30, 3, 4},
        BlitCase{"WideFrame", 400, 2, 1, fullRangePixel, 0, 0, 100, 0},
        BlitCase{"TallFrame", 1, 300, 1, fullRangePixel, 0, 160, 0, 0, -1, true}),
    [](const testing::TestParamInfo<BlitCase>& info) { return std::string(info.param.name); });

// ---- blitTransparent: random cases ----------------------------------------------------------

struct RandomBlit {
    std::vector<uint8_t> file;
    int frame, x, y, key;
};

RandomBlit randomBlit(std::mt19937& random) {
    // Gives 0 to n - 1, so n must be positive.
    auto below = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    const int width = 1 + below(40), height = 1 + below(40), frames = 1 + below(3);
    // About a quarter of the blits use a key from 0 to 255; the rest use 0.
    const int key = below(4) == 0 ? below(256) : 0;
    std::vector<uint8_t> colours(static_cast<size_t>(width * height * frames));
    for (auto& colour : colours) {
        // A quarter of the pixels are 0, a quarter are the key and the rest are any colour. With
        // even odds for all 256 values, a small frame would seldom contain a transparent pixel.
        const int kind = below(4);
        colour = static_cast<uint8_t>(kind == 0 ? 0 : kind == 1 ? key : below(256));
    }
    // The colours are drawn beforehand and only looked up here, so the order in which
    // makeSheetBytes asks for pixels can't change them. With width 10 and height 4, pixel (3, 2)
    // of frame 1 is entry (4 + 2) * 10 + 3 = 63.
    auto pixel = [&](int f, int x, int y) {
        return colours[static_cast<size_t>((f * height + y) * width + x)];
    };
    // x runs from -64 to 383 and y from -48 to 247, so frames also cross or miss each edge of the
    // screen. Values in braces are evaluated from left to right, which keeps the sequence of
    // random draws fixed.
    return {makeSheetBytes(width, height, frames, pixel), below(frames), below(448) - 64,
            below(296) - 48, key};
}

TEST_F(MachineCode, BlitMatchesAtRandomPositions) {
    // One generator serves all the trials, so a given trial can be repeated only by running those
    // before it.
    std::mt19937 random(20261222);
    for (int trial = 0; trial < 300; ++trial) {
        const RandomBlit b = randomBlit(random);
        SCOPED_TRACE("trial " + std::to_string(trial) + ": frame " + std::to_string(b.frame) +
                     " at (" + std::to_string(b.x) + ", " + std::to_string(b.y) + "), key " +
                     std::to_string(b.key));
        expectSameBlit(b.file, b.frame, b.x, b.y, b.key, randomFrame(random));
        // Stops at the first trial that differs, since later ones would only bury its message.
        if (HasFailure()) break;
    }
}

}  // namespace
