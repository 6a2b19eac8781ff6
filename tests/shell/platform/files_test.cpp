// Files in the data folder: names match regardless of case with blanks before the dot ignored,
// only plain names are opened, and a replaced file is never left damaged.
#include "shell/platform/host/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/host/backend.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/state.h"
#include "support/test_data.h"

namespace {

// A cap no file of these tests comes near.
constexpr size_t ANY_LENGTH = 1 << 20;

// A data folder holding only the files a test puts there.
class DataFiles : public testing::Test {
  protected:
    // Whatever the folder starts with is removed before it is set as the data folder, so names()
    // lists only what a test or the code under test put there.
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
            std::filesystem::remove(entry.path());
        }
        setDataFolder(data.path());
    }
    // The data folder and any stand-in go with the platform's state.
    void TearDown() override { resetPlatform(); }

    // A directory is listed in no particular order, so the names are sorted by byte: a leading dot
    // comes before letters, and capitals before small letters. Dot files are listed too, so a
    // temporary left behind shows up in a comparison.
    std::vector<std::string> names() const {
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
            all.push_back(entry.path().filename().string());
        }
        std::sort(all.begin(), all.end());
        return all;
    }

    TestDataFolder data;
};

// What failProgram was asked to say, or "" when the call did not fail.
template <typename Call>
ProgramEnd failureOf(Call call) {
    try {
        call();
    } catch (const ProgramEnd& end) {
        return end;
    }
    // The status a test sees when nothing was thrown; a check for EXIT_FAILURE_RUN then fails.
    return ProgramEnd{EXIT_NORMAL, ""};
}

// Built from the whole range, so zero bytes are kept and the comparison covers the full length.
std::string text(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// ---- names ------------------------------------------------------------------------------------

TEST(NormalisedFileName, DropsBlanksBeforeTheDotAndIgnoresCase) {
    EXPECT_EQ(normalisedFileName("MONKEY  .SPR"), "MONKEY.SPR");
    EXPECT_EQ(normalisedFileName("monkey.spr"), "MONKEY.SPR");
    EXPECT_EQ(normalisedFileName("Defaults.set"), "DEFAULTS.SET");
    EXPECT_EQ(normalisedFileName("BIG SHIT .spr"), "BIG SHIT.SPR");  // blanks inside stay
    EXPECT_EQ(normalisedFileName("IT.SPR"), "IT.SPR");
}

// The name found is the one on disk, not the one asked for, so a case also checks the spelling in
// the path that comes back.
struct LookupCase {
    const char* asked;
    const char* found;  // "" when nothing matches
};

class FindsDataFile : public DataFiles, public testing::WithParamInterface<LookupCase> {};

TEST_P(FindsDataFile, MatchingAnyCaseWithBlanksBeforeTheDotIgnored) {
    data.write("monkey.spr", "m");
    data.write("BackDrop.Spr", "b");
    data.write("Defaults.set", "d");
    const LookupCase& c = GetParam();
    auto found = findDataFile(c.asked);
    if (std::string(c.found).empty()) {
        // The streamed value is evaluated only when the check fails, which is just when there is a
        // value to dereference.
        EXPECT_FALSE(found.has_value()) << *found;
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, data.file(c.found));
    }
}

// Blanks count for nothing only directly before the dot: one inside the name or in front of it
// makes another name. "MONKEY.SP" and "MONKEY" show that a beginning of a name is no match.
INSTANTIATE_TEST_SUITE_P(
    Names, FindsDataFile,
    testing::Values(LookupCase{"MONKEY.SPR", "monkey.spr"}, LookupCase{"monkey.spr", "monkey.spr"},
                    LookupCase{"Monkey.Spr", "monkey.spr"},
                    LookupCase{"MONKEY  .SPR", "monkey.spr"},
                    LookupCase{"BACKDROP.SPR", "BackDrop.Spr"},
                    LookupCase{"defaults.SET", "Defaults.set"}, LookupCase{"MONKEY.SP", ""},
                    LookupCase{"MONKEY", ""}, LookupCase{"MON KEY.SPR", ""},
                    LookupCase{" MONKEY.SPR", ""}, LookupCase{"DUCK.SPR", ""}));

TEST_F(DataFiles, OfTwoNamesDifferingInCaseTheOneSpeltAsAskedElseTheFirstInNameOrder) {
    data.write("Back1.Spr", "mixed");
    data.write("BACK1.SPR", "upper");
    EXPECT_EQ(text(readDataFile("Back1.Spr", ANY_LENGTH)), "mixed");
    EXPECT_EQ(text(readDataFile("BACK1.SPR", ANY_LENGTH)), "upper");
    EXPECT_EQ(text(readDataFile("back1.spr", ANY_LENGTH)), "upper");  // "BACK1.SPR" sorts first
    // This spelling equals neither file's name, so the name order decides as it does for
    // "back1.spr": capital A sorts before small a, which puts BACK1.SPR first.
    EXPECT_EQ(text(readDataFile("Back1  .Spr", ANY_LENGTH)), "upper");
}

// The entry's name matches, but a folder cannot be read as a file, so the lookup passes over it.
TEST_F(DataFiles, AFolderOfTheSameNameIsNoFile) {
    std::filesystem::create_directory(data.file("IT.SPR"));
    EXPECT_FALSE(findDataFile("it.spr").has_value());
}

class RefusedName : public DataFiles, public testing::WithParamInterface<const char*> {};

// Files with real contents lie inside and outside the subfolder, so a path that slipped through
// would reach one of them. Finding only reports nothing, while reading and writing end the run.
TEST_P(RefusedName, WithAPathSeparatorOrNoNameIsNeitherFoundReadNorWritten) {
    std::filesystem::create_directory(data.file("sub"));
    data.write("sub/MONKEY.SPR", "inside");
    data.write("MONKEY.SPR", "outside");
    std::string name = GetParam();
    EXPECT_FALSE(findDataFile(name).has_value());
    ProgramEnd read = failureOf([&] { readDataFile(name, ANY_LENGTH); });
    EXPECT_EQ(read.status, EXIT_FAILURE_RUN);
    EXPECT_NE(read.message.find("refused"), std::string::npos) << read.message;
    ProgramEnd write = failureOf([&] { writeDataFile(name, "x"); });
    EXPECT_EQ(write.status, EXIT_FAILURE_RUN);
    EXPECT_EQ(data.read("sub/MONKEY.SPR"), "inside");
    EXPECT_EQ(data.read("MONKEY.SPR"), "outside");
}

// A backslash is an ordinary character in a Linux name and is refused as a separator all the same.
// The empty name, "." and ".." hold no separator but name no file.
INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         testing::Values("sub/MONKEY.SPR", "../MONKEY.SPR", "./MONKEY.SPR",
                                         "sub\\MONKEY.SPR", "/etc/passwd", "", ".", ".."));

// ---- reading ------------------------------------------------------------------------------------

TEST_F(DataFiles, AStandInIsReadAndWrittenInPlaceOfTheFolderOwnFileWhichStaysAsItIs) {
    data.write("Defaults.set", "20,1,150,0,0\r\n");
    setDataFileStandIn("Defaults.set", "10,1,75,1,0\r\n");
    EXPECT_EQ(text(readDataFile("DEFAULTS.SET", 4096)), "10,1,75,1,0\r\n");
    writeDataFile("defaults.set", "5,0,1,1,0\r\n");
    EXPECT_EQ(text(readDataFile("Defaults.set", 4096)), "5,0,1,1,0\r\n");
    EXPECT_EQ(data.read("Defaults.set"), "20,1,150,0,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
    // Other files are the folder's as ever.
    writeDataFile("Other.set", "x");
    EXPECT_EQ(data.read("Other.set"), "x");
}

TEST_F(DataFiles, ReadsTheWholeFileByteForByte) {
    // The length is given because the text begins with a zero byte, at which a plain C string
    // would end. The line ending and the 0x1A byte must come back as they are.
    std::string bytes("\x00\x01\xFF\r\n\x1A tail", 10);
    data.write("BigShit.spr", bytes);
    EXPECT_EQ(text(readDataFile("BIGSHIT.SPR", ANY_LENGTH)), bytes);
    // An empty file is a valid result, not a failure.
    data.write("empty.spr", "");
    EXPECT_TRUE(readDataFile("EMPTY.SPR", ANY_LENGTH).empty());
}

TEST_F(DataFiles, AMissingFileIsAFailureNamingTheFileAndTheFolder) {
    ProgramEnd end = failureOf([] { readDataFile("MUDHOG.SPR", ANY_LENGTH); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find("MUDHOG.SPR"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(data.path().string()), std::string::npos) << end.message;
}

TEST_F(DataFiles, AMissingFolderIsAFailureNamingTheFolder) {
    // The folder was never made, so the failure must come out as one about this file and this
    // folder, and not as an exception from listing it.
    setDataFolder(data.file("gone"));
    ProgramEnd end = failureOf([] { readDataFile("Defaults.set", ANY_LENGTH); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find("Defaults.set"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(data.file("gone").string()), std::string::npos) << end.message;
}

// A regular file read whole, up to its cap and not a byte past it; anything else refused at once.
struct LengthCase {
    const char* name;
    uint64_t length;  // made sparse: no length costs disk space or time
    bool accepted;
};

class ReadRegularFile : public testing::TestWithParam<LengthCase> {};

// The refusal's expected text spells this number out, so the two have to change together.
constexpr size_t CAP = 4096;

TEST_P(ReadRegularFile, TakesAFileUpToItsCapAndRefusesALongerOne) {
    TestDataFolder data;
    const std::filesystem::path file = data.file("file");
    data.write("file", "");
    std::filesystem::resize_file(file, GetParam().length);
    std::vector<uint8_t> bytes;
    std::string error;
    const bool read = readRegularFile(file, CAP, bytes, error);
    EXPECT_EQ(read, GetParam().accepted) << error;
    if (read) {
        EXPECT_EQ(bytes.size(), GetParam().length);
    } else {
        // A refused file hands over none of its bytes, not even those below the cap.
        EXPECT_TRUE(bytes.empty());
        EXPECT_NE(error.find("longer than the 4096 bytes allowed"), std::string::npos) << error;
    }
}

// The last two lengths guard against a length cut to 32 bits: 4 << 30 is 2 to the power of 32 and
// would become 0, and the one 7 bytes longer would become 7, both well under the cap.
INSTANTIATE_TEST_SUITE_P(
    Lengths, ReadRegularFile,
    testing::Values(LengthCase{"Empty", 0, true}, LengthCase{"JustUnderTheCap", CAP - 1, true},
                    LengthCase{"AtTheCap", CAP, true}, LengthCase{"OneByteOver", CAP + 1, false},
                    LengthCase{"FourGigabytes", uint64_t{4} << 30, false},
                    LengthCase{"BeyondFourGigabytes", (uint64_t{4} << 30) + 7, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadRegularFileLength, AFileLongerThanItsStatedLengthIsReadOnlyToTheCap) {
    // The kernel's own files say they are empty and are not.
    std::vector<uint8_t> bytes;
    std::string error;
    // The stated length of 0 passes any check made before reading, so the cap has to hold while
    // the bytes come in. The message gives no length, because the real one is not known at that
    // point.
    ASSERT_FALSE(readRegularFile("/proc/self/status", 16, bytes, error));
    EXPECT_EQ(error, "it is longer than the 16 bytes allowed");
    ASSERT_TRUE(readRegularFile("/proc/self/status", 1 << 20, bytes, error)) << error;
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("Name:"), std::string::npos);
}

// Each kind brings a function that puts it at the path the test chose, and the exact words of its
// refusal.
struct KindCase {
    const char* name;
    void (*make)(const std::filesystem::path& at);
    const char* says;
};

// A failed ASSERT returns from this function only, and needs it to return void; the test that
// called it goes on.
void makeFifo(const std::filesystem::path& at) {
    ASSERT_EQ(mkfifo(at.c_str(), 0644), 0);
}
// The link is followed, so the refusal speaks of the character device it leads to and not of a
// link.
void makeZeroLink(const std::filesystem::path& at) {
    std::filesystem::create_symlink("/dev/zero", at);
}
void makeFolder(const std::filesystem::path& at) {
    std::filesystem::create_directory(at);
}
// mknod makes the socket's entry in the folder without any process having to bind or listen.
void makeSocket(const std::filesystem::path& at) {
    ASSERT_EQ(mknod(at.c_str(), S_IFSOCK | 0644, 0), 0);
}

class NotARegularFile : public testing::TestWithParam<KindCase> {};

// A FIFO without a writer would block an ordinary open for ever and /dev/zero never ends.
TEST_P(NotARegularFile, IsRefusedAtOnceSayingWhatItIs) {
    TestDataFolder data;
    const std::filesystem::path file = data.file("input");
    GetParam().make(file);
    std::vector<uint8_t> bytes;
    std::string error;
    EXPECT_FALSE(readRegularFile(file, CAP, bytes, error));
    EXPECT_EQ(error, GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, NotARegularFile,
    testing::Values(KindCase{"Fifo", makeFifo, "it is a FIFO, not a regular file"},
                    KindCase{"LinkToDevZero", makeZeroLink,
                             "it is a character device, not a regular file"},
                    KindCase{"Folder", makeFolder, "it is a folder, not a file"},
                    KindCase{"Socket", makeSocket, "it is a socket, not a regular file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DataFiles, ADataFileLongerThanItsCapIsAFailureNamingIt) {
    data.write("MONKEY.SPR", std::string(101, 'x'));
    ProgramEnd end = failureOf([] { readDataFile("Monkey.Spr", 100); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    // The message names the file as it is spelt in the folder, MONKEY.SPR, and not as it was asked
    // for.
    EXPECT_EQ(end.message, "cannot read " + data.file("MONKEY.SPR").string() +
                               ": it is 101 bytes long, longer than the 100 bytes allowed");
    // The cap itself is allowed: 101 bytes pass a cap of 101.
    EXPECT_EQ(text(readDataFile("Monkey.Spr", 101)), std::string(101, 'x'));
}

// ---- the folder's listing -----------------------------------------------------------------------

TEST_F(DataFiles, LoadsFromAnUnchangedFolderListItOnceAndNamesAsAskedNotAtAll) {
    // The files are in small letters and are asked for in capitals, so no name can be opened as
    // asked and the listing is needed. Three rounds of five names make 15 reads from one listing.
    const std::vector<std::string> names{"monkey.spr", "duck.spr", "sun.spr", "it.spr", "egg.spr"};
    for (const auto& name : names) data.write(name, name);
    data.write("Defaults.set", "d");
    // A fresh index sets the count of listings to 0, so only the reads below are counted.
    platform.dataIndex = DataFolderIndex{};
    for (int round = 0; round < 3; ++round) {
        for (const auto& name : names) {
            EXPECT_EQ(text(readDataFile(normalisedFileName(name), ANY_LENGTH)), name);
        }
    }
    EXPECT_EQ(platform.dataIndex.listings, 1u);
    // Asked for exactly as it is spelt on disk, the file opens without the folder being listed at
    // all.
    platform.dataIndex = DataFolderIndex{};
    EXPECT_EQ(text(readDataFile("Defaults.set", ANY_LENGTH)), "d");
    EXPECT_EQ(platform.dataIndex.listings, 0u);
}

TEST_F(DataFiles, AFileAddedOrRenamedAfterTheListingIsStillFound) {
    data.write("monkey.spr", "first");
    EXPECT_EQ(text(readDataFile("MONKEY.SPR", ANY_LENGTH)), "first");
    // Within the same moment of the folder's clock, too: a miss lists the folder again.
    data.write("duck.spr", "added");
    EXPECT_EQ(text(readDataFile("DUCK.SPR", ANY_LENGTH)), "added");
    // The listing still holds the old spelling, which no longer opens. The read has to list the
    // folder again rather than report the file missing.
    std::filesystem::rename(data.file("monkey.spr"), data.file("Monkey.Spr"));
    EXPECT_EQ(text(readDataFile("MONKEY.SPR", ANY_LENGTH)), "first");
}

// ---- writing ------------------------------------------------------------------------------------

TEST_F(DataFiles, WritingCreatesTheFileAsNamedWithNothingLeftBeside) {
    writeDataFile("Defaults.set", "10,1,75,1,0\r\n");
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
    struct stat info {};
    ASSERT_EQ(stat(data.file("Defaults.set").c_str(), &info), 0);
    // The owner must be able to read and write a newly made file; the rest of its mode is left
    // open here.
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST_F(DataFiles, WritingReplacesTheFileUnderTheCaseItHasAndKeepsItsMode) {
    // The file on disk is spelt differently from the name written, so a writer that took the name
    // as given would leave two files. Mode 0640 must pass to the new contents.
    data.write("DEFAULTS.SET", "20,0,150,0,0\r\n");
    chmod(data.file("DEFAULTS.SET").c_str(), 0640);
    writeDataFile("Defaults.set", "5,1,1,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"DEFAULTS.SET"});
    EXPECT_EQ(data.read("DEFAULTS.SET"), "5,1,1,1,0\r\n");
    struct stat info {};
    ASSERT_EQ(stat(data.file("DEFAULTS.SET").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST_F(DataFiles, ASettingsFileThatIsALinkHasItsTargetReplacedAndStaysALink) {
    std::filesystem::create_directory(data.file("elsewhere"));
    data.write("elsewhere/saved.set", "10,1,75,1,0\r\n");
    chmod(data.file("elsewhere/saved.set").c_str(), 0600);
    // The link's target is relative, so it has to be resolved from the link's own folder and not
    // from the working directory. Renaming a new file over the link's name would turn the link
    // into a plain file.
    std::filesystem::create_symlink("elsewhere/saved.set", data.file("Defaults.set"));
    writeDataFile("Defaults.set", "20,1,75,0,0\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(data.file("Defaults.set")));
    EXPECT_EQ(std::filesystem::read_symlink(data.file("Defaults.set")), "elsewhere/saved.set");
    EXPECT_EQ(data.read("elsewhere/saved.set"), "20,1,75,0,0\r\n");
    struct stat info {};
    ASSERT_EQ(stat(data.file("elsewhere/saved.set").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(names(), (std::vector<std::string>{"Defaults.set", "elsewhere"}));
    // One entry in the target's folder means that no temporary was left there either.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(data.file("elsewhere")),
                            std::filesystem::directory_iterator()),
              1);
}

// Renaming over a file asks only for rights on the folder, so a replacement would go through here.
// The refusal has to come from the file's own mode, 0444.
TEST_F(DataFiles, AFileTheUserMadeReadOnlyIsRefusedInAWritableFolder) {
    data.write("Defaults.set", "10,1,75,1,0\r\n");
    chmod(data.file("Defaults.set").c_str(), 0444);
    ProgramEnd end = failureOf([] { writeDataFile("Defaults.set", "20,1,75,1,0\r\n"); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_EQ(end.message, "cannot write " + data.file("Defaults.set").string() +
                               ": it is read-only (mode 0444): Permission denied");
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
}

TEST_F(DataFiles, TemporariesOfSavesCutShortGoAtTheNextSaveAndThoseOfARunningOneStay) {
    data.write("Defaults.set", "10,1,75,1,0\r\n");
    // A temporary is a dot, the file's name, a dot and six letters or digits. AbC123 and 000000
    // fit and go. Eight characters, an underscore, a missing first dot or another file's name mean
    // it is not this file's temporary, and it stays.
    for (const char* name : {".Defaults.set.AbC123", ".Defaults.set.000000", ".Defaults.set.Zz9Yy8",
                             ".Defaults.set.toolong1", ".Defaults.set.ab_c12",
                             "Defaults.set.AbC123", ".Other.set.AbC123"}) {
        data.write(name, "left");
    }
    // A save running in another process holds its temporary locked.
    int running = open(data.file(".Defaults.set.Zz9Yy8").c_str(), O_RDONLY);
    // The lock belongs to this opening of the file, so it conflicts with another opening even in
    // the same process. It must be held until the save is over, which is why the descriptor is
    // closed only afterwards.
    ASSERT_EQ(flock(running, LOCK_EX), 0);
    writeDataFile("Defaults.set", "20,1,75,1,0\r\n");
    close(running);
    EXPECT_EQ(names(), (std::vector<std::string>{".Defaults.set.Zz9Yy8", ".Defaults.set.ab_c12",
                                                 ".Defaults.set.toolong1", ".Other.set.AbC123",
                                                 "Defaults.set", "Defaults.set.AbC123"}));
}

TEST_F(DataFiles, AReplacementKeepsTheOwnerOfTheOldFile) {
    if (geteuid() != 0) GTEST_SKIP() << "only root may give a file away";
    data.write("Defaults.set", "10,1,75,1,0\r\n");
    // A file newly made by root belongs to user 0, so an owner other than that shows that the
    // replacement took over the old one.
    ASSERT_EQ(chown(data.file("Defaults.set").c_str(), 65534, 65534), 0);
    writeDataFile("Defaults.set", "20,1,75,1,0\r\n");
    struct stat info {};
    ASSERT_EQ(stat(data.file("Defaults.set").c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 65534u);
    EXPECT_EQ(info.st_gid, 65534u);
}

// Makes the folder refuse new files, even to root where the file system allows it (the
// immutable flag); otherwise only its permissions say so.
class ReadOnlyFolder {
  public:
    // The immutable flag is tried first, because permissions alone do not stop root. Where the
    // file system or the user's rights do not allow it, immutable_ stays false and only the mode
    // 0555 is left, so a test must ask refusesNewFiles() before it relies on the folder.
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            // Added to the flags read just before, so the others the folder has are kept.
            int immutable = flags | FS_IMMUTABLE_FL;
            immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
        }
        if (fd >= 0) close(fd);
        chmod(folder.c_str(), 0555);
    }
    // The flag has to go before the mode, since an immutable folder refuses a chmod. Without both
    // steps nothing in the folder could be removed afterwards.
    ~ReadOnlyFolder() {
        if (immutable_) {
            int fd = open(folder_.c_str(), O_RDONLY | O_DIRECTORY);
            int flags = 0;
            if (ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
                flags &= ~FS_IMMUTABLE_FL;
                ioctl(fd, FS_IOC_SETFLAGS, &flags);
            }
            close(fd);
        }
        chmod(folder_.c_str(), 0755);
    }
    // Whether a new file there is really refused.
    bool refusesNewFiles() const {
        // mkstemp writes the name it chose over the six X's, so it needs a string it may change.
        // The probe is unlinked at once and does not show up in a later names().
        std::string probe = (folder_ / ".probe-XXXXXX").string();
        int fd = mkstemp(probe.data());
        if (fd < 0) return true;
        close(fd);
        unlink(probe.c_str());
        return false;
    }

  private:
    std::filesystem::path folder_;
    bool immutable_ = false;
};

TEST_F(DataFiles, AWriteThatCannotBeginLeavesTheOldFileAndSaysWhy) {
    data.write("Defaults.set", "10,1,75,1,0\r\n");
    ProgramEnd end;
    {
        // The block ends the folder's read-only state before the checks below, and leaving by the
        // skip ends it as well.
        ReadOnlyFolder readOnly(data.path());
        if (!readOnly.refusesNewFiles())
            GTEST_SKIP() << "this folder cannot be made read-only here";
        end = failureOf([] { writeDataFile("Defaults.set", "20,1,75,1,0\r\n"); });
    }
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find(data.file("Defaults.set").string()), std::string::npos)
        << end.message;
    EXPECT_EQ(end.message.find('\n'), std::string::npos) << end.message;
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
}

// Files may grow to only a few bytes while it lives, as on a full disk.
class FileSizeLimit {
  public:
    // Going over the limit raises SIGXFSZ, which by default kills the process. Ignored, it lets
    // the write fail with "File too large". Only the soft limit is lowered, so it can be raised
    // again without special rights.
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
    // The limit goes back before the signal handler, so there is no moment at which a write over
    // the small limit could kill the process.
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, oldHandler_);
    }

  private:
    rlimit old_{};
    void (*oldHandler_)(int) = nullptr;
};

TEST_F(DataFiles, AWriteThatFailsHalfWayLeavesTheOldFileAndNoTemporary) {
    data.write("Defaults.set", "10,1,75,1,0\r\n");
    ProgramEnd end;
    {
        // The new text is 14 bytes long, so the write begins and then fails after 4. The limit
        // holds for the whole process, hence the block that ends it before the checks.
        FileSizeLimit limit(4);
        end = failureOf([] { writeDataFile("Defaults.set", "20,1,150,1,0\r\n"); });
    }
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find(data.file("Defaults.set").string()), std::string::npos)
        << end.message;
    EXPECT_NE(end.message.find("write failed"), std::string::npos) << end.message;
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
}

// ---- new files ----------------------------------------------------------------------------------

TEST_F(DataFiles, ANewFileIsWrittenWholeAndNeverReplacesOne) {
    std::string error;
    ASSERT_TRUE(writeNewFile(data.file("shot.png"), "picture", error)) << error;
    EXPECT_EQ(data.read("shot.png"), "picture");
    bool alreadyThere = false;
    // The flag tells a name already taken from other failures, so a caller can choose another
    // name.
    EXPECT_FALSE(writeNewFile(data.file("shot.png"), "another", error, &alreadyThere));
    EXPECT_TRUE(alreadyThere);
    EXPECT_EQ(error, "it exists already, and is never replaced");
    EXPECT_EQ(data.read("shot.png"), "picture");
    // A link that leads nowhere is a name taken too.
    std::filesystem::create_symlink("nowhere", data.file("link.png"));
    EXPECT_FALSE(writeNewFile(data.file("link.png"), "x", error, &alreadyThere));
    EXPECT_TRUE(alreadyThere);
    // Nothing was written through the link: its target still does not exist, while the link itself
    // stays in the listing.
    EXPECT_FALSE(std::filesystem::exists(data.file("nowhere")));
    EXPECT_EQ(names(), (std::vector<std::string>{"link.png", "shot.png"}));
    // The longest name a file may have: the temporary beside it has a shorter one.
    const std::string longest = std::string(251, 'n') + ".png";
    // 251 and 4 make 255 bytes, the usual limit of a name on Linux. A temporary named by adding to
    // this name could not be made.
    ASSERT_TRUE(writeNewFile(data.file(longest), "picture", error)) << error;
    EXPECT_EQ(data.read(longest), "picture");
}

TEST_F(DataFiles, ANewFileThatFailsHalfWayLeavesNothing) {
    std::string error;
    {
        FileSizeLimit limit(4);
        EXPECT_FALSE(writeNewFile(data.file("shot.png"), "a whole picture", error));
    }
    EXPECT_EQ(error, "write failed: File too large");
    EXPECT_TRUE(names().empty());
    // A missing folder is a failure; it is not made on the way.
    EXPECT_FALSE(writeNewFile(data.file("missing/shot.png"), "x", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
}

// ---- outputs written as the run goes ------------------------------------------------------------

TEST_F(DataFiles, AnOutputWhoseWriteFailedIsRemovedButADeviceIsLeftAlone) {
    OutputFile output;
    std::string error;
    ASSERT_TRUE(openOutputFile(data.file("trace.jsonl"), output, error)) << error;
    {
        FileSizeLimit limit(4);
        EXPECT_FALSE(writeOutput(output, "a line longer than four bytes\n", error));
    }
    // Here the error is the system's text alone, without the "write failed" that writeNewFile puts
    // before it.
    EXPECT_EQ(error, "File too large");
    discardOutputFile(output);
    EXPECT_TRUE(names().empty());
    // The same for a file that was there and that the output truncated.
    data.write("old.jsonl", "an old trace");
    ASSERT_TRUE(openOutputFile(data.file("old.jsonl"), output, error)) << error;
    // Opening the output has already emptied the old file, so removing it loses nothing more.
    discardOutputFile(output);
    EXPECT_TRUE(names().empty());
    if (std::filesystem::exists("/dev/full")) {
        // Writes to /dev/full fail as on a full disk. Discarding must go by the kind of file,
        // since a run as root could otherwise delete the device.
        ASSERT_TRUE(openOutputFile("/dev/full", output, error)) << error;
        EXPECT_FALSE(writeOutput(output, "x", error));
        EXPECT_EQ(error, "No space left on device");
        discardOutputFile(output);
        EXPECT_TRUE(std::filesystem::exists("/dev/full"));
    }
}

TEST_F(DataFiles, AnOutputWhoseNameAnotherFileTookMeanwhileIsNotRemoved) {
    OutputFile output;
    std::string error;
    ASSERT_TRUE(openOutputFile(data.file("record.keys"), output, error)) << error;
    // The name now leads to another file than the one the output opened, so the name alone cannot
    // decide what is removed.
    data.remove("record.keys");
    data.write("record.keys", "someone else's");
    discardOutputFile(output);
    EXPECT_EQ(data.read("record.keys"), "someone else's");
}

// A window notes what it cannot save; without one the save's failure ends the run, as before.
std::vector<std::string> notesToThePlayer;

// What makes this a window to the save is that it is not headless. The callbacks capture nothing,
// so the notes go into the vector above, which a test has to clear before it counts them.
const Backend NOTING_WINDOW = {
    .name = "noting",
    .description = "a window that only takes notes",
    .headless = false,
    .open = [](const PlatformConfig&) {},
    .close = [] {},
    .pumpEvents = [] {},
    .showScreen = [] {},
    .sleep = [](ClockTime) {},
    .idle = [](ClockTime) {},
    .setNote = [](std::string_view) {},
    .noteToPlayer = [](const std::string& message) { notesToThePlayer.push_back(message); },
};

TEST_F(DataFiles, ASaveThatFailsIsANoteInAWindowAndEndsARunWithoutOne) {
    data.write("Defaults.set", "10,1,75,1,0\r\n");
    notesToThePlayer.clear();
    ProgramEnd inAWindow, headless;
    {
        FileSizeLimit limit(4);
        // The same save fails twice and only the backend differs. In the window the call returns,
        // which failureOf reports as EXIT_NORMAL; without one it ends the run with the same words
        // that the note holds.
        platform.video = &NOTING_WINDOW;
        inAWindow = failureOf([] { saveDataFile("Defaults.set", "20,1,150,1,0\r\n"); });
        platform.video = &BACKEND_NONE;
        headless = failureOf([] { saveDataFile("Defaults.set", "20,1,150,1,0\r\n"); });
        platform.video = nullptr;
    }
    EXPECT_EQ(inAWindow.status, EXIT_NORMAL);
    ASSERT_EQ(notesToThePlayer.size(), 1u);
    EXPECT_EQ(headless.status, EXIT_FAILURE_RUN);
    EXPECT_EQ(notesToThePlayer[0], headless.message);
    EXPECT_NE(headless.message.find(data.file("Defaults.set").string()), std::string::npos)
        << headless.message;
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
}

// ---- what a session keeps and what waits for its frame ---------------------------------------

TEST_F(DataFiles, KeptSheetsAreReadFromMemoryAndANameTwoFilesShareFromTheFolder) {
    data.write("Monkey.SPR", "kept");
    // Two files whose names differ only in case leave it open which one is meant, so neither is
    // served from memory and the folder's rule decides: the one spelt as asked.
    data.write("IT.SPR", "one");
    data.write("it.spr", "two");
    // The sheets are read at this point. The change to Monkey.SPR made afterwards is not seen,
    // while Duck.spr, which was not there yet, is still read from the folder.
    keepSheetFiles(ANY_LENGTH);
    data.write("Monkey.SPR", "changed");
    data.write("Duck.spr", "new");
    EXPECT_EQ(text(readSheetFile("MONKEY.SPR", ANY_LENGTH)), "kept");
    EXPECT_EQ(text(readSheetFile("it.spr", ANY_LENGTH)), "two");
    EXPECT_EQ(text(readSheetFile("DUCK.SPR", ANY_LENGTH)), "new");
    // A kept sheet longer than the cap is the folder's, with its failure.
    EXPECT_EQ(failureOf([] { readSheetFile("MONKEY.SPR", 3); }).status, EXIT_FAILURE_RUN);
}

TEST_F(DataFiles, StagedOutputsReachTheirFileOnlyWhenWrittenAndADroppedStageNever) {
    OutputFile out;
    std::string error;
    ASSERT_TRUE(openOutputFile(data.file("trace.txt"), out, error)) << error;
    std::vector<StagedOutput> stage;
    // From here writeOutput succeeds by adding to this list and leaves the file alone. Clearing
    // the list therefore drops the text for good, as happens to "dropped" below.
    stageOutputsIn(&stage);
    ASSERT_TRUE(writeOutput(out, "dropped\n", error));
    EXPECT_EQ(stage.size(), 1u);
    stage.clear();
    ASSERT_TRUE(writeOutput(out, "one\n", error));
    ASSERT_TRUE(writeOutput(out, "two\n", error));
    EXPECT_EQ(data.read("trace.txt"), "");
    // The texts reach the file in the order they were written, and the list is left empty for the
    // next round.
    writeStagedOutputs(stage);
    EXPECT_TRUE(stage.empty());
    // The staging points at a vector local to this test, so it has to be turned off before that
    // vector goes. After this, writes reach the file directly again.
    stageOutputsIn(nullptr);
    ASSERT_TRUE(writeOutput(out, "three\n", error));
    EXPECT_EQ(data.read("trace.txt"), "one\ntwo\nthree\n");
    ASSERT_TRUE(closeOutputFile(out, error)) << error;
}

}  // namespace
