// Files in the data folder: names match regardless of case with blanks before the dot ignored,
// only plain names are opened, and a replaced file is never left damaged.
#include "shell/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "shell/platform/ending.h"
#include "support/test_data.h"

namespace {

// A data folder holding only the files a test puts there.
class DataFiles : public testing::Test {
  protected:
    void SetUp() override {
        for (const auto& entry : std::filesystem::directory_iterator(data.path())) {
            std::filesystem::remove(entry.path());
        }
        setDataFolder(data.path());
    }
    void TearDown() override { setDataFolder("."); }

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
    return ProgramEnd{EXIT_NORMAL, ""};
}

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
        EXPECT_FALSE(found.has_value()) << *found;
    } else {
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(*found, data.file(c.found));
    }
}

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
    EXPECT_EQ(text(readDataFile("Back1.Spr")), "mixed");
    EXPECT_EQ(text(readDataFile("BACK1.SPR")), "upper");
    EXPECT_EQ(text(readDataFile("back1.spr")), "upper");  // "BACK1.SPR" sorts first
    EXPECT_EQ(text(readDataFile("Back1  .Spr")), "upper");
}

TEST_F(DataFiles, AFolderOfTheSameNameIsNoFile) {
    std::filesystem::create_directory(data.file("IT.SPR"));
    EXPECT_FALSE(findDataFile("it.spr").has_value());
}

class RefusedName : public DataFiles, public testing::WithParamInterface<const char*> {};

TEST_P(RefusedName, WithAPathSeparatorOrNoNameIsNeitherFoundReadNorWritten) {
    std::filesystem::create_directory(data.file("sub"));
    data.write("sub/MONKEY.SPR", "inside");
    data.write("MONKEY.SPR", "outside");
    std::string name = GetParam();
    EXPECT_FALSE(findDataFile(name).has_value());
    ProgramEnd read = failureOf([&] { readDataFile(name); });
    EXPECT_EQ(read.status, EXIT_FAILURE_RUN);
    EXPECT_NE(read.message.find("refused"), std::string::npos) << read.message;
    ProgramEnd write = failureOf([&] { writeDataFile(name, "x"); });
    EXPECT_EQ(write.status, EXIT_FAILURE_RUN);
    EXPECT_EQ(data.read("sub/MONKEY.SPR"), "inside");
    EXPECT_EQ(data.read("MONKEY.SPR"), "outside");
}

INSTANTIATE_TEST_SUITE_P(Names, RefusedName,
                         testing::Values("sub/MONKEY.SPR", "../MONKEY.SPR", "./MONKEY.SPR",
                                         "sub\\MONKEY.SPR", "/etc/passwd", "", ".", ".."));

// ---- reading ------------------------------------------------------------------------------------

TEST_F(DataFiles, ReadsTheWholeFileByteForByte) {
    std::string bytes("\x00\x01\xFF\r\n\x1A tail", 10);
    data.write("BigShit.spr", bytes);
    EXPECT_EQ(text(readDataFile("BIGSHIT.SPR")), bytes);
    data.write("empty.spr", "");
    EXPECT_TRUE(readDataFile("EMPTY.SPR").empty());
}

TEST_F(DataFiles, AMissingFileIsAFailureNamingTheFileAndTheFolder) {
    ProgramEnd end = failureOf([] { readDataFile("MUDHOG.SPR"); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find("MUDHOG.SPR"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(data.path().string()), std::string::npos) << end.message;
}

TEST_F(DataFiles, AMissingFolderIsAFailureNamingTheFolder) {
    setDataFolder(data.file("gone"));
    ProgramEnd end = failureOf([] { readDataFile("Defaults.set"); });
    EXPECT_EQ(end.status, EXIT_FAILURE_RUN);
    EXPECT_NE(end.message.find("Defaults.set"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find(data.file("gone").string()), std::string::npos) << end.message;
}

// ---- writing ------------------------------------------------------------------------------------

TEST_F(DataFiles, WritingCreatesTheFileAsNamedWithNothingLeftBeside) {
    writeDataFile("Defaults.set", "10,1,75,1,0\r\n");
    EXPECT_EQ(data.read("Defaults.set"), "10,1,75,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"Defaults.set"});
    struct stat info {};
    ASSERT_EQ(stat(data.file("Defaults.set").c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IRUSR, 0u);
    EXPECT_NE(info.st_mode & S_IWUSR, 0u);
}

TEST_F(DataFiles, WritingReplacesTheFileUnderTheCaseItHasAndKeepsItsMode) {
    data.write("DEFAULTS.SET", "20,0,150,0,0\r\n");
    chmod(data.file("DEFAULTS.SET").c_str(), 0640);
    writeDataFile("Defaults.set", "5,1,1,1,0\r\n");
    EXPECT_EQ(names(), std::vector<std::string>{"DEFAULTS.SET"});
    EXPECT_EQ(data.read("DEFAULTS.SET"), "5,1,1,1,0\r\n");
    struct stat info {};
    ASSERT_EQ(stat(data.file("DEFAULTS.SET").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// Makes the folder refuse new files, even to root where the file system allows it (the
// immutable flag); otherwise only its permissions say so.
class ReadOnlyFolder {
  public:
    explicit ReadOnlyFolder(const std::filesystem::path& folder) : folder_(folder) {
        int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
        int flags = 0;
        if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            int immutable = flags | FS_IMMUTABLE_FL;
            immutable_ = ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0;
        }
        if (fd >= 0) close(fd);
        chmod(folder.c_str(), 0555);
    }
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
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        oldHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small = old_;
        small.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &small);
    }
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

}  // namespace
