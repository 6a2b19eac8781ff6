// The sheet tools: sources to sheets and back, sheets checked as they are read, PNG pictures in
// and out in the game palette.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "graphics/palette.h"
#include "support/test_data.h"
#include "tools/asset_source.h"
#include "tools/contact_sheet.h"
#include "tools/png_files.h"
#include "tools/png_import.h"

namespace {

constexpr const char* TWO_FRAMES = R"(# a blinking eye
output Eye.Spr
size 4 2
frames 2
legend
. 0
k 2
w 30
end
frame
.kk.
kwwk
# half closed
frame
.kk.
kkkk
)";

// Gives the expected colour of pixel x, y in frame f from a second, handwritten copy of the rows
// in TWO_FRAMES, so the expected bytes do not depend on the parser under test. There is no range
// check: f and y must be 0 or 1 and x 0 to 3. A change to the picture must be made in both places.
uint8_t eyePixel(int f, int x, int y) {
    static const char* rows[2][2] = {{".kk.", "kwwk"}, {".kk.", "kkkk"}};
    const char c = rows[f][y][x];
    return c == '.' ? 0 : c == 'k' ? 2 : 30;
}

// Parses text that is expected to be good. The check is EXPECT because gtest's ASSERT macros
// return without a value and cannot be used in a function that returns one; after a failure the
// test goes on with whatever the parser left in source.
AssetSource parsed(std::string_view text) {
    AssetSource source;
    std::string error;
    EXPECT_TRUE(parseAssetSource(text, "eye.txt", source, error)) << error;
    return source;
}

TEST(AssetSource, CompilesToTheSheetFileTheGameLoads) {
    const AssetSource source = parsed(TWO_FRAMES);
    EXPECT_EQ(source.outputName, "Eye.Spr");
    // The text after the # is kept with its leading space. The later "# half closed", which stands
    // between two frames, is accepted but must not appear in the list.
    EXPECT_EQ(source.comments, std::vector<std::string>{" a blinking eye"});
    EXPECT_EQ(encodeSheet(source.picture), makeSheetBytes(4, 2, 2, eyePixel));
}

TEST(AssetSource, CrLfLinesAndBlankLinesBetweenSectionsAreAccepted) {
    std::string text;
    // Puts a carriage return before each newline, so every line ends in CR LF, as in a file saved
    // on DOS or Windows.
    for (char c : std::string(TWO_FRAMES)) {
        if (c == '\n') text += "\r";
        text += c;
    }
    // An empty CR LF line between "frames 2" and "legend"; it must be skipped just as a bare empty
    // line would be.
    text.insert(text.find("legend"), "\r\n");
    EXPECT_EQ(encodeSheet(parsed(text).picture), makeSheetBytes(4, 2, 2, eyePixel));
}

// One way to spoil TWO_FRAMES: the first occurrence of from is replaced by to, and message is a
// part of the error the parser must then give.
struct BadSource {
    const char* what;
    const char* from;  // replaced in TWO_FRAMES
    const char* to;
    const char* message;  // expected in the error, after the file and line
};

class RejectsSource : public testing::TestWithParam<BadSource> {};

TEST_P(RejectsSource, NamingTheFileAndLine) {
    std::string text = TWO_FRAMES;
    const BadSource& bad = GetParam();
    // If from does not occur in the text, find gives npos and replace throws std::out_of_range, so
    // a case that has gone stale fails instead of testing the unspoiled source.
    text.replace(text.find(bad.from), std::string_view(bad.from).size(), bad.to);
    AssetSource source;
    std::string error;
    ASSERT_FALSE(parseAssetSource(text, "eye.txt", source, error));
    EXPECT_NE(error.find(bad.message), std::string::npos) << error;
    // rfind with start position 0 can match only at the very beginning, so this checks that the
    // error starts with the file name.
    EXPECT_EQ(error.rfind("eye.txt:", 0), 0u) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RejectsSource,
    testing::Values(
        BadSource{"row too short", "kwwk", "kww", "eye.txt:12: row 1 of frame 0 is 3 characters"},
        BadSource{"unknown symbol", "kwwk", "kwxk", "eye.txt:12: 'x' in column 2 is not in"},
        BadSource{"short frame", "kwwk\n", "", "eye.txt:10: frame 0 has 1 rows"},
        BadSource{"missing frame", "# half closed\nframe\n.kk.\nkkkk\n", "",
                  "ends after 1 frames; \"frames\" says 2"},
        BadSource{"extra frame", "frames 2", "frames 1", "eye.txt:14: more frames than the 1"},
        BadSource{"odd pixel count", "size 4 2", "size 3 3",
                  "eye.txt:3: a frame of 3 x 3 has an odd"},
        BadSource{"too large", "size 4 2", "size 400 2", "larger than the screen"},
        BadSource{"colour range", "w 30", "w 256",
                  "eye.txt:8: the colour of 'w' must be a palette"},
        BadSource{"duplicate symbol", "w 30", "k 30", "eye.txt:8: 'k' is in the legend twice"},
        BadSource{"hash starts a comment", "w 30", "# 30", "eye.txt:12: 'w' in column 1 is not in"},
        BadSource{"frame inside the legend", "\nend\n", "\n",
                  "eye.txt:9: a legend line is one character"},
        BadSource{"unclosed legend", "\nend\nframe\n.kk.\nkwwk\n# half closed\nframe\n.kk.\nkkkk\n",
                  "\n", "eye.txt:5: the legend opened here has no \"end\" line"},
        BadSource{"no output", "output Eye.Spr\n", "", "a frame before \"output\""},
        BadSource{"not a sheet name", "Eye.Spr", "Eye.png", "expected \"output NAME.SPR\""},
        BadSource{"path in name", "Eye.Spr", "../Eye.Spr", "a plain file name"},
        BadSource{"unknown keyword", "frames 2", "frames 2\ncolours 3",
                  "\"colours 3\" is not a line"},
        BadSource{"frame before legend", "legend", "frame\nlegend", "a frame before the legend"},
        BadSource{"second size", "frames 2", "frames 2\nsize 2 2", "a second \"size\" line"}),
    [](const testing::TestParamInfo<BadSource>& info) {
        // gtest allows only letters, digits and underscores in the name of a parameterised test,
        // and the names must differ, so what has to be unique and free of other punctuation.
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// The picture is changed so that two of its colours, 30 and 200, have no symbol in the legend. The
// formatter has to invent symbols for both that clash neither with each other nor with '.' and
// 'k', or the second parse would fail or give other pixels.
TEST(AssetSource, FormatsSoThatParsingGivesTheSamePicture) {
    AssetSource source = parsed(TWO_FRAMES);
    source.legend.erase(source.legend.begin() + 2);  // w must get a symbol of its own
    source.picture.frames[1][0] = 200;               // a colour the legend lacks
    std::string error;
    const std::string text = formatAssetSource(source, error);
    ASSERT_NE(text, "") << error;
    const AssetSource again = parsed(text);
    EXPECT_EQ(again.outputName, source.outputName);
    EXPECT_EQ(again.comments, source.comments);
    EXPECT_EQ(again.picture.frames, source.picture.frames);
    EXPECT_EQ(again.picture.width, 4);
    EXPECT_EQ(again.legend[0].symbol, '.');  // the old symbols stay
    EXPECT_EQ(again.legend[1].symbol, 'k');
}

// One way to spoil a good sheet: damage edits the bytes in place, and message is a part of the
// error decodeSheet must then give.
struct DamagedSheet {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    const char* message;
};

class RejectsSheet : public testing::TestWithParam<DamagedSheet> {};

TEST_P(RejectsSheet, SayingWhatIsWrong) {
    // The sound sheet has 7 header bytes, with the marker at 0 and the low byte of the data length
    // at 5, then 3 frames. Each frame takes 12 bytes, a width word, a height word and 4 x 2
    // pixels, so the length is 3 x 12 = 36.
    std::vector<uint8_t> bytes = solidSheetBytes(4, 2, 3, 9);
    GetParam().damage(bytes);
    SheetPicture picture;
    std::string error;
    ASSERT_FALSE(decodeSheet(bytes, picture, error));
    EXPECT_NE(error.find(GetParam().message), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RejectsSheet,
    testing::Values(DamagedSheet{"truncated", [](auto& b) { b.erase(b.end() - 2, b.end()); },
                                 "asks for 36 bytes"},
                    DamagedSheet{"short length word", [](auto& b) { b[5] = 34; },
                                 "says 34 bytes of data"},
                    DamagedSheet{"partial frame",
                                 [](auto& b) {
                                     // The data and the length word are both cut to 34, so they
                                     // agree and the length check passes. What is left to find is
                                     // that 34 is no multiple of the 12 bytes of a frame.
                                     b.erase(b.end() - 2, b.end());
                                     b[5] = 34;
                                 },
                                 "not whole frames of 6 words"},
                    DamagedSheet{"frame of another size", [](auto& b) { b[7 + 12 + 2] = 1; },
                                 "frame 1 is not 4 x 2"},
                    DamagedSheet{"no marker", [](auto& b) { b[0] = 0; }, "marker 0FDh"},
                    DamagedSheet{"zero width", [](auto& b) { b[7] = 0; }, "has no pixels"}),
    [](const testing::TestParamInfo<DamagedSheet>& info) {
        std::string name = info.param.what;
        std::replace(name.begin(), name.end(), ' ', '_');
        return name;
    });

// Compares the whole file again after decoding, so header and size words must survive as well as
// the pixels.
TEST(SheetFile, DecodesWhatItEncodes) {
    const std::vector<uint8_t> bytes = makeSheetBytes(4, 2, 2, eyePixel);
    SheetPicture picture;
    std::string error;
    ASSERT_TRUE(decodeSheet(bytes, picture, error)) << error;
    EXPECT_EQ(picture.width, 4);
    EXPECT_EQ(picture.height, 2);
    EXPECT_EQ(encodeSheet(picture), bytes);
}

// The numbers behind the limits: 5 x 5 is 25 pixels, which do not fill whole words; 200 x 200 is
// 40000, above 32767; 7 frames of 100 x 100 need 7 x 10004 = 70028 bytes, above 65535, although
// one such frame is within the limit.
TEST(SheetFile, SizesTheFileCannotHoldAreRefused) {
    EXPECT_EQ(sheetSizeFault(30, 30, 3), "");
    EXPECT_NE(sheetSizeFault(5, 5, 1), "");      // odd: the last pixel would be lost
    EXPECT_NE(sheetSizeFault(200, 200, 1), "");  // more pixels than a signed frame size
    EXPECT_NE(sheetSizeFault(100, 100, 7), "");  // more bytes than the length word
    EXPECT_NE(sheetSizeFault(30, 30, 0), "");
}

// Owns a new folder for one test and deletes it with its contents when the test ends, also when an
// ASSERT returns early. Paths made with the / operator are of use only while the object lives.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "grall-tools-XXXXXX").string();
        // mkdtemp creates the folder and overwrites the six X characters in place, so it needs a
        // writable buffer, and pattern holds the real name only after the call.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("no temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() { std::filesystem::remove_all(path_); }
    std::filesystem::path operator/(const char* name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

TEST(PngPictures, PaletteStripReadsBackAsTheSameFrames) {
    TemporaryFolder folder;
    SheetPicture picture = parsed(TWO_FRAMES).picture;
    std::string error;
    // The two 4 x 2 frames lie side by side, which makes the picture 8 x 2.
    ASSERT_TRUE(
        writePalettePng(folder / "eye.png", 8, 2, frameStrip(picture), gamePalette(), true, error))
        << error;
    PngImage image;
    ASSERT_TRUE(readPng(folder / "eye.png", image, error)) << error;
    ImportOptions options;
    // Only the width is given; the importer must work out for itself that the 8 x 2 picture holds
    // two frames.
    options.frameWidth = 4;
    SheetPicture back;
    ASSERT_TRUE(importPicture(image, options, back, error)) << error;
    EXPECT_EQ(back.frames, picture.frames);
    // By colour instead: colour 0 is marked transparent in the file, so it stays 0.
    options.byColour = true;
    // back still holds the frames of the first import, so this also checks that an import replaces
    // them and does not add to them.
    ASSERT_TRUE(importPicture(image, options, back, error)) << error;
    EXPECT_EQ(back.frames, picture.frames);
}

TEST(PngPictures, TrueColoursBecomeTheNearestGameColour) {
    TemporaryFolder folder;
    const Palette palette = gamePalette();
    // Palette entries hold levels on the palette's own scale; eightBitLevel converts them to the 0
    // to 255 scale of RgbColour.
    auto rgbOf = [&](int i) {
        return RgbColour{eightBitLevel(palette[i].red), eightBitLevel(palette[i].green),
                         eightBitLevel(palette[i].blue)};
    };
    // Four pixels: colour 152, 152 slightly off, pure black, and the key colour.
    const RgbColour red = rgbOf(152), key{255, 0, 255};
    const std::vector<uint8_t> rgb{red.red, red.green, red.blue, 250,     4,         6,
                                   0,       0,         0,        key.red, key.green, key.blue};
    std::string error;
    ASSERT_TRUE(writeRgbPng(folder / "four.png", 4, 1, rgb, error)) << error;
    PngImage image;
    ASSERT_TRUE(readPng(folder / "four.png", image, error)) << error;
    ImportOptions options;
    options.keyColour = key;
    SheetPicture picture;
    ASSERT_TRUE(importPicture(image, options, picture, error)) << error;
    // Black is a colour, not transparency: it becomes the darkest grey.
    EXPECT_EQ(picture.frames[0], (std::vector<uint8_t>{152, 152, 1, 0}));
}

TEST(PngPictures, EveryDistinctGameColourMapsToItself) {
    const Palette palette = gamePalette();
    // Entry 0 is left out because it stands for transparency. The colours are compared, not the
    // indices, since two entries may hold the same colour.
    for (int i = 1; i < GAME_PALETTE_ENTRIES; ++i) {
        const RgbColour c{eightBitLevel(palette[i].red), eightBitLevel(palette[i].green),
                          eightBitLevel(palette[i].blue)};
        const int found = nearestGameColour(c);
        EXPECT_EQ(palette[found], palette[i]) << "entry " << i;
        EXPECT_LE(found, i) << "entry " << i;  // the lower index of equal colours
    }
}

TEST(PngPictures, FramesAreCutLeftToRightThenDown) {
    PngImage image;
    image.width = 4;
    image.height = 4;
    // Fills the four 2 x 2 quarters with 1 and 2 above, 3 and 4 below: x 3, y 2 gives 1 + 1 + 2 =
    // 4. Each frame then shows by its value which quarter it was cut from.
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x)
            image.indices.push_back(static_cast<uint8_t>(1 + x / 2 + 2 * (y / 2)));
    }
    // 4 x 4 pixels of 4 bytes, all opaque, so no pixel can be taken as transparent.
    image.rgba.assign(64, 255);
    ImportOptions options;
    options.frameWidth = 2;
    options.frameHeight = 2;
    // One fewer than the picture has room for: the quarter filled with 4 must be left out, not
    // refused.
    options.frameCount = 3;
    SheetPicture picture;
    std::string error;
    ASSERT_TRUE(importPicture(image, options, picture, error)) << error;
    ASSERT_EQ(picture.frames.size(), 3u);
    for (int f = 0; f < 3; ++f) EXPECT_EQ(picture.frames[f], std::vector<uint8_t>(4, 1 + f));
    // A width of 4 does not divide by 3, so the importer must refuse the picture and not drop the
    // odd column.
    options.frameWidth = 3;
    EXPECT_FALSE(importPicture(image, options, picture, error));
    EXPECT_NE(error.find("not a whole number of 3 x 2 frames"), std::string::npos) << error;
}

TEST(PngPictures, ADamagedFileIsNamedAsSuch) {
    TemporaryFolder folder;
    std::string error;
    const std::vector<uint8_t> rgb(12, 100);
    ASSERT_TRUE(writeRgbPng(folder / "cut.png", 2, 2, rgb, error)) << error;
    // A PNG starts with an 8-byte signature and a 25-byte header chunk. Cutting at 40 keeps both
    // and loses the pixels, so the file is still known as a PNG but is damaged, unlike the text
    // file below, which fails on the signature.
    std::filesystem::resize_file(folder / "cut.png", 40);
    PngImage image;
    EXPECT_FALSE(readPng(folder / "cut.png", image, error));
    EXPECT_NE(error.find("damaged PNG"), std::string::npos) << error;
    std::vector<uint8_t> text{'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
    ASSERT_TRUE(writeFileBytes(folder / "text.png", text, error));
    EXPECT_FALSE(readPng(folder / "text.png", image, error));
    EXPECT_EQ(error, "it is not a PNG file");
}

TEST(ContactSheet, DrawsFramesEnlargedInTheGamePalette) {
    ContactEntry entry{"EYE.SPR", parsed(TWO_FRAMES).picture};
    ContactOptions options;
    options.scale = 3;
    options.background = 15;
    const RgbImage image = drawContactSheet({entry}, options);
    const Palette palette = gamePalette();
    // Returns 8-bit levels in a PaletteColour, so palette entries have to go through eight before
    // they are compared with it.
    auto colourAt = [&](int x, int y) {
        const uint8_t* p = &image.rgb[3 * (static_cast<size_t>(y) * image.width + x)];
        return PaletteColour{p[0], p[1], p[2]};
    };
    auto eight = [](PaletteColour c) {
        return PaletteColour{eightBitLevel(c.red), eightBitLevel(c.green), eightBitLevel(c.blue)};
    };
    // Find the top-left of frame 0: the first pixel of its enlarged transparent corner.
    const PaletteColour floor = eight(palette[15]), white = eight(palette[30]);
    int left = -1, top = -1;
    // Goes row by row and stops at the first pixel in the background colour. This finds the corner
    // of frame 0 only if nothing drawn above it, or to its left in the same row, has that colour.
    // The break leaves just the inner loop; left < 0 ends the outer one.
    for (int y = 0; y < image.height && left < 0; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (colourAt(x, y) == floor) {
                left = x;
                top = y;
                break;
            }
        }
    }
    ASSERT_GE(left, 0) << "no frame drawn";
    // At scale 3 the frame's pixel (x, y) covers 3x to 3x + 2 across and 3y to 3y + 2 down. The
    // offsets below test the edges of these blocks: 2 is the last column of pixel 0, 3 and 5 are
    // the ends of pixel 1, and 8, 5 is the last corner of pixel (2, 1).
    EXPECT_EQ(colourAt(left + 2, top + 2), floor);          // pixel (0, 0) is transparent
    EXPECT_EQ(colourAt(left + 3, top), eight(palette[2]));  // pixel (1, 0) is colour 2, 3 wide
    EXPECT_EQ(colourAt(left + 5, top + 2), eight(palette[2]));
    EXPECT_EQ(colourAt(left + 3, top + 3), white);  // pixel (1, 1)
    EXPECT_EQ(colourAt(left + 8, top + 5), white);  // pixel (2, 1)
}

TEST(ContactSheet, StripPutsFramesSideBySide) {
    const SheetPicture picture = parsed(TWO_FRAMES).picture;
    const std::vector<uint8_t> strip = frameStrip(picture);
    ASSERT_EQ(strip.size(), 16u);
    // The strip is stored by picture rows, not frame after frame: the first 8 values are the top
    // row of frame 0 and then that of frame 1.
    EXPECT_EQ(std::vector<uint8_t>(strip.begin(), strip.begin() + 8),
              (std::vector<uint8_t>{0, 2, 2, 0, 0, 2, 2, 0}));
    EXPECT_EQ(std::vector<uint8_t>(strip.begin() + 8, strip.end()),
              (std::vector<uint8_t>{2, 30, 30, 2, 2, 2, 2, 2}));
}

}  // namespace
