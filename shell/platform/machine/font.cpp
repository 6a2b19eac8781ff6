/*
 * Supplies the 8x8 glyphs for character codes 0 to 127, either from a lettering sheet turned into
 * bits while the program is built or from the bytes of a font file. The parsers check a file's
 * header and length before they copy a glyph, and they hand the result to the caller without
 * putting it in use. Only setRomFont changes the one shared font that romFont and romGlyph read,
 * which starts as a copy of the built-in one.
 */
#include "shell/platform/machine/font.h"

#include <cstddef>
#include <string_view>

namespace {

// The lettering drawn for this game, as a sheet: 16 bands of 8 glyphs side by side, each glyph 7
// columns ('#' lit, '.' clear) and 8 rows, one blank between glyphs. The text routine shows glyph
// bits 7..1 and never bit 0, so the 7 columns become bits 7..1 and bit 0 stays clear everywhere.
// Capitals and digits stand on row 6 with row 7 free for descenders. Upright strokes are two
// pixels wide because the lettering changes colour on every row: a one-pixel stem would be a
// column of seven different shades.
constexpr int SHEET_BANDS = 16;
constexpr int GLYPHS_PER_BAND = 8;
constexpr int GLYPH_ROWS = 8;
constexpr int GLYPH_COLUMNS = 7;
// Eight glyphs of 7 columns with seven blanks between them make 8 * 8 - 1 = 63 characters; no
// blank follows the last glyph.
constexpr size_t BAND_ROW_LENGTH = GLYPHS_PER_BAND * (GLYPH_COLUMNS + 1) - 1;

// The position in the sheet is the character code: code c is glyph c % 8 of band c / 8. 'A', code
// 65, is therefore the second glyph of band 8, in strings 64 to 71. Adding or dropping a single
// string would shift every row after it, so a band has to keep its eight strings together and in
// order.
constexpr std::string_view GLYPH_SHEET[SHEET_BANDS * GLYPH_ROWS] = {
    //  00      01      02      03      04      05      06      07
    "....... .#####. .#####. .##.##. ...#... ....... ....... .......",
    "....... #.....# ####### ####### ..###.. ....... ....... .......",
    "....... #.#.#.# ##.#.## ####### .#####. ....... ....... ..###..",
    "....... #.....# ####### ####### ####### ....... ....... .#####.",
    "....... ##...## #.###.# .#####. .#####. ....... ....... .#####.",
    "....... #.###.# ##...## ..###.. ..###.. ....... ....... ..###..",
    "....... .#####. .#####. ...#... ...#... ....... ....... .......",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  08      09      0a      0b      0c      0d      0e      0f
    "....... ....... ....... ....... ....... ....... ....... ...#...",
    "....... ....... ....... ....... ....... ....... ....... ...#...",
    "....... ....... ....... ....... ....... ....... ....... #######",
    "....... ....... ....... ....... ....... ....... ....... .#####.",
    "....... ....... ....... ....... ....... ....... ....... ..###..",
    "....... ....... ....... ....... ....... ....... ....... .##.##.",
    "....... ....... ....... ....... ....... ....... ....... ##...##",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  10      11      12      13      14      15      16      17
    "##..... .....## ....... ....... ....... ....... ....... .......",
    "####... ...#### ....... ....... ....... ....... ....... .......",
    "######. .###### ....... ....... ....... ....... ....... .......",
    "####### ####### ....... ....... ....... ....... ....... .......",
    "######. .###### ....... ....... ....... ....... ....... .......",
    "####... ...#### ....... ....... ....... ....... ....... .......",
    "##..... .....## ....... ....... ....... ....... ....... .......",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  18      19      1a      1b      1c      1d      1e      1f
    "...#... ..###.. ...#... ...#... ....... ....... ....... .......",
    "..###.. ..###.. ...##.. ..##... ....... ....... ...#... #######",
    ".#####. ..###.. ####### ####### ....... ....... ..###.. #######",
    "####### ####### ####### ####### ....... ....... .#####. .#####.",
    "..###.. .#####. ####### ####### ....... ....... ####### ..###..",
    "..###.. ..###.. ...##.. ..##... ....... ....... ####### ...#...",
    "..###.. ...#... ...#... ...#... ....... ....... ....... .......",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  sp      !       "       #       $       %       &       '
    "....... ..##... .##.##. .##.##. ..##... ##...## .###... ..##...",
    "....... ..##... .##.##. .##.##. .###### ##..##. ##.##.. ..##...",
    "....... ..##... .#..#.. ####### ##..... ...##.. ##.##.. .##....",
    "....... ..##... ....... .##.##. .#####. ..##... .###.## .......",
    "....... ..##... ....... ####### .....## .##.... ##.###. .......",
    "....... ....... ....... .##.##. ######. ##..##. ##..##. .......",
    "....... ..##... ....... .##.##. ..##... #...##. .###.## .......",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  (       )       *       +       ,       -       .       /
    "...##.. .##.... ....... ....... ....... ....... ....... .....##",
    "..##... ..##... .##.##. ..##... ....... ....... ....... ....##.",
    ".##.... ...##.. ..###.. ..##... ....... ....... ....... ...##..",
    ".##.... ...##.. ####### ######. ....... ######. ....... ..##...",
    ".##.... ...##.. ..###.. ..##... ....... ....... ....... .##....",
    "..##... ..##... .##.##. ..##... ..##... ....... ..##... ##.....",
    "...##.. .##.... ....... ....... ..##... ....... ..##... #......",
    "....... ....... ....... ....... .##.... ....... ....... .......",
    //  0       1       2       3       4       5       6       7
    ".#####. ..##... .#####. .#####. ...###. ####### ..####. #######",
    "##...## .###... ##...## ##...## ..####. ##..... .##.... .....##",
    "##..### ####... .....## .....## .##.##. ######. ##..... ....##.",
    "##.#.## ..##... ...###. ..####. ##..##. .....## ######. ...##..",
    "###..## ..##... .###... .....## ####### .....## ##...## ..##...",
    "##...## ..##... ##..... ##...## ....##. ##...## ##...## ..##...",
    ".#####. ######. ####### .#####. ....##. .#####. .#####. ..##...",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  8       9       :       ;       <       =       >       ?
    ".#####. .#####. ....... ....... ....##. ....... .##.... .#####.",
    "##...## ##...## ..##... ..##... ...##.. ....... ..##... ##...##",
    "##...## ##...## ..##... ..##... ..##... ######. ...##.. .....##",
    ".#####. .###### ....... ....... .##.... ....... ....##. ...###.",
    "##...## .....## ..##... ..##... ..##... ######. ...##.. ..##...",
    "##...## ....##. ..##... ..##... ...##.. ....... ..##... .......",
    ".#####. .####.. ....... .##.... ....##. ....... .##.... ..##...",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  @       A       B       C       D       E       F       G
    ".#####. ..###.. ######. .#####. #####.. ####### ####### .#####.",
    "##...## .##.##. ##...## ##...## ##..##. ##..... ##..... ##...##",
    "##.#### ##...## ##...## ##..... ##...## ##..... ##..... ##.....",
    "##.#.## ##...## ######. ##..... ##...## ######. ######. ##.####",
    "##.#### ####### ##...## ##..... ##...## ##..... ##..... ##...##",
    "##..... ##...## ##...## ##...## ##..##. ##..... ##..... ##...##",
    ".#####. ##...## ######. .#####. #####.. ####### ##..... .#####.",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  H       I       J       K       L       M       N       O
    "##...## .####.. ...#### ##...## ##..... ##...## ##...## .#####.",
    "##...## ..##... ....##. ##..##. ##..... ###.### ###..## ##...##",
    "##...## ..##... ....##. ##.##.. ##..... ####### ####.## ##...##",
    "####### ..##... ....##. ####... ##..... ##.#.## ##.#### ##...##",
    "##...## ..##... ##..##. ##.##.. ##..... ##...## ##..### ##...##",
    "##...## ..##... ##..##. ##..##. ##..... ##...## ##...## ##...##",
    "##...## .####.. .####.. ##...## ####### ##...## ##...## .#####.",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  P       Q       R       S       T       U       V       W
    "######. .#####. ######. .#####. ####### ##...## ##...## ##...##",
    "##...## ##...## ##...## ##...## ..##... ##...## ##...## ##...##",
    "##...## ##...## ##...## ##..... ..##... ##...## ##...## ##...##",
    "######. ##...## ######. .#####. ..##... ##...## ##...## ##.#.##",
    "##..... ##.#.## ##.##.. .....## ..##... ##...## .##.##. #######",
    "##..... ##..##. ##..##. ##...## ..##... ##...## ..###.. ###.###",
    "##..... .###.## ##...## .#####. ..##... .#####. ...#... ##...##",
    "....... ....... ....... ....... ....... ....... ....... .......",
    //  X       Y       Z       [       \       ]       ^       _
    "##...## ##...## ####### .####.. ##..... .####.. ..##... .......",
    "##...## ##...## .....## .##.... .##.... ...##.. .####.. .......",
    ".##.##. .##.##. ....##. .##.... ..##... ...##.. ##..##. .......",
    "..###.. ..###.. ...##.. .##.... ...##.. ...##.. ....... .......",
    ".##.##. ..##... ..##... .##.... ....##. ...##.. ....... .......",
    "##...## ..##... .##.... .##.... .....## ...##.. ....... .......",
    "##...## ..##... ####### .####.. ......# .####.. ....... .......",
    "....... ....... ....... ....... ....... ....... ....... #######",
    //  `       a       b       c       d       e       f       g
    ".##.... ....... ##..... ....... .....## ....... ..####. .......",
    "..##... ....... ##..... ....... .....## ....... .##.... .......",
    "...#... .#####. ######. .#####. .###### .#####. #####.. .######",
    "....... .....## ##...## ##...## ##...## ##...## .##.... ##...##",
    "....... .###### ##...## ##..... ##...## ####### .##.... ##...##",
    "....... ##...## ##...## ##...## ##...## ##..... .##.... .######",
    "....... .###### ######. .#####. .###### .#####. .##.... .....##",
    "....... ....... ....... ....... ....... ....... ....... .#####.",
    //  h       i       j       k       l       m       n       o
    "##..... ..##... ....##. ##..... .###... ....... ....... .......",
    "##..... ....... ....... ##..... ..##... ....... ....... .......",
    "######. .###... ...###. ##..##. ..##... ###.##. ######. .#####.",
    "##...## ..##... ....##. ##.##.. ..##... ####### ##...## ##...##",
    "##...## ..##... ....##. ####... ..##... ##.#.## ##...## ##...##",
    "##...## ..##... ....##. ##.##.. ..##... ##.#.## ##...## ##...##",
    "##...## .####.. ##..##. ##..##. ...###. ##...## ##...## .#####.",
    "....... ....... .####.. ....... ....... ....... ....... .......",
    //  p       q       r       s       t       u       v       w
    "....... ....... ....... ....... .##.... ....... ....... .......",
    "....... ....... ....... ....... .##.... ....... ....... .......",
    "######. .###### ##.###. .###### #####.. ##...## ##...## ##...##",
    "##...## ##...## ###..## ##..... .##.... ##...## ##...## ##...##",
    "##...## ##...## ##..... .#####. .##.... ##...## ##...## ##.#.##",
    "######. .###### ##..... .....## .##..## ##...## .##.##. #######",
    "##..... .....## ##..... ######. ..###.. .###### ..###.. .##.##.",
    "##..... .....## ....... ....... ....... ....... ....... .......",
    //  x       y       z       {       |       }       ~       7f
    "....... ....... ....... ...###. ..##... .###... ....... #.#.#.#",
    "....... ....... ....... ..##... ..##... ...##.. ....... .#.#.#.",
    "##...## ##...## ####### ..##... ..##... ...##.. .###.## #.#.#.#",
    ".##.##. ##...## ....##. .##.... ..##... ....##. ##.###. .#.#.#.",
    "..###.. ##...## ..###.. ..##... ..##... ...##.. ....... #.#.#.#",
    ".##.##. .###### .##.... ..##... ..##... ...##.. ....... .#.#.#.",
    "##...## .....## ####### ...###. ..##... .###... ....... #.#.#.#",
    "....... .#####. ....... ....... ....... ....... ....... .#.#.#.",
};

// A malformed sheet stops the build: a throw cannot be evaluated in a constant expression.
constexpr uint8_t glyphRowBits(std::string_view picture) {
    // The leftmost column goes to the highest bit, which is the order printText tests them in. The
    // picture ".#####." lights columns 1 to 5 and gives 0x40 + 0x20 + 0x10 + 0x08 + 0x04 = 0x7C.
    uint8_t bits = 0;
    for (int column = 0; column < GLYPH_COLUMNS; ++column) {
        if (picture[column] == '#') {
            bits = static_cast<uint8_t>(bits | (0x80 >> column));
        } else if (picture[column] != '.') {
            throw "glyph sheet: only '#' and '.' draw a glyph";
        }
    }
    return bits;
}

// Cuts each string of the sheet into eight pieces and gives each piece to a different glyph, so a
// glyph is complete only once all eight rows of its band have been read.
constexpr RomFont fontFromSheet() {
    RomFont font{};
    for (int band = 0; band < SHEET_BANDS; ++band) {
        for (int row = 0; row < GLYPH_ROWS; ++row) {
            std::string_view line = GLYPH_SHEET[band * GLYPH_ROWS + row];
            // Checked before the string is indexed, so that the positions worked out below all lie
            // inside it. A missing or extra character would also shift every glyph to its right.
            if (line.size() != BAND_ROW_LENGTH) throw "glyph sheet: a band row has the wrong width";
            for (int g = 0; g < GLYPHS_PER_BAND; ++g) {
                // Glyphs start 8 characters apart, one more than their width: glyph 2 takes
                // characters 16 to 22, and character 15 must be the blank before it. The first
                // glyph has no blank in front, hence the test for g > 0.
                size_t start = static_cast<size_t>(g * (GLYPH_COLUMNS + 1));
                if (g > 0 && line[start - 1] != ' ')
                    throw "glyph sheet: glyphs need a blank between";
                font.glyphs[band * GLYPHS_PER_BAND + g][row] =
                    glyphRowBits(line.substr(start, GLYPH_COLUMNS));
            }
        }
    }
    return font;
}

// Being constexpr is what forces the sheet to be evaluated during the build, where the throws
// above become errors. It also means the font is ready before any code runs.
constexpr RomFont DRAWN_FONT = fontFromSheet();

// ---- font files -----------------------------------------------------------------------------

constexpr size_t RAW_FONT_BYTES = size_t{128} * 8;
// One byte for each of the 8 rows, a bit for each pixel. Every accepted file format has to come
// down to this layout, since takeGlyphs copies the bytes unchanged.
constexpr size_t GLYPH_BYTES = 8;
constexpr uint8_t PSF1_MAGIC[] = {0x36, 0x04};
constexpr size_t PSF1_HEADER_BYTES = 4;
constexpr uint8_t PSF1_MODE_512 = 0x01;
// A mode byte with a bit outside this mask is refused. Of the three known bits only the one for
// 512 glyphs changes how the file is read here; the Unicode data the others announce comes after
// the glyphs and is ignored.
constexpr uint8_t PSF1_KNOWN_MODE_BITS = 0x07;  // 512 glyphs, Unicode table, Unicode sequences
constexpr uint8_t PSF2_MAGIC[] = {0x72, 0xb5, 0x4a, 0x86};
constexpr size_t PSF2_HEADER_BYTES = 32;

// The length of the magic number is taken from the array itself, so the 2-byte and the 4-byte one
// share this code. A file shorter than the magic number, an empty one included, does not match and
// is not read past its end.
template <size_t N>
bool startsWith(const std::vector<uint8_t>& bytes, const uint8_t (&magic)[N]) {
    if (bytes.size() < N) return false;
    for (size_t i = 0; i < N; ++i) {
        if (bytes[i] != magic[i]) return false;
    }
    return true;
}

// The caller has made sure that offset + 4 lies inside the file.
uint32_t littleEndian32(const std::vector<uint8_t>& bytes, size_t offset) {
    // Each byte is widened before it is shifted, because a plain uint8_t would become a signed
    // int, which a high byte of 0x80 or more would overflow at the shift by 24. The bytes 20 01 00
    // 00 (hexadecimal) give 0x120, which is 288.
    return static_cast<uint32_t>(bytes[offset]) | static_cast<uint32_t>(bytes[offset + 1]) << 8 |
           static_cast<uint32_t>(bytes[offset + 2]) << 16 |
           static_cast<uint32_t>(bytes[offset + 3]) << 24;
}

// Glyphs 0..127 of the count 8-byte glyphs at offset; the rest of the font stays blank. The caller
// has made sure that all count glyphs lie inside the file.
RomFont takeGlyphs(const std::vector<uint8_t>& bytes, size_t offset, uint64_t count) {
    RomFont font{};
    // A larger font is cut to the codes the machine can show, and a smaller one copies only what
    // it has: with 100 glyphs, codes 100 to 127 keep the zeros of the fresh font and draw as empty
    // cells.
    uint64_t taken = count < font.glyphs.size() ? count : font.glyphs.size();
    for (size_t code = 0; code < taken; ++code) {
        for (size_t row = 0; row < GLYPH_BYTES; ++row) {
            font.glyphs[code][row] = bytes[offset + code * GLYPH_BYTES + row];
        }
    }
    return font;
}

// The count 8-byte glyphs after the header must all be in the file.
bool glyphsPresent(const char* kind, uint64_t count, uint64_t held, std::string& error) {
    // The product needs 64 bits, as the count comes straight from the file. In 32 bits a count of
    // 0x20000000 times 8 would wrap to 0 and any file would seem long enough; here the largest
    // 32-bit count stays below 2^35.
    uint64_t needed = count * GLYPH_BYTES;
    // More bytes than needed are accepted, because a PSF file may carry a Unicode table after its
    // glyphs.
    if (held >= needed) return true;
    error = std::string(kind) + " font of " + std::to_string(count) +
            " glyphs truncated: " + std::to_string(needed) +
            " bytes of glyphs needed after the header, the file has " + std::to_string(held);
    return false;
}

bool parsePsf1(const std::vector<uint8_t>& bytes, RomFont& font, std::string& error) {
    // The magic number vouches for two bytes only, and the mode and the height are the third and
    // fourth.
    if (bytes.size() < PSF1_HEADER_BYTES) {
        error =
            "PSF1 header cut short: 4 bytes needed, the file has " + std::to_string(bytes.size());
        return false;
    }
    uint8_t mode = bytes[2];
    uint8_t glyphHeight = bytes[3];
    if ((mode & ~PSF1_KNOWN_MODE_BITS) != 0) {
        error = "PSF1 mode byte " + std::to_string(mode) + " has unknown bits";
        return false;
    }
    // A PSF1 header states no width, since its glyphs are always 8 pixels wide, so the height
    // alone decides whether they fit.
    if (glyphHeight != GLYPH_BYTES) {
        error = "PSF1 glyphs are 8x" + std::to_string(glyphHeight) + ", only 8x8 glyphs fit";
        return false;
    }
    // The header gives no count beyond this one bit. With 256 glyphs the file must hold 4 + 2048
    // bytes, with 512 glyphs 4 + 4096, although only the first 128 glyphs are kept.
    uint64_t count = (mode & PSF1_MODE_512) != 0 ? 512 : 256;
    if (!glyphsPresent("PSF1", count, bytes.size() - PSF1_HEADER_BYTES, error)) return false;
    font = takeGlyphs(bytes, PSF1_HEADER_BYTES, count);
    return true;
}

// Goes through the header field by field and stops at the first one that does not fit, with a
// message that names it. The font is assigned only after the last check, so a refused file leaves
// the caller's font as it was.
bool parsePsf2(const std::vector<uint8_t>& bytes, RomFont& font, std::string& error) {
    // All the fields read below end at byte 32, so this check is what littleEndian32 relies on.
    if (bytes.size() < PSF2_HEADER_BYTES) {
        error =
            "PSF2 header cut short: 32 bytes needed, the file has " + std::to_string(bytes.size());
        return false;
    }
    // Offset 12, skipped here, holds the flags. They only tell whether a Unicode table follows the
    // glyphs, which makes no difference to reading them.
    uint32_t version = littleEndian32(bytes, 4);
    uint32_t headerSize = littleEndian32(bytes, 8);
    uint32_t count = littleEndian32(bytes, 16);
    uint32_t glyphSize = littleEndian32(bytes, 20);
    uint32_t height = littleEndian32(bytes, 24);
    uint32_t width = littleEndian32(bytes, 28);
    if (version != 0) {
        error = "PSF2 version " + std::to_string(version) + " is unknown, only version 0 exists";
        return false;
    }
    // The glyphs start where the header says it ends. The lower limit keeps them from overlapping
    // the fields just read, and the upper one keeps the subtraction bytes.size() - headerSize
    // further down from wrapping round to a huge number.
    if (headerSize < PSF2_HEADER_BYTES || headerSize > bytes.size()) {
        error = "PSF2 header size " + std::to_string(headerSize) +
                (headerSize < PSF2_HEADER_BYTES ? " is smaller than the 32-byte header"
                                                : " lies beyond the end of the file (" +
                                                      std::to_string(bytes.size()) + " bytes)");
        return false;
    }
    if (width != 8 || height != 8) {
        error = "PSF2 glyphs are " + std::to_string(width) + "x" + std::to_string(height) +
                ", only 8x8 glyphs fit";
        return false;
    }
    // Checked apart from width and height because the file states it separately, while takeGlyphs
    // steps 8 bytes from glyph to glyph whatever the file says.
    if (glyphSize != GLYPH_BYTES) {
        error = "PSF2 glyph size " + std::to_string(glyphSize) +
                " bytes does not match 8x8 glyphs of 8 bytes";
        return false;
    }
    // A count of zero needs zero bytes, so it would pass glyphsPresent and produce a font of
    // nothing but empty cells.
    if (count == 0) {
        error = "PSF2 font holds no glyphs";
        return false;
    }
    if (!glyphsPresent("PSF2", count, bytes.size() - headerSize, error)) return false;
    // Copying starts at the stated header size, not at 32, so a file with a longer header is read
    // correctly too.
    font = takeGlyphs(bytes, headerSize, count);
    return true;
}

// The shapes in the PC's ROM. The machine's own, but outside its snapshots: set as the run
// starts, no frame changes them.
RomFont fontInUse = DRAWN_FONT;

}  // namespace

// Unaffected by setRomFont, so passing this font to setRomFont brings the built-in lettering back.
const RomFont& builtinFont() {
    return DRAWN_FONT;
}

// The reference is to the shared font itself: after a later setRomFont it shows the new shapes. A
// caller that wants to keep the old ones has to copy them.
const RomFont& romFont() {
    return fontInUse;
}

// Copies the whole font, so the caller's object need not outlive the call. Text already on the
// screen keeps its old shapes, since printText has turned it into pixels.
void setRomFont(const RomFont& font) {
    fontInUse = font;
}

// The mask keeps the index within the 128 glyphs for any code: 0xC1 gives the glyph of 0x41, and
// 128 that of 0.
const std::array<uint8_t, 8>& romGlyph(int code) {
    return fontInUse.glyphs[code & 127];
}

// A file that starts with a PSF magic number is read as that PSF version, except that a PSF1
// cannot be 1024 bytes long, so a raw font whose first glyph happens to begin with the PSF1 magic
// is still read as raw.
bool parseFontFile(const std::vector<uint8_t>& bytes, RomFont& font, std::string& error) {
    // On success only font is written, on failure only error. The longer magic number has no
    // exception for length, so a file of 1024 bytes that begins with it is still read as PSF2.
    if (startsWith(bytes, PSF2_MAGIC)) return parsePsf2(bytes, font, error);
    if (startsWith(bytes, PSF1_MAGIC) && bytes.size() != RAW_FONT_BYTES) {
        return parsePsf1(bytes, font, error);
    }
    // A raw font has no header to check, so its exact length is the only sign of it. The glyphs
    // start at byte 0, and 1024 / 8 gives the count of 128.
    if (bytes.size() == RAW_FONT_BYTES) {
        font = takeGlyphs(bytes, 0, RAW_FONT_BYTES / GLYPH_BYTES);
        return true;
    }
    error = "not a font: " + std::to_string(bytes.size()) +
            " bytes without a PSF header, and a raw font is exactly 1024 bytes (128 glyphs of 8 "
            "rows)";
    return false;
}
