/*
 * Builds sprite-sheet files in memory, fills a temporary folder with them, and runs the game on
 * such a folder, either inside the test process or as a child. generatedSheets is the one table
 * behind both the files and generatedColour, so a test can ask which colour a sheet was written
 * with. The folder exists from the construction of a TestDataFolder to its destruction, so a
 * program using it has to end before that. The child runner collects standard error through a pipe
 * and turns the way the child ended into one number.
 */
#include "support/test_data.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "shell/program.h"

std::vector<uint8_t> makeSheetBytes(int width, int height, int frames,
                                    const std::function<uint8_t(int, int, int)>& pixel) {
    // Two words hold width and height, and each further word holds two pixels. A 30 by 30 frame
    // takes 450 + 2 = 452 words, or 904 bytes.
    const int frameSize = (width * height) / 2 + 2;  // words
    std::vector<uint8_t> data(static_cast<size_t>(frameSize) * 2 * frames, 0);
    for (int f = 0; f < frames; ++f) {
        uint8_t* frame = data.data() + static_cast<size_t>(f) * frameSize * 2;
        // Both header fields are stored low byte first. A width of 30 is stored as 240, the bytes
        // F0 00.
        frame[0] = static_cast<uint8_t>((width * 8) & 0xFF);
        frame[1] = static_cast<uint8_t>((width * 8) >> 8);
        frame[2] = static_cast<uint8_t>(height & 0xFF);
        frame[3] = static_cast<uint8_t>(height >> 8);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                size_t at = 4 + static_cast<size_t>(y) * width + x;
                // Halving an odd pixel count rounds down, so the last pixel has no room: 25 by 35
                // is 875 pixels, but the frame has 878 - 4 = 874 pixel bytes. The test keeps that
                // pixel from landing in the next frame or past the end.
                if (at < static_cast<size_t>(frameSize) * 2) frame[at] = pixel(f, x, y);
            }
        }
    }
    std::vector<uint8_t> file(7 + data.size(), 0);
    file[0] = 0xFD;
    file[2] = 0xA0;
    // The data length is a 16-bit field, low byte first, so the frames together must stay below
    // 65536 bytes. Three 30 by 30 frames take 2712 bytes, stored as 98 0A.
    file[5] = static_cast<uint8_t>(data.size() & 0xFF);
    file[6] = static_cast<uint8_t>(data.size() >> 8);
    std::copy(data.begin(), data.end(), file.begin() + 7);
    return file;
}

std::vector<uint8_t> solidSheetBytes(int width, int height, int frames, uint8_t colour) {
    return makeSheetBytes(width, height, frames,
                          [colour](int f, int, int) { return static_cast<uint8_t>(colour + f); });
}

const std::vector<GeneratedSheet>& generatedSheets() {
    // The list is built on the first call and then kept, so references into it stay valid until
    // the program ends.
    static const std::vector<GeneratedSheet> SHEETS = [] {
        std::vector<GeneratedSheet> list;
        uint8_t colour = 100;
        auto add = [&](const char* name, int w, int h, int frames) {
            list.push_back({name, w, h, frames, colour});
            // The step equals the largest frame count, so no two frames share a colour: the first
            // sheet uses 100 to 102, the second 103 to 105, and the last of the 45 ends at 234,
            // below the 8-bit limit. A sheet with more frames would need a larger step, and a new
            // entry shifts the colours of those after it.
            colour = static_cast<uint8_t>(colour + 3);
        };
        for (const char* name :
             {"MONKEY", "DBIRD", "DUCK", "KANGAROO", "BEERMAN", "PICKEL", "DEVIL", "MUDHOG",
              "SMOKEY", "SPACEBOY", "SUN", "BIGLUMP", "SNOUTER", "STINKO", "GRUB", "GUMMYGOB"}) {
            add((std::string(name) + ".SPR").c_str(), 30, 30, 3);
        }
        for (const char* name : {"SMOKES", "GLASS", "EGG", "BUCKET", "BGLASS", "PJAR", "FIRE",
                                 "SHIT", "SSMOKE", "BATTERY", "SNOT", "CHOMPS", "FLEM", "SPACEB"}) {
            add((std::string(name) + ".SPR").c_str(), 10, 10, 3);
        }
        add("IT.SPR", 10, 5, 3);
        for (const char* name : {"Bomb.SPR", "SpeedUp.SPR", "Changer.SPR", "Switch.SPR"}) {
            add(name, 12, 12, 3);
        }
        for (const char* name : {"BackDrop.Spr", "Back1.Spr", "Back2.Spr"}) add(name, 30, 30, 1);
        for (const char* name : {"GrallG.Spr", "GrallR.Spr", "GrallA.Spr", "GrallL.Spr"}) {
            add(name, 28, 40, 1);
        }
        for (const char* name : {"GrallV.Spr", "GrallS.Spr"}) add(name, 25, 35, 1);
        add("BigShit.spr", 30, 20, 3);
        return list;
    }();
    return SHEETS;
}

namespace {

std::string upper(std::string_view text) {
    std::string out(text);
    // toupper is undefined for negative values, which a plain char may hold, hence the cast to
    // unsigned char first.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

uint8_t generatedColour(std::string_view fileName) {
    for (const auto& sheet : generatedSheets()) {
        if (upper(sheet.fileName) == upper(fileName)) return sheet.colour;
    }
    // Throwing makes a misspelt sheet name fail the test instead of comparing against a made-up
    // colour.
    throw std::invalid_argument("no generated sheet " + std::string(fileName));
}

TestDataFolder::TestDataFolder() : TestDataFolder(std::filesystem::temp_directory_path()) {}

TestDataFolder::TestDataFolder(const std::filesystem::path& parent) {
    std::string pattern = (parent / "grall-test-XXXXXX").string();
    // mkdtemp replaces the X's in place with a unique suffix, so the string must be writable and
    // holds the real path only after the call.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
    path_ = pattern;
    for (const auto& sheet : generatedSheets()) {
        write(sheet.fileName,
              solidSheetBytes(sheet.width, sheet.height, sheet.frames, sheet.colour));
    }
    write("Defaults.set", "10,1,75,1,0\r\n");
}

TestDataFolder::~TestDataFolder() {
    std::error_code ec;
    // A test may have taken away its own rights to the folder, which would stop the removal. The
    // error code overloads keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

void TestDataFolder::write(std::string_view name, std::string_view bytes) const {
    std::ofstream out(file(name), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TestDataFolder::write(std::string_view name, const std::vector<uint8_t>& bytes) const {
    write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::string TestDataFolder::read(std::string_view name) const {
    // A file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(file(name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TestDataFolder::remove(std::string_view name) const {
    std::filesystem::remove(file(name));
}

int runGrallInProcess(const TestDataFolder& data, std::vector<std::string> args) {
    std::vector<std::string> all{"grall", "--data", data.path().string()};
    // The default is added only when the caller has not chosen a video mode.
    if (std::find(args.begin(), args.end(), "--video") == args.end()) {
        all.insert(all.end(), {"--video", "none"});
    }
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    // The pointers refer to strings inside all, so all must not change from here until runGrall
    // returns.
    for (const auto& a : all) argv.push_back(a.c_str());
    return runGrall(static_cast<int>(argv.size()), argv.data());
}

ProcessResult runGrallProcess(const std::vector<std::string>& args, const ProcessOptions& options) {
    return runProcess(GRALL_BINARY, args, options);
}

ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::string>& args,
                         const ProcessOptions& options) {
    // A pipe, which no file size limit of the child cuts short.
    int errors[2];
    if (pipe(errors) != 0) throw std::runtime_error("cannot make a pipe");
    ProcessResult result;
    pid_t child = fork();
    if (child == 0) {
        close(errors[0]);
        dup2(errors[1], STDERR_FILENO);
        close(errors[1]);
        // Standard error already goes to the pipe here, so what prepare writes to it ends up in
        // the result too.
        if (options.prepare) options.prepare();
        // The alarm outlives exec.
        if (options.timeoutSeconds > 0) alarm(options.timeoutSeconds);
        std::vector<const char*> argv{program.c_str()};
        for (const auto& a : args) argv.push_back(a.c_str());
        argv.push_back(nullptr);
        execv(program.c_str(), const_cast<char* const*>(argv.data()));
        // Reached only if execv fails. _exit skips the exit handlers and buffered output that the
        // child inherited from the test process.
        _exit(127);
    }
    // The parent has to drop its own write end, or the read below would never see the end of the
    // pipe.
    close(errors[1]);
    char buffer[4096];
    // Reading comes before waiting because a child that fills the pipe blocks until someone
    // empties it. The loop ends once every write end is closed, and a read interrupted by a signal
    // is tried again.
    for (ssize_t n; (n = read(errors[0], buffer, sizeof buffer)) != 0;) {
        if (n > 0) result.standardError.append(buffer, static_cast<size_t>(n));
        if (n < 0 && errno != EINTR) break;
    }
    close(errors[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // An exit status passes through unchanged. A child ended by SIGALRM, signal 14 on Linux, gives
    // 142.
    result.status = WIFEXITED(status)     ? WEXITSTATUS(status)
                    : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                          : -1;
    return result;
}
