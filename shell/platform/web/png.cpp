// Screenshots in the page, which is built without libpng: the same 8-bit palette PNG as the
// desktop's, its picture stored uncompressed (a deflate stream of stored blocks), which any PNG
// reader takes and which the page's script reads back without an inflater.
#include "shell/platform/host/png.h"

#include <zlib.h>

#include <algorithm>
#include <string_view>
#include <vector>

namespace {

uint8_t eightBit(uint8_t level) {
    return static_cast<uint8_t>((level << 2) | (level >> 4));
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t>& out, std::string_view type, const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const size_t typeAt = out.size();
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, out.data() + typeAt, static_cast<uInt>(out.size() - typeAt));
    putBigEndian(out, static_cast<uint32_t>(crc));
}

// A zlib stream of stored blocks, each at most 65535 bytes.
std::vector<uint8_t> storedZlib(const std::vector<uint8_t>& raw) {
    std::vector<uint8_t> out{0x78, 0x01};
    size_t done = 0;
    do {
        const size_t length = std::min<size_t>(raw.size() - done, 65535);
        const bool last = done + length == raw.size();
        out.push_back(last ? 1 : 0);
        out.push_back(static_cast<uint8_t>(length));
        out.push_back(static_cast<uint8_t>(length >> 8));
        out.push_back(static_cast<uint8_t>(~length));
        out.push_back(static_cast<uint8_t>(~length >> 8));
        out.insert(out.end(), raw.begin() + static_cast<std::ptrdiff_t>(done),
                   raw.begin() + static_cast<std::ptrdiff_t>(done + length));
        done += length;
    } while (done < raw.size());
    putBigEndian(out, static_cast<uint32_t>(adler32(1, raw.data(), static_cast<uInt>(raw.size()))));
    return out;
}

}  // namespace

bool encodeIndexedPng(const FrameBuffer& screen, const Palette& palette, std::string& bytes,
                      std::string&) {
    std::vector<uint8_t> out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBigEndian(header, SCREEN_WIDTH);
    putBigEndian(header, SCREEN_HEIGHT);
    header.insert(header.end(), {8, 3, 0, 0, 0});  // 8 bits, palette colour, no interlace
    putChunk(out, "IHDR", header);
    std::vector<uint8_t> colours;
    for (const PaletteColour& c : palette) {
        colours.insert(colours.end(), {eightBit(c.red), eightBit(c.green), eightBit(c.blue)});
    }
    putChunk(out, "PLTE", colours);
    std::vector<uint8_t> rows;
    rows.reserve(static_cast<size_t>(SCREEN_HEIGHT) * (SCREEN_WIDTH + 1));
    for (int y = 0; y < SCREEN_HEIGHT; ++y) {
        rows.push_back(0);  // no filter
        rows.insert(rows.end(), screen.begin() + y * SCREEN_WIDTH,
                    screen.begin() + (y + 1) * SCREEN_WIDTH);
    }
    putChunk(out, "IDAT", storedZlib(rows));
    putChunk(out, "IEND", {});
    bytes.assign(out.begin(), out.end());
    return true;
}
