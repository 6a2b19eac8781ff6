/*
 * Turns frames of palette indices into .SPR bytes and back, and reads and writes whole files for
 * the tools. Decoding has two stages: the loader's decoder splits the file into 16-bit words, then
 * stricter checks demand whole frames of one size, and only after both are the pixels copied from
 * the bytes. The limits on size sit in one function, which decoding applies to the frame size;
 * encoding applies none, so its caller must have done so. Faults travel as text, and an empty text
 * from a check means there is none.
 */
#include "tools/sheet_picture.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "graphics/sprites.h"

namespace {

constexpr uint8_t MEMORY_IMAGE_MARKER = 0xFD;
constexpr uint16_t SAVED_FROM_SEGMENT = 0xA000;
constexpr int FRAME_HEADER_WORDS = 2;
constexpr int MAX_DATA_BYTES = 0xFFFF;
constexpr int MAX_FRAME_PIXELS = 0x7FFF;

// Low byte first: 0xA000 goes out as 00 A0. Bits above the lowest 16 are dropped, so the caller
// must keep the value within a word.
void putWord(std::vector<uint8_t>& out, int value) {
    out.push_back(static_cast<uint8_t>(value & 0xFF));
    out.push_back(static_cast<uint8_t>((value >> 8) & 0xFF));
}

// The header is counted in words, hence the factor 2: a 16 x 16 frame takes 256 + 4 = 260 bytes.
int frameBytes(int width, int height) {
    return width * height + 2 * FRAME_HEADER_WORDS;
}

// Words past the end read as 0, so a sheet without data gets width 0 and is refused by the size
// check instead of being read out of bounds.
uint16_t wordAt(const SpriteSheet& sheet, size_t index) {
    return index < sheet.words.size() ? sheet.words[index] : 0;
}

// The checks a loaded sheet gets beyond what the game's loader needs: every frame whole, of the
// size of frame 0, and the header as the game's files have it.
std::string wellFormedFault(const std::vector<uint8_t>& bytes, const SpriteSheet& sheet) {
    // Call this only after decodeSpriteSheet has accepted the bytes: the header is indexed here
    // without a length check of its own.
    if (bytes[0] != MEMORY_IMAGE_MARKER) return "the first byte is not the marker 0FDh";
    // The length follows the marker (1 byte), segment (2) and offset (2), low byte first.
    const size_t dataLength = bytes[5] | bytes[6] << 8;
    if (dataLength != bytes.size() - SPRITE_FILE_HEADER) {
        return "its length word says " + std::to_string(dataLength) + " bytes of data, but " +
               std::to_string(bytes.size() - SPRITE_FILE_HEADER) + " follow the header";
    }
    const int width = wordAt(sheet, 0) / 8;
    const int height = wordAt(sheet, 1);
    if (wordAt(sheet, 0) % 8 != 0) return "its width word is not a multiple of 8";
    // One frame is enough to ask about here: the data as a whole already fits the length word, as
    // it was just found equal to it.
    std::string sizeFault = sheetSizeFault(width, height, 1);
    if (!sizeFault.empty()) return sizeFault;
    const size_t frameWords = static_cast<size_t>(sheet.frameSize);
    if (sheet.words.size() % frameWords != 0) {
        return "its " + std::to_string(sheet.words.size()) +
               " data words are not whole frames of " + std::to_string(frameWords) + " words (" +
               std::to_string(width) + " x " + std::to_string(height) + ")";
    }
    // decodeSheet steps and copies by the size of frame 0 alone, so a frame with other dimensions
    // would come out garbled.
    for (size_t frame = 1; frame * frameWords < sheet.words.size(); ++frame) {
        if (wordAt(sheet, frame * frameWords) != wordAt(sheet, 0) ||
            wordAt(sheet, frame * frameWords + 1) != wordAt(sheet, 1)) {
            return "frame " + std::to_string(frame) + " is not " + std::to_string(width) + " x " +
                   std::to_string(height) + " like frame 0";
        }
    }
    return "";
}

}  // namespace

// The order matters: the first two tests bound the product to 320 * 200 = 64000, so width * height
// cannot overflow in the later ones.
std::string sheetSizeFault(int width, int height, int frameCount) {
    const std::string size = std::to_string(width) + " x " + std::to_string(height);
    if (width < 1 || height < 1) return "a frame of " + size + " has no pixels";
    if (width > 320 || height > 200) return "a frame of " + size + " is larger than the screen";
    if (width * height % 2 != 0) {
        return "a frame of " + size + " has an odd number of pixels; the file keeps frames in " +
               "whole words, so the last pixel would be lost (make the width or height even)";
    }
    // Frames within the screen can still fail here: 320 x 102 is 32640 pixels and passes, 320 x
    // 103 is 32960 and does not.
    if (width * height > MAX_FRAME_PIXELS) {
        return "a frame of " + size + " has more than " + std::to_string(MAX_FRAME_PIXELS) +
               " pixels, which the game's 16-bit frame size cannot hold";
    }
    if (frameCount < 1) return "a sheet needs at least one frame";
    // Frame headers count too: a 64 x 64 frame takes 4100 bytes, so 15 of them fit (61500) and 16
    // do not (65600).
    if (static_cast<long>(frameCount) * frameBytes(width, height) > MAX_DATA_BYTES) {
        return std::to_string(frameCount) + " frames of " + size + " need more than " +
               std::to_string(MAX_DATA_BYTES) + " bytes, which the 16-bit length word cannot hold";
    }
    return "";
}

// The picture must have passed sheetSizeFault and each frame must hold width x height indices: the
// length word is worked out from the dimensions, not from the bytes appended.
std::vector<uint8_t> encodeSheet(const SheetPicture& picture) {
    const int frameLength = frameBytes(picture.width, picture.height);
    std::vector<uint8_t> out;
    out.reserve(SPRITE_FILE_HEADER + picture.frames.size() * frameLength);
    out.push_back(MEMORY_IMAGE_MARKER);
    putWord(out, SAVED_FROM_SEGMENT);
    putWord(out, 0);
    putWord(out, static_cast<int>(picture.frames.size()) * frameLength);
    for (const auto& frame : picture.frames) {
        putWord(out, picture.width * 8);
        putWord(out, picture.height);
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

// picture is changed only after both checks have passed, so on failure it keeps what it held.
bool decodeSheet(const std::vector<uint8_t>& bytes, SheetPicture& picture, std::string& error) {
    SpriteSheet sheet;
    if (!decodeSpriteSheet(bytes, sheet, error)) return false;
    error = wellFormedFault(bytes, sheet);
    if (!error.empty()) return false;
    picture.width = sheet.words[0] / 8;
    picture.height = sheet.words[1];
    picture.frames.clear();
    const size_t pixels = static_cast<size_t>(picture.width) * picture.height;
    const size_t frameLength = static_cast<size_t>(sheet.frameSize) * 2;
    // frameSize counts words, so it is doubled to step through bytes. Each frame's 4 header bytes
    // are skipped and the pixels taken as they stand, one index per byte.
    for (size_t start = 0; start < sheet.words.size() * 2; start += frameLength) {
        const uint8_t* first =
            bytes.data() + SPRITE_FILE_HEADER + start + size_t{2} * FRAME_HEADER_WORDS;
        picture.frames.emplace_back(first, first + pixels);
    }
    return true;
}

bool readFileBytes(const std::filesystem::path& file, std::vector<uint8_t>& bytes,
                   std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot open it: " + std::string(std::strerror(errno));
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        error = "cannot read it";
        return false;
    }
    return true;
}

bool writeFileBytes(const std::filesystem::path& file, const std::vector<uint8_t>& bytes,
                    std::string& error) {
    // The suffix goes onto the full path, which keeps the temporary in the same folder, where a
    // rename can replace the file in one step.
    std::filesystem::path temporary = file;
    temporary += ".partial";
    {
        // The inner block closes the stream before the rename below.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) {
            error = "cannot create it: " + std::string(std::strerror(errno));
            return false;
        }
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        // Pushes out buffered bytes now, so that a full disk shows in the test below; an error in
        // the destructor would go unnoticed.
        out.flush();
        if (!out) {
            error = "cannot write it";
            std::filesystem::remove(temporary);
            return false;
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, file, ec);
    if (ec) {
        error = "cannot replace it: " + ec.message();
        // The message has been taken by now, so ec can be reused; this overload keeps a failed
        // clean-up from throwing.
        std::filesystem::remove(temporary, ec);
        return false;
    }
    return true;
}
