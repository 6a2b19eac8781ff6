// window.ini: where the window stood, read back as written; anything else opens the window as if
// there were no file.
#include "shell/platform/host/placement.h"

#include <gtest/gtest.h>

#include <string>

#include "shell/platform/host/files.h"
#include "support/test_data.h"

namespace {

TEST(Placement, ReadsBackWhatItWrites) {
    // The second placement has a negative x, so the sign must survive the trip as well as the
    // full-screen flag.
    for (const WindowPlacement placement : {WindowPlacement{true, 100, 60, 800, 500, false},
                                            WindowPlacement{true, -1280, 0, 320, 240, true}}) {
        EXPECT_EQ(parsePlacement(formatPlacement(placement)), placement)
            << formatPlacement(placement);
    }
}

struct PlacementCase {
    const char* name;
    const char* text;
    WindowPlacement placement;
};

class PlacementText : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlacementText, IsKnownOnlyWhenWhole) {
    EXPECT_EQ(parsePlacement(GetParam().text), GetParam().placement);
}

// Comments, blank lines, CR LF ends and unknown names are passed over, and a missing fullscreen
// line means false. One bad or missing value rejects the whole text: the expected result is then
// {} and not a placement keeping the x=5 read before it. A blank before the digits, a width of 0
// and a width too large for a 32-bit int all count as bad.
INSTANTIATE_TEST_SUITE_P(
    Files, PlacementText,
    testing::Values(
        PlacementCase{"CrLfCommentsAndUnknownNames",
                      "# a comment\r\nx=5\r\n\r\ncolour=blue\r\ny=6\r\nwidth=700\r\nheight=400\r\n"
                      "fullscreen=1\r\n",
                      {true, 5, 6, 700, 400, true}},
        PlacementCase{
            "NoFullScreenLine", "x=5\ny=6\nwidth=700\nheight=400\n", {true, 5, 6, 700, 400, false}},
        PlacementCase{"Empty", "", {}},
        PlacementCase{"AHeightMissing", "x=5\ny=6\nwidth=700\n", {}},
        PlacementCase{"NotANumber", "x=5\ny=six\nwidth=700\nheight=400\n", {}},
        PlacementCase{"BlanksInTheNumber", "x=5\ny=6\nwidth= 700\nheight=400\n", {}},
        PlacementCase{"NoSize", "x=5\ny=6\nwidth=0\nheight=400\n", {}},
        PlacementCase{"TooLarge", "x=5\ny=6\nwidth=99999999999\nheight=400\n", {}}),
    [](const testing::TestParamInfo<PlacementCase>& info) { return std::string(info.param.name); });

TEST(Placement, IsReadFromTheDataFolderAndNothingElseIsTouched) {
    TestDataFolder data;
    setDataFolder(data.path());
    const std::string settings = data.read("Defaults.set");
    EXPECT_FALSE(readPlacement().known);
    savePlacement(WindowPlacement{true, 1, 2, 640, 480, true});
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ(readPlacement(), (WindowPlacement{true, 1, 2, 640, 480, true}));
    EXPECT_EQ(data.read("Defaults.set"), settings);
    // A folder in its place is no file of ours.
    data.remove("window.ini");
    // The saved file has to be gone first, since a folder cannot be made under a name already
    // taken.
    std::filesystem::create_directory(data.file("window.ini"));
    EXPECT_FALSE(readPlacement().known);
    // The data folder setting outlives this test, so it is pointed away from the test's own
    // folder.
    setDataFolder(".");
}

}  // namespace
