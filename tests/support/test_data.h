#pragma once
// Test fixtures: a data folder of a test's own, filled with plain generated sprite sheets under
// every name the game opens, and ways to run the whole program on it.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The bytes of a sprite-sheet file: a 7-byte header, then each frame as width x 8, height and the
// pixels. pixel(frame, x, y) gives the colour of each pixel.
std::vector<uint8_t> makeSheetBytes(int width, int height, int frames,
                                    const std::function<uint8_t(int, int, int)>& pixel);
// Frame f a solid rectangle of colour + f.
std::vector<uint8_t> solidSheetBytes(int width, int height, int frames, uint8_t colour);

struct GeneratedSheet {
    std::string fileName;  // as the game names it, e.g. "MONKEY.SPR"
    int width;
    int height;
    int frames;
    uint8_t colour;  // frame f is solid colour + f
};
// One entry for every sheet the game reads, each with colours of its own.
const std::vector<GeneratedSheet>& generatedSheets();
// The colour of frame 0 of a generated sheet, by the game's name for it (any case).
uint8_t generatedColour(std::string_view fileName);

// A temporary folder, removed again with the fixture.
class TestDataFolder {
  public:
    // With every generated sheet and the settings line 10,1,75,1,0, in the temporary folder or in
    // the given one.
    TestDataFolder();
    explicit TestDataFolder(const std::filesystem::path& parent);
    ~TestDataFolder();
    TestDataFolder(const TestDataFolder&) = delete;
    TestDataFolder& operator=(const TestDataFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path file(std::string_view name) const { return path_ / std::string(name); }
    void write(std::string_view name, std::string_view bytes) const;
    void write(std::string_view name, const std::vector<uint8_t>& bytes) const;
    std::string read(std::string_view name) const;
    void remove(std::string_view name) const;

  private:
    std::filesystem::path path_;
};

// Runs the program in this process with these arguments (no program name), headless unless the
// arguments say otherwise, on the folder's data; returns the exit status.
int runGrallInProcess(const TestDataFolder& data, std::vector<std::string> args);

struct ProcessResult {
    int status = -1;  // 128 + the signal for a program that a signal ended
    std::string standardError;
};
struct ProcessOptions {
    // A program still running after this long is ended by SIGALRM (0: never), so that a test of
    // something that once hung ends in bounded time.
    unsigned timeoutSeconds = 0;
    // Runs in the child just before the program starts (limits, redirections).
    std::function<void()> prepare;
};
// Runs the built program as a child process with these arguments (no program name).
ProcessResult runGrallProcess(const std::vector<std::string>& args,
                              const ProcessOptions& options = {});
// The same for a program elsewhere (a copy of the built one).
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options = {});
