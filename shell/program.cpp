#include "shell/program.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "graphics/icon.h"
#include "graphics/sprites.h"
#include "match/trace.h"
#include "relay/protocol.h"
#include "shell/online_state.h"
#include "shell/online_waiting.h"
#include "shell/platform/host/backend.h"
#include "shell/platform/host/controls.h"
#include "shell/platform/host/digests.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/platform.h"
#include "shell/platform/online/online.h"
#include "shell/platform/online/rollback.h"
#include "shell/platform/online/transport.h"
#include "shell/settings.h"
#include "shell/startup.h"
#include "shell/version.h"

namespace {

// A headless run always ends: at this tick (about 15 hours of game time) unless told otherwise.
constexpr int64_t HEADLESS_TICK_LIMIT = 1000000;

// The options as typed; numbers stay text until they are checked, so that "-1" or "1e3" is a
// usage error rather than a number the option parser bent into range.
struct CommandLine {
    std::string dataFolder;  // empty: found by findDataFolders
    std::string video = availableBackends().front()->name;
    std::string clock;
    std::string seed;
    std::string keysFile;
    std::string typedKeysFile;
    std::string recordFile;
    std::string traceFile;
    std::string digestsFile;
    std::vector<std::string> screenshots;
    std::string maxTicks;
    std::string fontFile;
    bool squarePixels = false;
    std::optional<std::string> host;  // "" for --host alone
    std::string join;
    std::string relay;
    std::string sessionFigures;
    bool pauseOnFocusLoss = false;
    bool once = false;
    bool keysByLetter = false;
    bool printControls = false;
};

// Callers count on this never returning: they dereference the optional they have just checked, and
// chooseVideo and chooseClock have no return after it.
[[noreturn]] void usageError(const std::string& message) {
    endProgramWithStatus(EXIT_USAGE, message);
}

// Digits only: no sign, no blanks, no exponent, and within the type's range.
template <typename Number>
std::optional<Number> wholeNumber(std::string_view text) {
    Number value{};
    // from_chars takes a minus sign for signed types, so the first character is checked here;
    // otherwise "-1" would pass as an int64_t.
    if (text.empty() || text[0] < '0' || text[0] > '9') return std::nullopt;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Both tests are needed: "12x" parses as 12 without an error but stops before the end, while a
    // number too large for the type consumes its digits and sets ec. Leading zeros are accepted,
    // so "007" is 7.
    if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Splits at the first '=', so the file name may contain others: "100=a=b.png" is tick 100 and file
// "a=b.png".
ScheduledScreenshot parseScreenshot(const std::string& text) {
    auto equals = text.find('=');
    std::optional<int64_t> tick;
    if (equals != std::string::npos)
        tick = wholeNumber<int64_t>(std::string_view(text).substr(0, equals));
    // The order matters: without an '=' the tick is empty and the test ends there, before npos + 1
    // would wrap round to 0. "5=" is refused by the second half, as equals + 1 is 2, the size of
    // the text.
    if (!tick || equals + 1 >= text.size()) {
        usageError("--screenshot expects TICK=FILE with TICK a whole number >= 0, not '" +
                   shownText(text) + "'");
    }
    return ScheduledScreenshot{*tick, text.substr(equals + 1)};
}

// The path from the root with its links followed as far as they lead: "a.png" and "./a.png" are
// one file. (Of a relative path none of whose folders exist yet, weakly_canonical alone would
// give the path as it is.)
std::filesystem::path wholePath(const std::filesystem::path& file) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(file, ec).lexically_normal();
    // weakly_canonical resolves the part of the path that exists and keeps the rest as written, so
    // a file still to be created can be compared. If it fails, the absolute path with its dots
    // removed has to do.
    std::filesystem::path where = std::filesystem::weakly_canonical(absolute, ec);
    return ec ? absolute : where;
}

// A screenshot never replaces a file: one that is there already, or that another --screenshot
// writes too, is refused before the run begins.
void checkScreenshotFiles(const std::vector<ScheduledScreenshot>& screenshots) {
    std::set<std::filesystem::path> taken;
    for (const auto& shot : screenshots) {
        const std::string shown = shownPath(shot.file);
        // A path ending in a slash, such as "shots/", has no file name.
        if (!shot.file.has_filename()) usageError("--screenshot " + shown + " names no file");
        std::error_code ec;
        // symlink_status looks at the link itself, so a link that points nowhere counts as
        // existing too, and nothing is written through it.
        if (std::filesystem::symlink_status(shot.file, ec).type() !=
            std::filesystem::file_type::not_found) {
            usageError("--screenshot " + shown +
                       ": the file exists already, and a screenshot never replaces a file");
        }
        // Compares whole paths, because neither file exists yet and there is no inode to tell them
        // apart by.
        if (!taken.insert(wholePath(shot.file)).second) {
            usageError("--screenshot " + shown +
                       " is given for two ticks; each needs a file of its own");
        }
    }
}

// What makes two names one file: a regular file's device and inode, a missing file's whole path.
// A device or a FIFO (/dev/stdout, /dev/null) is no file of the run's own: outputs may share it.
std::optional<std::string> fileIdentity(const std::filesystem::path& file) {
    struct stat info {};
    // stat follows links, so a symbolic or hard link to a file gives the same device and inode as
    // the file itself.
    if (stat(file.c_str(), &info) == 0) {
        if (!S_ISREG(info.st_mode)) return std::nullopt;
        return std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    }
    // Reached when stat fails, as it does for a file not created yet. Two options naming the same
    // new file by different spellings still get equal text.
    return wholePath(file).string();
}

// Two outputs written into one file would write over each other's lines: each needs its own.
void checkOutputFiles(const CommandLine& line,
                      const std::vector<ScheduledScreenshot>& screenshots) {
    // From a file's identity to the option that claimed it first; emplace leaves an earlier entry
    // alone, so the message can name both options.
    std::map<std::string, std::string> taken;
    const auto take = [&taken](const std::string& option, const std::filesystem::path& file) {
        // An empty path is an option that was not given.
        if (file.empty()) return;
        const std::optional<std::string> identity = fileIdentity(file);
        if (!identity) return;
        const auto [earlier, fresh] = taken.emplace(*identity, option);
        if (!fresh) {
            usageError(option + " " + shownPath(file) + " is the file of " + earlier->second +
                       " too; each output needs a file of its own");
        }
    };
    take("--record", line.recordFile);
    take("--trace", line.traceFile);
    take("--digests", line.digestsFile);
    take("--session-figures", line.sessionFigures);
    // The screenshots come after the other outputs, so one that collides with, say, the record
    // file is reported as "--screenshot ... is the file of --record too".
    for (const auto& shot : screenshots) take("--screenshot", shot.file);
}

// Nanoseconds since the clock's epoch. It is read once per run, by chooseSeed, and the result is
// kept in the config, so that whatever needs the seed later sees the same number.
uint64_t seedFromClock() {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

// A script that cannot be read or parsed is a usage error, while running out of memory over it is
// a failure of the run, hence the separate catch around the parsing.
KeyScript readKeyScript(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readRegularFile(file, KEY_SCRIPT_MAX_BYTES, bytes, error))
        usageError("cannot read key script " + shownPath(file) + ": " + error);
    KeyScript script;
    try {
        const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        if (!parseKeyScript(text, file, script, error)) usageError("bad key script " + error);
    } catch (const std::bad_alloc&) {
        failProgram("not enough memory for key script " + shownPath(file));
    }
    return script;
}

// An unreadable font and a malformed one are both usage errors, found while the config is built
// and so before the platform starts.
RomFont readFont(const std::string& file) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!readRegularFile(file, FONT_FILE_MAX_BYTES, bytes, error))
        usageError("cannot read font file " + shownPath(file) + ": " + error);
    RomFont font;
    if (!parseFontFile(bytes, font, error))
        usageError("bad font file " + shownPath(file) + ": " + error);
    return font;
}

// The order of preference is --seed, then the script's own seed, then the clock. A script that
// begins "seed 42" run with --seed 7 therefore plays with 7. The script must have been read before
// this is called.
uint64_t chooseSeed(const CommandLine& line, const KeyScript& keys) {
    if (!line.seed.empty()) {
        auto seed = wholeNumber<uint64_t>(line.seed);
        if (!seed) {
            usageError("--seed expects a whole number from 0 to 18446744073709551615, not '" +
                       shownText(line.seed) + "'");
        }
        return *seed;
    }
    return keys.seed ? *keys.seed : seedFromClock();
}

int64_t chooseTickLimit(const CommandLine& line, const Backend& video) {
    if (!line.maxTicks.empty()) {
        auto limit = wholeNumber<int64_t>(line.maxTicks);
        if (!limit) {
            usageError("--max-ticks expects a whole number >= 0, not '" + shownText(line.maxTicks) +
                       "'");
        }
        return *limit;
    }
    // With no option a windowed backend gets -1, a value that cannot be typed because wholeNumber
    // refuses signs. A typed 0 is kept as 0, and a typed limit also replaces the headless default.
    return video.headless ? HEADLESS_TICK_LIMIT : -1;
}

// The backends' names joined by `between`, the last two by `last`: "sdl or none", "sdl|none".
std::string backendNames(std::string_view between, std::string_view last) {
    std::string names;
    const auto backends = availableBackends();
    for (size_t i = 0; i < backends.size(); ++i) {
        // The separator goes before each name but the first. With three names a, b and c,
        // `between` precedes b and `last` precedes c; with two names only `last` is used.
        if (i > 0) names += i + 1 == backends.size() ? last : between;
        names += backends[i]->name;
    }
    return names;
}

// "sdl: a real window (default); none: no window at all"
std::string backendsHelp() {
    std::string help;
    for (const Backend* backend : availableBackends()) {
        if (!help.empty()) help += "; ";
        help += std::string(backend->name) + ": " + backend->description;
        if (backend == availableBackends().front()) help += " (default)";
    }
    return help;
}

const Backend* chooseVideo(const std::string& video) {
    if (const Backend* backend = findBackend(video)) return backend;
    usageError("--video expects " + backendNames(", ", " or ") + ", not '" + shownText(video) +
               "'");
}

ClockKind chooseClock(const std::string& clock, const Backend& video) {
    // The default depends on the backend, so the video option has to be settled first. An explicit
    // --clock wins with either kind of backend.
    if (clock.empty()) return video.headless ? ClockKind::Virtual : ClockKind::Real;
    if (clock == "real") return ClockKind::Real;
    if (clock == "virtual") return ClockKind::Virtual;
    usageError("--clock expects real or virtual, not '" + shownText(clock) + "'");
}

// The port after the colon of "ADDRESS:PORT" or "HOST:PORT", or the whole of "PORT".
std::optional<uint16_t> parsePort(std::string_view text, uint16_t lowest) {
    auto port = wholeNumber<uint32_t>(text);
    // Read as 32 bits and then limited, so 70000 parses and is refused here. The lowest port is
    // the caller's choice: a host may give 0, a joiner may not.
    if (!port || *port < lowest || *port > 65535) return std::nullopt;
    return static_cast<uint16_t>(*port);
}

// "HOST", "HOST:PORT", "[IPV6]" or "[IPV6]:PORT": the address in host (without the brackets)
// and the port's text in port, empty when none is given. An IPv6 address with a port needs its
// brackets; one without may go bare ("::1"). false for anything else.
bool splitAddress(std::string_view text, std::string& host, std::string_view& port) {
    port = {};
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        if (close == std::string_view::npos || close == 1) return false;
        host = std::string(text.substr(1, close - 1));
        const std::string_view rest = text.substr(close + 1);
        if (rest.empty()) return host.find(':') != std::string::npos;
        if (rest.front() != ':' || rest.size() == 1) return false;
        port = rest.substr(1);
        return host.find(':') != std::string::npos;
    }
    const size_t colon = text.find(':');
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
        host = std::string(text);  // no port, or a bare IPv6 address
        return !host.empty();
    }
    host = std::string(text.substr(0, colon));
    port = text.substr(colon + 1);
    return !host.empty() && !port.empty();
}

void parseHostOption(const CommandLine& line, OnlineConfig& online) {
    online.role = OnlineRole::Host;
    online.port = ONLINE_DEFAULT_PORT;
    const std::string& text = *line.host;
    if (!line.relay.empty()) {
        if (!text.empty()) {
            usageError("--host takes no address with --relay: the room is at the relay, not '" +
                       shownText(text) + "'");
        }
        std::string error;
        auto relay = parseRelayAddress(line.relay, error);
        if (!relay) usageError("--relay expects HOST[:PORT]: " + error);
        online.throughRelay = true;
        online.address = relay->first;
        online.port = relay->second;
        return;
    }
    if (text.empty()) return;
    const auto bad = [&] {
        usageError(
            "--host expects [[ADDRESS:]PORT] with PORT from 0 to 65535 (an IPv6 ADDRESS in "
            "brackets, [::]:17495), not '" +
            shownText(text) + "'");
    };
    // A number alone is the port.
    if (auto port = parsePort(text, 0)) {
        online.port = *port;
        return;
    }
    std::string address;
    std::string_view port;
    if (!splitAddress(text, address, port) || port.empty()) bad();
    auto number = parsePort(port, 0);
    if (!number) bad();
    online.address = address;
    online.port = *number;
}

void parseJoinOption(const CommandLine& line, OnlineConfig& online) {
    online.role = OnlineRole::Join;
    if (line.join.find('@') != std::string::npos) {
        std::string error;
        auto target = parseRelayTarget(line.join, error);
        if (!target) usageError("--join expects CODE@HOST[:PORT] or HOST[:PORT]: " + error);
        online.throughRelay = true;
        online.roomCode = target->code;
        online.address = target->host;
        online.port = target->port;
        return;
    }
    online.port = ONLINE_DEFAULT_PORT;
    std::string address;
    std::string_view port;
    const bool split = splitAddress(line.join, address, port);
    auto number = port.empty() ? std::optional<uint16_t>(ONLINE_DEFAULT_PORT) : parsePort(port, 1);
    if (!split || !number) {
        usageError(
            "--join expects HOST[:PORT] with PORT from 1 to 65535 (an IPv6 HOST in "
            "brackets, [::1]:17495), or CODE@HOST[:PORT] for a room at a relay, not '" +
            shownText(line.join) + "'");
    }
    online.address = address;
    online.port = *number;
}

[[gnu::noinline]] OnlineConfig onlineConfig(const CommandLine& line) {
    OnlineConfig online;
    online.figuresFile = line.sessionFigures;
    online.programVersion = versionText();
    if (line.host && !line.join.empty()) usageError("--host and --join cannot go together");
    if (!line.relay.empty() && !line.host) {
        usageError("--relay goes with --host; a joiner names the relay in --join CODE@HOST[:PORT]");
    }
    if (line.host) {
        parseHostOption(line, online);
    } else if (!line.join.empty()) {
        parseJoinOption(line, online);
        if (!line.seed.empty()) usageError("--seed cannot go with --join: the host's seed is used");
    } else if (!line.sessionFigures.empty()) {
        usageError("--session-figures needs --host or --join");
    }
    return online;
}

// The window's icon: the installed icons' picture, the title's G; nothing when its sheet cannot be
// read, which is for the game's own loading to report.
std::optional<WindowIcon> windowIcon(int size) {
    std::optional<IconImage> icon = gameIcon(size);
    if (!icon) return std::nullopt;
    return WindowIcon{icon->size, std::move(icon->rgba)};
}

[[gnu::noinline]] PlatformConfig platformConfig(const CommandLine& line, bool& playersOwnFolder) {
    PlatformConfig config;
    playersOwnFolder = false;
    if (line.dataFolder.empty()) {
        const DataFolders found = findDataFolders(thisProgramsSearch());
        config.sheetFolder = found.sheets;
        config.dataFolder = found.data;
        playersOwnFolder = found.playersOwn;
    } else {
        config.dataFolder = line.dataFolder;
    }
    config.video = chooseVideo(line.video);
    config.icon = windowIcon;
    config.clock = chooseClock(line.clock, *config.video);
    if (!line.keysFile.empty()) config.keys = readKeyScript(line.keysFile);
    if (!line.typedKeysFile.empty()) config.typedKeys = readKeyScript(line.typedKeysFile);
    config.seed = chooseSeed(line, config.keys.seed ? config.keys : config.typedKeys);
    config.recordFile = line.recordFile;
    config.digestsFile = line.digestsFile;
    for (const auto& text : line.screenshots) config.screenshots.push_back(parseScreenshot(text));
    checkScreenshotFiles(config.screenshots);
    checkOutputFiles(line, config.screenshots);
    config.maxTicks = chooseTickLimit(line, *config.video);
    config.squarePixels = line.squarePixels;
    config.pauseOnFocusLoss = line.pauseOnFocusLoss;
    if (!line.fontFile.empty()) config.font = readFont(line.fontFile);
    return config;
}

// The steps of the start marked noinline stay out of runGrall, which stays on the stack through
// every wait of the game: the page suspends and resumes that stack at each of its wake-ups, and a
// large function on it costs there.
[[gnu::noinline]] void defineOptions(CLI::App& app, CommandLine& line) {
    app.add_option("--data", line.dataFolder,
                   "folder of the sprite sheets, Defaults.set and the screenshots (default: the "
                   "build's data folder beside the program; installed, the sheets of "
                   "share/grall and the rest in $XDG_DATA_HOME/grall, ~/.local/share/grall)")
        ->type_name("DIR");
    app.add_option("--video", line.video, backendsHelp())->type_name(backendNames("|", "|"));
    app.add_option("--clock", line.clock,
                   "real: the game's time at the PC's pace; virtual: time moves only when the "
                   "game waits, as fast as it computes; a run is the same with either (default: "
                   "virtual with --video none, else real)")
        ->type_name("real|virtual");
    app.add_option("--seed", line.seed,
                   "seed of the random generator, 0 to 18446744073709551615 (default: the key "
                   "script's seed, else the clock)")
        ->type_name("N");
    app.add_option("--keys", line.keysFile,
                   "types the keys of a key script at their ticks (lines 'TICK KEY [KEY...]', "
                   "optional first line 'seed N')")
        ->type_name("FILE");
    app.add_option("--type-keys", line.typedKeysFile,
                   "types the keys of a key script at their ticks as a player types them: in an "
                   "online session they are sent as they are typed, not known before")
        ->type_name("FILE");
    app.add_option("--record", line.recordFile,
                   "writes every typed key as a key script, the seed first, to replay the run")
        ->type_name("FILE");
    app.add_option("--trace", line.traceFile, "writes the match trace (JSON Lines)")
        ->type_name("FILE");
    app.add_option("--digests", line.digestsFile,
                   "writes a line at every tick: the tick, then CRC-32s of the screen and of the "
                   "palette")
        ->type_name("FILE");
    app.add_option("--screenshot", line.screenshots,
                   "writes the screen as an 8-bit palette PNG when the clock reaches TICK (may be "
                   "given several times)")
        ->type_name("TICK=FILE");
    app.add_option("--max-ticks", line.maxTicks,
                   "ends the run with exit status 3 when the clock reaches tick N (with --video "
                   "none the default is 1000000)")
        ->type_name("N");
    app.add_option("--font", line.fontFile,
                   "replaces the 8x8 character shapes: a raw 1024-byte file or a PSF font")
        ->type_name("FILE");
    app.add_flag("--square-pixels", line.squarePixels,
                 "shows square pixels instead of a 4:3 monitor's tall ones");
    app.add_flag("--pause-on-focus-loss", line.pauseOnFocusLoss,
                 "pauses the game while the window does not have the keyboard");
    app.add_flag("--once", line.once,
                 "ends the program when the game ends, as the original does, instead of starting "
                 "again from the intro in the window");
    app.add_flag("--keys-by-letter", line.keysByLetter,
                 "takes the players' keys by the letters the keyboard's layout types, not by "
                 "their place on the keyboard (where a US keyboard has W, A, S, D)");
    app.add_flag("--print-controls", line.printControls,
                 "prints the default key map, a commented controls.ini to start from, and ends");
    app.add_option("--host", line.host,
                   "waits for a second player to play online as player 2; this side is player 1 "
                   "(default port " +
                       std::to_string(ONLINE_DEFAULT_PORT) +
                       ", on every address; an IPv6 ADDRESS in brackets)")
        ->expected(0, 1)
        ->type_name("[[ADDRESS:]PORT]");
    app.add_option("--relay", line.relay,
                   "with --host: opens a room at the relay grall-relay at HOST (default port " +
                       std::to_string(RELAY_DEFAULT_PORT) +
                       ") instead of waiting on a port of this machine, and prints the room's "
                       "code for the other player")
        ->type_name("HOST[:PORT]");
    app.add_option("--join", line.join,
                   "plays online as player 2 with the player who hosts at HOST (default port " +
                       std::to_string(ONLINE_DEFAULT_PORT) +
                       "), or in the room CODE at the relay at HOST (default port " +
                       std::to_string(RELAY_DEFAULT_PORT) + ")")
        ->type_name("[CODE@]HOST[:PORT]");
    app.add_option("--session-figures", line.sessionFigures,
                   "writes an online session's figures (ticks a second, stalls, bytes) as JSON "
                   "at its end")
        ->type_name("FILE");
    app.set_version_flag("--version", versionText(), "prints the version and ends");
    app.footer(
        "Exit status: 0 the game ended, 1 a failure, 2 a usage error, 3 stopped by --max-ticks.\n"
        "In the window: Alt+Enter or F11 full screen, F12 a screenshot beside Defaults.set,\n"
        "Pause stops the whole game until any key, Ctrl+Q or closing the window quits.\n"
        "When the game ends (status 0) the window starts it again from the intro; it ends\n"
        "as the original does with --once, --keys, --record, --trace, --digests,\n"
        "--screenshot, --max-ticks or --video none.\n"
        "\n"
        "Keys: player 1 of two W A S D (walk), Q (drop, take), E (special); player 2 of two\n"
        "and the one player: the cursor keys, Enter (drop, take), Space (special); Esc ends a\n"
        "match. In the character select and the matches the window and the page take the\n"
        "players' keys by their place on the keyboard, where a US keyboard has them, on any\n"
        "layout (--keys-by-letter: by the letters typed); the title's menu, the options and\n"
        "the select's codes take the letters typed. controls.ini in the data folder moves\n"
        "the players' keys and the pad buttons (grall --print-controls writes one).\n"
        "\n"
        "Gamepads, up to two: a pad joins with its first button, as player 1, then player 2.\n"
        "Mappings come from SDL, and from the gamecontrollerdb.txt that\n"
        "SDL_GAMECONTROLLERCONFIG_FILE names. The buttons type the keys of the game:\n"
        "  title           A 1 (one player), X 2 (two players), Y O (options),\n"
        "                  Start 1, or 2 once two pads have joined\n"
        "  options         D-pad Left, Right, A Enter; then A, B, X, Y the choices in the\n"
        "                  order written: B P, N R S O, O F; then any button to go on\n"
        "  one player      D-pad or left stick the cursor keys, A Enter (drop, take), B Space\n"
        "                  (special)\n"
        "  two players     pad 1: D-pad or left stick W A S D, A Q (drop, take), B E (special);\n"
        "                  pad 2: the cursor keys, A Enter, B Space; Y and X answer Y and N\n"
        "  every screen    Back held a second, or Back with Start, Esc; in a game Start\n"
        "                  pauses");
}

// The line a run ends with: its own, or an online game's "the other player left".
std::string endingLine(const ProgramEnd& end) {
    return end.message.empty() ? onlineLeavingLine(end.status) : end.message;
}

[[gnu::noinline]] int finish(ProgramEnd end) {
    end.message = endingLine(end);
    // The other side of an online session learns why this one ends, before anything else closes.
    std::string outputError = stopOnlineSession(end.status);
    const std::string traceError = closeTrace();
    if (outputError.empty()) outputError = traceError;
    const std::string digestsError = closeDigests();
    if (outputError.empty()) outputError = digestsError;
    if (!outputError.empty() && end.status != EXIT_FAILURE_RUN && end.status != EXIT_USAGE) {
        end = ProgramEnd{EXIT_FAILURE_RUN, outputError};
    }
    stopPlatform();
    if (!end.message.empty()) std::fprintf(stderr, "grall: %s\n", oneLine(end.message).c_str());
    return end.status;
}

// An option given with an empty value is a usage error, never taken as absent: "--seed ''" would
// otherwise seed from the clock.
[[gnu::noinline]] void refuseEmptyValues(const CLI::App& app) {
    for (const CLI::Option* option : app.get_options()) {
        if (option->get_type_size() == 0) continue;    // a flag
        if (option->get_name() == "--host") continue;  // --host alone: the default port
        for (const std::string& value : option->results()) {
            if (value.empty())
                usageError(option->get_name() + " expects a value, not an empty one");
        }
    }
}

// --help and --version print to standard output and end normally; any other fault of the command
// line is one line on standard error.
[[gnu::noinline]] int commandLineEnd(const CLI::App& app, const CLI::ParseError& error) {
    if (error.get_name() == "CallForVersion") {
        std::printf("%s\n", error.what());
        return EXIT_NORMAL;
    }
    if (error.get_exit_code() == static_cast<int>(CLI::ExitCodes::Success)) {
        if (std::fputs(app.help().c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
            std::fprintf(stderr, "grall: cannot write the help: %s\n", std::strerror(errno));
            return EXIT_FAILURE_RUN;
        }
        return EXIT_NORMAL;
    }
    std::string message = error.what();
    for (char& c : message) {
        if (c == '\n') c = ' ';
    }
    std::fprintf(stderr, "grall: %s (grall --help lists the options)\n", oneLine(message).c_str());
    return EXIT_USAGE;
}

// The game as one run of the program plays it: how it ended.
ProgramEnd playGame(uint64_t seed) {
    try {
        startGame(seed);
    } catch (const ProgramEnd& end) {
        return end;
    }
}

// A game over in a window starts again, as the program typed again at the DOS prompt would; a run
// that replays, records, measures or stops at a tick ends as the original does, and so does one
// whose window the player closed.
bool startsAgain(const CommandLine& line, const PlatformConfig& config, const ProgramEnd& end) {
    return end.status == EXIT_NORMAL && config.video->startsAgain && !line.once &&
           !windowWasClosed() && line.keysFile.empty() && line.typedKeysFile.empty() &&
           line.recordFile.empty() && line.traceFile.empty() && line.digestsFile.empty() &&
           line.screenshots.empty() && line.maxTicks.empty();
}

int printControls() {
    const std::string text = defaultControlsText();
    if (std::fputs(text.c_str(), stdout) < 0 || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "grall: cannot write the controls: %s\n", std::strerror(errno));
        return EXIT_FAILURE_RUN;
    }
    return EXIT_NORMAL;
}

// A standard stream the caller closed (`grall >&-`) is given /dev/null: else the first file the run
// opens, a record or a trace, would take its number and receive the lines meant for the stream.
void keepStandardStreamsOpen() {
    // Going upwards matters: open returns the lowest free number, and the lower streams are
    // already taken, so the new descriptor lands on the stream itself. With 0 and 2 closed, the
    // first open gives 0 and the second gives 2.
    for (int stream = 0; stream <= 2; ++stream) {
        // EBADF is what tells a closed descriptor from any other failure of fcntl.
        if (fcntl(stream, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDWR);
        if (opened >= 0 && opened != stream) close(opened);
    }
}

}  // namespace

int runGrall(int argc, const char* const* argv) {
    keepStandardStreamsOpen();
    // A reader that went away (`--trace /dev/stdout | head`) makes a write fail with a reason,
    // reported as any other failed write, rather than end the program silently.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app{"Grall: a game of tag for two players at one keyboard", "grall"};
    CommandLine line;
    defineOptions(app, line);
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        return commandLineEnd(app, error);
    }
    if (line.printControls) return printControls();
    resetAllState();
    try {
        refuseEmptyValues(app);
        bool playersOwnFolder = false;
        PlatformConfig config = platformConfig(line, playersOwnFolder);
        const OnlineConfig online = onlineConfig(line);
        config.seedAgreedLater = online.role != OnlineRole::None;
        if (!line.traceFile.empty()) {
            std::string error;
            if (!openTrace(line.traceFile, config.seed, error)) {
                failProgram("cannot write trace " + shownPath(line.traceFile) + ": " + error);
            }
        }
        try {
            startPlatform(config);
        } catch (const ProgramEnd&) {
            discardTrace();  // a run that never began leaves no empty trace
            throw;
        }
        // The devices' key map; a run without one (headless) types only its script's keys.
        setKeysByLetter(line.keysByLetter);
        if (!config.video->headless) loadControls();
        if (playersOwnFolder) {
            makeDataFolder();
            // A joiner plays with the host's settings and leaves its own folder's as they are.
            if (online.role != OnlineRole::Join) provideDataFile(SETTINGS_FILE, SETTINGS_MAX_BYTES);
        }
        uint64_t seed = config.seed;
        if (online.role != OnlineRole::None) {
            // A host's settings must be good before anyone joins to play with them.
            if (online.role == OnlineRole::Host) readSettings();
            setOnlineWaitingPicture(drawOnlineWaiting);
            try {
                seed = startOnlineSession(online, config.seed);
            } catch (const ProgramEnd&) {
                // No game was played: a failed handshake leaves no empty trace or record.
                discardTrace();
                discardRunOutputs();
                throw;
            }
            // A match's rollbacks play frames again that load sheets: none is read from the
            // folder then.
            keepSheetFiles(SPRITE_FILE_MAX_BYTES);
            recordSessionStart(seed, onlineRecordingNote());
            setTraceSeed(seed);
            setOnlineStateSource(appendGameState);
        }
        setGameStateKeeper(gameStateKeeper());
        // The sync test of the project's tests: every frame of every match played twice from its
        // kept state, and taken back now and then.
        if (const char* sync = std::getenv("GRALL_SYNC_TEST"); sync && *sync) {
            setSyncTest(wholeNumber<uint64_t>(sync).value_or(1));
        }
        if (const char* lockstep = std::getenv("GRALL_LOCKSTEP_MATCHES"); lockstep && *lockstep) {
            playMatchesInLockstep(true);
        }
        ProgramEnd end = playGame(seed);
        while (startsAgain(line, config, end)) {
            // An online game's end ends the session; each side then plays on alone, told why.
            const std::string leaving = endingLine(end);
            stopOnlineSession(end.status);
            if (!leaving.empty()) tellPlayer(leaving);
            seed = seedFromClock();
            resetGameKeepingWindow(seed);
            // A joiner played with the host's settings: alone it needs its own.
            if (playersOwnFolder) provideDataFile(SETTINGS_FILE, SETTINGS_MAX_BYTES);
            end = playGame(seed);
        }
        return finish(end);
    } catch (const ProgramEnd& end) {
        return finish(end);
    } catch (const std::bad_alloc&) {
        return finish(ProgramEnd{EXIT_FAILURE_RUN, "run-time failure: out of memory"});
    } catch (const std::exception& error) {
        return finish(
            ProgramEnd{EXIT_FAILURE_RUN, std::string("run-time failure: ") + error.what()});
    }
}
