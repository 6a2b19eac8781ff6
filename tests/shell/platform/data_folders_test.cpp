// The game's two folders: where a run without --data finds the sheets and the player's files,
// the sheets read from the one and Defaults.set from the other, and the player's own folder made
// and given its Defaults.set on the first start.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/sprites.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "support/test_data.h"

namespace {

namespace fs = std::filesystem;

// Turns the end of a run into a value a test can check. A call that returns gives EXIT_NORMAL and
// an empty message, so a failure that never came shows up as a wrong status or a missing text. An
// exception of another type passes through.
template <typename Call>
ProgramEnd failureOf(Call call) {
    try {
        call();
    } catch (const ProgramEnd& end) {
        return end;
    }
    return ProgramEnd{EXIT_NORMAL, ""};
}

// The parent folders come first because an ofstream makes none. The stream is a temporary, closed
// at the end of its statement, so the code under test finds the whole text on disk.
void writeFile(const fs::path& file, std::string_view text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The mask drops the file type and keeps the permissions with the set-id and sticky bits, so a
// comparison with 0700 fails on a stray set-group bit too.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    stat(path.c_str(), &info);
    return info.st_mode & 07777;
}

// A tree of folders of a test's own: tree/bin (the program's folder) with, as a case asks, a
// build's data folder bin/data, the installed data beside it (share/grall), the data of the
// configured install (configured/grall), a home folder and an XDG data folder.
class DataTree : public testing::Test {
  protected:
    // Only the program's folder exists at first. The search goes by which data folders are there,
    // so each test makes just the ones it means to be found.
    void SetUp() override { fs::create_directories(bin()); }
    // The folders set by a test outlast it, so "." is put back for the tests that follow in the
    // same process.
    void TearDown() override { setDataFolder("."); }

    fs::path root() const { return folder.path() / "tree"; }
    fs::path bin() const { return root() / "bin"; }
    fs::path buildData() const { return bin() / "data"; }
    fs::path besideInstall() const { return root() / "share" / "grall"; }
    fs::path configuredInstall() const { return root() / "configured" / "grall"; }
    fs::path home() const { return root() / "home"; }
    fs::path xdg() const { return root() / "xdg"; }

    // Both of the player's candidates, XDG and home, are filled in here; a test about their
    // absence clears them in its own copy.
    DataSearch search() const {
        return DataSearch{bin(), configuredInstall(), xdg().string(), home().string()};
    }

    TestDataFolder folder;
};

// The cases are built before a test's tree exists, so they name a place by this enum and placed()
// turns it into a path when the test runs.
enum class Place { BuildData, Beside, Configured, Xdg, HomeShare };

struct SearchCase {
    const char* name;
    bool buildData, beside, configured;  // which folders exist
    const char* xdg;                     // "abs": the tree's xdg folder; "": unset; else as is
    Place sheets, data;
};

class FindsDataFolders : public DataTree, public testing::WithParamInterface<SearchCase> {
  protected:
    // The search is handed xdg() and home() bare, so the "grall" and ".local/share/grall" below
    // them are for findDataFolders to add. The default branch stands for HomeShare.
    fs::path placed(Place place) const {
        switch (place) {
            case Place::BuildData:
                return buildData();
            case Place::Beside:
                return besideInstall();
            case Place::Configured:
                return configuredInstall();
            case Place::Xdg:
                return xdg() / "grall";
            default:
                return home() / ".local" / "share" / "grall";
        }
    }
};

// Only sheet folders are made here, never the player's, so the search must name the player's
// folder without its being there. With just tree/share/grall made and "abs", the sheets are
// tree/share/grall and the data tree/xdg/grall.
TEST_P(FindsDataFolders, InTheirOrder) {
    const SearchCase& c = GetParam();
    if (c.buildData) fs::create_directories(buildData());
    if (c.beside) fs::create_directories(besideInstall());
    if (c.configured) fs::create_directories(configuredInstall());
    DataSearch where = search();
    where.xdgDataHome = std::string(c.xdg) == "abs" ? xdg().string() : c.xdg;
    const DataFolders found = findDataFolders(where);
    EXPECT_EQ(found.sheets, placed(c.sheets));
    EXPECT_EQ(found.data, placed(c.data));
    // Only a build's own data folder serves as both; with either install the data folder is the
    // player's own.
    EXPECT_EQ(found.playersOwn, c.data != Place::BuildData);
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FindsDataFolders,
    testing::Values(SearchCase{"ABuildsDataFolderHoldsEverything", true, false, false, "abs",
                               Place::BuildData, Place::BuildData},
                    SearchCase{"ABuildsDataFolderWinsOverAnInstall", true, true, true, "abs",
                               Place::BuildData, Place::BuildData},
                    SearchCase{"InstalledBesideTheProgram", false, true, false, "abs",
                               Place::Beside, Place::Xdg},
                    SearchCase{"InstalledBesideWinsOverTheConfiguredInstall", false, true, true,
                               "abs", Place::Beside, Place::Xdg},
                    SearchCase{"TheConfiguredInstall", false, false, true, "abs", Place::Configured,
                               Place::Xdg},
                    SearchCase{"WithoutXdgDataHomeTheHomesLocalShare", false, true, false, "",
                               Place::Beside, Place::HomeShare},
                    SearchCase{"ARelativeXdgDataHomeIsIgnored", false, true, false, "relative/xdg",
                               Place::Beside, Place::HomeShare}),
    [](const testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// None of the three sheet folders is made, so the search runs through them all and its message has
// to list each one.
TEST_F(DataTree, NoDataIsAFailureSayingWhereItLookedAndNamingTheDataOption) {
    ProgramEnd end = failureOf([&] { findDataFolders(search()); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    for (const fs::path& place : {buildData(), besideInstall(), configuredInstall()}) {
        EXPECT_NE(end.message.find(place.string()), std::string::npos) << end.message;
    }
    EXPECT_NE(end.message.find("--data"), std::string::npos) << end.message;
    // The installed data lies one level up from the program's folder. The message must show
    // tree/share/grall, not tree/bin/../share/grall.
    EXPECT_EQ(end.message.find("/../"), std::string::npos)
        << "paths shown as they are: " << end.message;
}

// Two of the three places are worked out from the program's folder. With that empty, only the
// configured install is left, and the message must not name a place that was not searched.
TEST_F(DataTree, AnUnknownProgramFolderLooksOnlyInTheConfiguredInstall) {
    DataSearch where = search();
    where.programFolder.clear();
    ProgramEnd end = failureOf([&] { findDataFolders(where); });
    EXPECT_NE(end.message.find(configuredInstall().string()), std::string::npos) << end.message;
    EXPECT_EQ(end.message.find(buildData().string()), std::string::npos) << end.message;
    fs::create_directories(configuredInstall());
    EXPECT_EQ(findDataFolders(where).sheets, configuredInstall());
}

TEST_F(DataTree, NoHomeAtAllIsAFailureNamingTheDataOption) {
    // With the sheets in place, the failure can only come from the player's folder, for which
    // neither XDG_DATA_HOME nor a home is given.
    fs::create_directories(besideInstall());
    DataSearch where = search();
    where.xdgDataHome.clear();
    where.home.clear();
    ProgramEnd end = failureOf([&] { findDataFolders(where); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find("XDG_DATA_HOME"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find("--data"), std::string::npos) << end.message;
}

// ---- two folders ------------------------------------------------------------------------------

TEST_F(DataTree, SheetsComeFromTheSheetFolderAndThePlayersFilesFromTheDataFolder) {
    // Defaults.set lies in both folders with different texts, so the text read back tells which
    // folder it came from. The sheet lies in one only, and is asked for in another case.
    writeFile(besideInstall() / "IT.SPR", "installed sheet");
    writeFile(besideInstall() / "Defaults.set", "installed default");
    writeFile(xdg() / "Defaults.set", "the player's");
    setDataFolders(besideInstall(), xdg());
    EXPECT_EQ(sheetFolder(), besideInstall());
    EXPECT_EQ(dataFolder(), xdg());
    const auto sheet = readSheetFile("it.spr", 4096);
    EXPECT_EQ(std::string(sheet.begin(), sheet.end()), "installed sheet");
    const auto settings = readDataFile("Defaults.set", 4096);
    EXPECT_EQ(std::string(settings.begin(), settings.end()), "the player's");
    // The data folder's lookup does not fall back to the sheet folder.
    EXPECT_FALSE(findDataFile("IT.SPR").has_value());
    writeDataFile("Defaults.set", "changed");
    EXPECT_EQ(readFile(xdg() / "Defaults.set"), "changed");
    EXPECT_EQ(readFile(besideInstall() / "Defaults.set"), "installed default");
}

TEST_F(DataTree, ABadSheetIsReportedInTheSheetFolder) {
    writeFile(besideInstall() / "IT.SPR", "no sheet");
    // The data folder exists and is empty, so a lookup in the wrong folder would name that one in
    // its failure instead.
    fs::create_directories(xdg());
    setDataFolders(besideInstall(), xdg());
    SpriteSheet sheet;
    ProgramEnd end = failureOf([&] { loadSpriteSheet("IT.SPR", sheet); });
    EXPECT_NE(end.message.find(besideInstall().string()), std::string::npos) << end.message;
}

// ---- the player's own folder ------------------------------------------------------------------

TEST_F(DataTree, TheFirstStartMakesTheFolderForThePlayerAloneAndCopiesTheDefault) {
    writeFile(besideInstall() / "Defaults.set", "10,1,75,1,0\r\n");
    const fs::path own = xdg() / "grall";
    setDataFolders(besideInstall(), own);
    // The folder has to be made before the copy, which needs somewhere to go. Neither xdg nor the
    // grall below it exists yet, so two levels are made, and both must have mode 0700.
    makeDataFolder();
    provideDataFile("Defaults.set", 4096);
    EXPECT_EQ(modeOf(xdg()), 0700u);
    EXPECT_EQ(modeOf(own), 0700u);
    EXPECT_EQ(readFile(own / "Defaults.set"), "10,1,75,1,0\r\n");
    // Nothing but the copy: no temporary left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
}

TEST_F(DataTree, ALaterStartKeepsThePlayersOwnSettingsAndTheFoldersMode) {
    writeFile(besideInstall() / "Defaults.set", "10,1,75,1,0\r\n");
    const fs::path own = xdg() / "grall";
    // The player's file is spelt in another case than the one asked for. It must still count as
    // there, or a second Defaults.set would appear beside it and the count at the end would be 2.
    writeFile(own / "defaults.SET", "20,1,75,0,0\r\n");
    // A mode other than 0700, so that a start which set the mode again on an existing folder would
    // show.
    fs::permissions(own, fs::perms(0750));
    setDataFolders(besideInstall(), own);
    makeDataFolder();
    provideDataFile("Defaults.set", 4096);
    EXPECT_EQ(modeOf(own), 0750u);
    EXPECT_EQ(readFile(own / "defaults.SET"), "20,1,75,0,0\r\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(own), fs::directory_iterator()), 1);
}

TEST_F(DataTree, OneFolderForBothIsLeftAlone) {
    fs::create_directories(buildData());
    // With one folder set for both uses, the source and the target of the copy would be the same
    // file.
    setDataFolder(buildData());
    provideDataFile("Defaults.set", 4096);  // not there, and not copied onto itself either
    EXPECT_FALSE(fs::exists(buildData() / "Defaults.set"));
}

TEST_F(DataTree, ADefaultMissingFromTheSheetFolderIsAFailureNamingIt) {
    // Both folders exist, so the missing default itself is what fails, and the message must point
    // to the folder it was to come from.
    fs::create_directories(besideInstall());
    fs::create_directories(xdg());
    setDataFolders(besideInstall(), xdg());
    ProgramEnd end = failureOf([] { provideDataFile("Defaults.set", 4096); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find("Defaults.set"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(besideInstall().string()), std::string::npos) << end.message;
}

TEST_F(DataTree, AFileInTheWayOfTheFolderIsAFailureNamingTheFolder) {
    // A plain file where a parent folder should be stops the folder from being made even for root,
    // whom permissions would not stop.
    writeFile(xdg(), "a file, not a folder");
    setDataFolders(besideInstall(), xdg() / "grall");
    ProgramEnd end = failureOf([] { makeDataFolder(); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find((xdg() / "grall").string()), std::string::npos) << end.message;
}

TEST_F(DataTree, AFolderThatCannotBeMadeIsNamedOnOneLine) {
    // A line break is a legal character in a Linux file name. The message must write it as \x0a,
    // so that the failure stays one line.
    writeFile(xdg() / "line\nbreak", "a file, not a folder");
    setDataFolders(besideInstall(), xdg() / "line\nbreak" / "grall");
    ProgramEnd end = failureOf([] { makeDataFolder(); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_EQ(end.message.find('\n'), std::string::npos) << end.message;
    EXPECT_NE(end.message.find("line\\x0abreak"), std::string::npos) << end.message;
}

}  // namespace
