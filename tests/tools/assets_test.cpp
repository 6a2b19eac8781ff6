// Every sheet the game opens, as the build leaves it in the data folder: present, loadable, with
// its frame count, and small enough to be drawn at its places without running off the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "graphics/sprites.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "support/test_data.h"
#include "tools/sheet_picture.h"

namespace {

enum class Kind { Character, Shot, Marker, Item, Tile, Letter, Heap };

struct SheetRule {
    const char* name;  // as the game spells it
    Kind kind;
};

// The places each picture is drawn decide how large it may be.
const std::vector<SheetRule>& sheetRules() {
    static const std::vector<SheetRule> RULES = [] {
        std::vector<SheetRule> list;
        for (const char* name :
             {"MONKEY.SPR", "DBIRD.SPR", "DUCK.SPR", "KANGAROO.SPR", "BEERMAN.SPR", "PICKEL.SPR",
              "DEVIL.SPR", "MUDHOG.SPR", "SMOKEY.SPR", "SPACEBOY.SPR", "SUN.SPR", "BIGLUMP.SPR",
              "SNOUTER.SPR", "STINKO.SPR", "GRUB.SPR", "GUMMYGOB.SPR"}) {
            list.push_back({name, Kind::Character});
        }
        for (const char* name : {"SMOKES.SPR", "GLASS.SPR", "EGG.SPR", "BUCKET.SPR", "BGLASS.SPR",
                                 "PJAR.SPR", "FIRE.SPR", "SHIT.SPR", "SSMOKE.SPR", "BATTERY.SPR",
                                 "SNOT.SPR", "CHOMPS.SPR", "FLEM.SPR", "SPACEB.SPR"}) {
            list.push_back({name, Kind::Shot});
        }
        list.push_back({"IT.SPR", Kind::Marker});
        for (const char* name : {"Bomb.SPR", "SpeedUp.SPR", "Changer.SPR", "Switch.SPR"}) {
            list.push_back({name, Kind::Item});
        }
        for (const char* name : {"BackDrop.Spr", "Back1.Spr", "Back2.Spr"}) {
            list.push_back({name, Kind::Tile});
        }
        for (const char* name :
             {"GrallG.Spr", "GrallR.Spr", "GrallA.Spr", "GrallL.Spr", "GrallV.Spr", "GrallS.Spr"}) {
            list.push_back({name, Kind::Letter});
        }
        list.push_back({"BigShit.spr", Kind::Heap});
        return list;
    }();
    return RULES;
}

struct Corner {
    int x, y;
};

// Where each letter is drawn: the title word G R A L L and the versus mark V S.
std::vector<Corner> letterPlaces(std::string_view name) {
    const std::string key = normalisedFileName(name);
    if (key == "GRALLG.SPR") return {{95, 80}};
    if (key == "GRALLR.SPR") return {{125, 85}};
    if (key == "GRALLA.SPR") return {{155, 90}};
    if (key == "GRALLL.SPR") return {{182, 85}, {205, 80}};
    if (key == "GRALLV.SPR") return {{132, 61}};
    return {{158, 60}};
}

int expectedFrames(Kind kind) {
    return kind == Kind::Tile || kind == Kind::Letter ? 1 : 3;
}

// Why a picture of this kind is too large for its places, or "".
std::string sizeFault(const SheetRule& rule, int w, int h) {
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    auto fits = [&](Corner at) { return at.x + w <= SCREEN_WIDTH && at.y + h <= SCREEN_HEIGHT; };
    switch (rule.kind) {
        case Kind::Character:
        case Kind::Tile:
            return w == 30 && h == 30 ? "" : size + " is not the 30 x 30 box";
        case Kind::Shot:  // a trail shot can lie at x 300 or y 180
            return w <= 19 && h <= 19 ? "" : size + " is larger than 19 x 19";
        case Kind::Item:  // an item can lie at x 304, y 174
            return w <= 15 && h <= 14 ? "" : size + " is larger than 15 x 14";
        case Kind::Marker:  // over the head of a player at x 278: drawn at x + 10, y - 5
            return fits({288, 153}) ? "" : size + " runs off the screen over a player at 278, 158";
        case Kind::Heap:
            return fits({150, 130}) ? "" : size + " runs off the screen at 150, 130";
        case Kind::Letter:
            for (Corner at : letterPlaces(rule.name)) {
                if (!fits(at)) return size + " runs off the screen at its place";
            }
            return "";
    }
    return "";
}

std::string builtSheetPath(std::string_view name) {
    setDataFolder(GRALL_DATA_DIR);
    const auto file = findDataFile(name);
    return file ? file->string() : "";
}

std::string ruleName(const testing::TestParamInfo<SheetRule>& info) {
    std::string name = info.param.name;
    return name.substr(0, name.find('.'));
}

class BuiltSheet : public testing::TestWithParam<SheetRule> {};

TEST_P(BuiltSheet, IsInTheDataFolderAndLoads) {
    const SheetRule& rule = GetParam();
    ASSERT_NE(builtSheetPath(rule.name), "") << rule.name << " is missing from " << GRALL_DATA_DIR;
    SpriteSheet sheet;
    try {
        loadSpriteSheet(rule.name, sheet);
    } catch (const ProgramEnd& end) {
        FAIL() << end.message;
    }
    EXPECT_EQ(sheet.frameCount, expectedFrames(rule.kind)) << rule.name;
}

TEST_P(BuiltSheet, HasWholeFramesOfAPermittedSize) {
    const SheetRule& rule = GetParam();
    const std::string path = builtSheetPath(rule.name);
    ASSERT_NE(path, "") << rule.name << " is missing";
    std::vector<uint8_t> bytes;
    SheetPicture picture;
    std::string error;
    ASSERT_TRUE(readFileBytes(path, bytes, error) && decodeSheet(bytes, picture, error))
        << rule.name << ": " << error;
    EXPECT_EQ(static_cast<int>(picture.frames.size()), expectedFrames(rule.kind)) << rule.name;
    EXPECT_EQ(sizeFault(rule, picture.width, picture.height), "") << rule.name;
    for (size_t f = 0; f < picture.frames.size(); ++f) {
        const auto& frame = picture.frames[f];
        EXPECT_TRUE(std::any_of(frame.begin(), frame.end(), [](uint8_t p) { return p != 0; }))
            << rule.name << " frame " << f << " is blank";
    }
    if (rule.kind == Kind::Tile) {
        // A tile is drawn edge to edge: a transparent pixel would show whatever lay beneath.
        EXPECT_EQ(std::count(picture.frames[0].begin(), picture.frames[0].end(), 0), 0)
            << rule.name << " has transparent pixels";
    }
}

INSTANTIATE_TEST_SUITE_P(EverySheet, BuiltSheet, testing::ValuesIn(sheetRules()), ruleName);

class BuiltCharacter : public testing::TestWithParam<SheetRule> {};

TEST_P(BuiltCharacter, MovesFromEachFrameToTheNext) {
    const SheetRule& rule = GetParam();
    std::vector<uint8_t> bytes;
    SheetPicture picture;
    std::string error;
    ASSERT_TRUE(readFileBytes(builtSheetPath(rule.name), bytes, error) &&
                decodeSheet(bytes, picture, error))
        << rule.name << ": " << error;
    ASSERT_EQ(picture.frames.size(), 3u);
    // The match plays 0, 1, 1, 2, 2, 1, 1, 0 and the select screen 0, 1, 2: every step must show.
    EXPECT_NE(picture.frames[0], picture.frames[1]) << rule.name;
    EXPECT_NE(picture.frames[1], picture.frames[2]) << rule.name;
    EXPECT_NE(picture.frames[2], picture.frames[0]) << rule.name;
}

std::vector<SheetRule> characterRules() {
    std::vector<SheetRule> list;
    for (const auto& rule : sheetRules()) {
        if (rule.kind == Kind::Character) list.push_back(rule);
    }
    return list;
}

INSTANTIATE_TEST_SUITE_P(EveryCharacter, BuiltCharacter, testing::ValuesIn(characterRules()),
                         ruleName);

TEST(BuiltSheets, CoverEverySheetTheGameOpens) {
    std::set<std::string> ruled, opened;
    for (const auto& rule : sheetRules()) ruled.insert(normalisedFileName(rule.name));
    for (const auto& sheet : generatedSheets()) opened.insert(normalisedFileName(sheet.fileName));
    EXPECT_EQ(ruled, opened);
    EXPECT_EQ(ruled.size(), 45u);
}

TEST(BuiltSheets, DataFolderHasTheSettingsFile) {
    setDataFolder(GRALL_DATA_DIR);
    EXPECT_TRUE(findDataFile("Defaults.set").has_value());
}

}  // namespace
