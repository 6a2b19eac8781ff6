#include "shell/platform/online/online.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <optional>
#include <set>

#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/host/pacing.h"
#include "shell/platform/host/state.h"
#include "shell/platform/machine/font.h"
#include "shell/platform/online/lockstep.h"
#include "shell/platform/online/rollback.h"
#include "shell/platform/online/sha256.h"
#include "shell/platform/online/transport.h"
#include "shell/platform/online/wire.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// A joiner gives up when the host does not answer within this time.
constexpr auto CONNECT_LIMIT = std::chrono::seconds(5);
// The handshake's few reliable messages may each need ENet's resends on a lossy network.
constexpr auto HANDSHAKE_LIMIT = std::chrono::seconds(10);
// A side that sends nothing at all for this long is gone, even if the transport still answers.
constexpr auto SILENCE_LIMIT = std::chrono::seconds(5);
// A side that keeps this side's clock held this long without sending a new tick's keys is not
// playing, whatever else it sends: a side at play sends its keys at every tick.
constexpr auto HOLD_LIMIT = std::chrono::seconds(10);
// After this long holding the clock the window's title says so.
constexpr auto NOTE_AFTER = std::chrono::seconds(1);
// After a goodbye for an ordinary end, this side plays on while it has keys; held this long
// without the other side's keys it ends.
constexpr auto AFTER_GOODBYE_LIMIT = std::chrono::seconds(1);
// An ordinary end waits at most this long for the other side to have all of this side's keys.
constexpr auto LINGER_LIMIT = Milliseconds(1500);
// The host's round-trip probes, and how long it waits for their echoes.
constexpr int PROBES = 5;
constexpr auto PROBE_SPACING = Milliseconds(15);
constexpr auto ECHO_WAIT = Milliseconds(1000);
// Keys not acknowledged go again half a tick after they went; a held side sends at least this
// often.
constexpr auto RESEND_AFTER = Milliseconds(27);
constexpr auto HELD_SEND_EVERY = Milliseconds(100);
// The host looks at the round trips this often and changes the input delay when it no longer
// fits: at once to a longer one, to a shorter one only after two looks in a row.
constexpr auto DELAY_REVIEW = std::chrono::seconds(5);
// A hold of at least this long counts as a stall: shorter ones no player sees.
constexpr auto STALL_LENGTH = Milliseconds(1);
constexpr int NETWORK_STEP_MS = 4;
// In a match the other side's keys of this many ticks (440 ms) may be predicted; past them the
// clock is held as the lockstep holds it.
constexpr int64_t PREDICTION_WINDOW = 8;
// A side that finds itself more than this far ahead of the other, beyond the keys on the way,
// slows down a little at each tick, so that neither side rolls back far all the time.
constexpr double AHEAD_LIMIT_TICKS = 1.5;
constexpr int SLOW_DOWN_MS = 1;
// Far more than any sheet the game loads (64 KiB and its header).
constexpr size_t SHEET_DIGEST_MAX_BYTES = 1 << 20;

struct Figures {
    SteadyClock::time_point firstTickAt{};
    SteadyClock::time_point lastTickAt{};
    int64_t firstTick = -1;
    int64_t lastTick = -1;
    int64_t stalls = 0;
    double heldSeconds = 0;
    double handshakeRoundTrip = 0;
    int initialDelay = 0;
    int delayChanges = 0;
    TransportFigures wireAtFirstTick;
    TransportFigures wireAtLastTick;
    double roundTripSum = 0;
    double roundTripMax = 0;
    int64_t roundTrips = 0;
    int64_t rollbacks = 0;
    int64_t ticksReplayed = 0;
    double rollbackSeconds = 0;
    double rollbackMaxSeconds = 0;
    int64_t slowDowns = 0;
    // The own keys' delay in a match, once one has been played ahead of the other side's keys.
    int ownKeyDelay = 0;
    // How many of this side's keys in matches took each delay, in ticks after the tick typed in.
    std::map<int64_t, int64_t> ownKeyDelays;
    // In matches: this side's keys from typed to the end of the tick they act in (its picture
    // shown), against the end of the tick after the one typed in as the clock went on without
    // holds (one keyboard); and when the keys of each tick were typed here and when the other
    // side's were first in a picture shown here, for the benchmark to join.
    double ownKeySeconds = 0;
    double ownKeyMaxSeconds = 0;
    double oneKeyboardSeconds = 0;
    int64_t ownKeys = 0;
    std::vector<std::pair<int64_t, int64_t>> ownKeysTyped;
    std::vector<std::pair<int64_t, int64_t>> otherKeysShown;
};

// A key of this side on its way to the picture.
struct KeyOnItsWay {
    int64_t tick;  // the tick it acts in
    SteadyClock::time_point typedAt;
    SteadyClock::time_point oneKeyboardAt;
};

struct Session {
    OnlineConfig config;
    OnlineSide side = OnlineSide::Host;
    std::unique_ptr<OnlineTransport> transport;
    std::optional<Lockstep> lockstep;
    std::string peer;
    Greeting ours;
    bool open = false;
    bool active = false;
    bool stopping = false;
    bool cancelled = false;
    SteadyClock::time_point epoch{};
    SteadyClock::time_point lastHeard{};
    SteadyClock::time_point lastSent{};
    // The last keys message received, for the echo that measures the round trip.
    bool haveEcho = false;
    uint32_t echoOf = 0;
    SteadyClock::time_point echoReceivedAt{};
    double roundTrip = 0;        // the latest sample, in milliseconds
    double windowRoundTrip = 0;  // the largest since the host last reviewed the delay
    SteadyClock::time_point lastReview{};
    int shorterInARow = 0;
    std::optional<GoodbyeMessage> goodbye;
    SteadyClock::time_point goodbyeAt{};
    bool peerGone = false;
    // Set when the session itself ends the run, for the goodbye.
    std::optional<GoodbyeReason> ending;
    std::function<void(std::string&)> stateSource;
    size_t nextScriptEntry = 0;
    std::vector<uint8_t> hostSettings;
    // Playing a match ahead of the other side's keys (rollback), and the ticks typed with its
    // keys predicted.
    bool rollback = false;
    std::set<int64_t> predicted;
    // For the figures: a match is in play; this side's keys not yet in a picture; the ticks
    // whose other side's keys are in the state but not yet in a picture; when ticks began.
    bool inMatch = false;
    std::deque<KeyOnItsWay> ownOnTheirWay;
    std::set<int64_t> otherNotShown;
    std::map<int64_t, SteadyClock::time_point> tickBegan;
    Figures figures;
    // The window's title in a session, and the input delay it last named.
    std::string title;
    int titleDelay = 0;
    std::string delayNote;
    SteadyClock::time_point delayNoteUntil{};
    SteadyClock::time_point titleAt{};
    // What the screen held before the waiting picture.
    struct SavedScreen {
        FrameBuffer screen;
        Palette palette;
        int cursorRow;
        int cursorColumn;
    };
    std::optional<SavedScreen> beforeWaiting;
    // The last Esc typed into the buffer: the side it came from and its tick. A game that ends
    // on the other player's Esc ends on both sides at once, and this side tells its player so.
    std::optional<OnlineSide> lastEscapeFrom;
    int64_t lastEscapeTick = -1;
};

Session session;
// The waiting picture's drawing, the program's for its life.
std::function<void(const std::vector<std::string>&)> drawWaiting;

// The times a side stamps on its own probes and keys come back to it as they went, so they are
// in a unit of its own: microseconds, counted round 2^32 (71 minutes), which a round trip of
// under a millisecond (one machine) can be read in.
uint32_t sessionMicroseconds() {
    return static_cast<uint32_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(SteadyClock::now() - session.epoch)
            .count());
}

// Milliseconds since a stamp of sessionMicroseconds.
double millisecondsSince(uint32_t stamp) {
    return static_cast<uint32_t>(sessionMicroseconds() - stamp) / 1000.0;
}

DataDigest sha256(std::string_view bytes) {
    return sha256Of(bytes);
}

std::string asText(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

void appendNumber(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

DataDigest settingsDigest(std::string_view bytes) {
    return sha256(bytes);
}

// Whatever sheet the game opens is among the folder's.
DataDigest sheetsDigest(const std::filesystem::path& folder, const RomFont& font) {
    struct Sheet {
        std::string key;
        std::string name;
    };
    std::vector<Sheet> sheets;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::string name = entry.path().filename().string();
        const std::string key = normalisedFileName(name);
        if (key.size() < 4 || key.substr(key.size() - 4) != ".SPR" || !entry.is_regular_file(ec)) {
            continue;
        }
        sheets.push_back({key, name});
    }
    if (ec) failProgram("cannot read the data folder " + folder.string() + ": " + ec.message());
    std::sort(sheets.begin(), sheets.end(), [](const Sheet& a, const Sheet& b) {
        return a.key != b.key ? a.key < b.key : a.name < b.name;
    });
    std::string all = "grall sheets";
    for (const Sheet& sheet : sheets) {
        // A file the game could not load (too long, no regular file) counts as its reason.
        std::vector<uint8_t> read;
        std::string error;
        std::string bytes =
            readRegularFile(folder / sheet.name, SHEET_DIGEST_MAX_BYTES, read, error)
                ? asText(read)
                : "unreadable: " + error;
        all.push_back('\0');
        all += sheet.key;
        all.push_back('\0');
        appendNumber(all, bytes.size());
        all += bytes;
    }
    all.push_back('\0');
    all += "font";
    for (const auto& glyph : font.glyphs) all.append(glyph.begin(), glyph.end());
    return sha256(all);
}

namespace {

std::string peerInBrackets() {
    return session.peer.empty() ? "" : " (the other side is " + session.peer + ")";
}

std::string describePeer() {
    return session.peer.empty() ? "the other side" : "the other side (" + session.peer + ")";
}

// The session ends the run: the other side is told why when the run stops.
[[noreturn]] void endSession(GoodbyeReason reason, const std::string& message) {
    session.ending = reason;
    failProgram(message);
}

std::string recordingHint() {
    const auto& file = platform.config.recordFile;
    if (file.empty()) return "";
    return " (this side's keys are recorded in " + file.string() + ")";
}

std::string goodbyeText(const GoodbyeMessage& goodbye) {
    const std::string at = " at tick " + std::to_string(goodbye.tick);
    switch (goodbye.reason) {
        case GoodbyeReason::Closed:
            return "the other player left" + at;
        case GoodbyeReason::Desync:
            return "the two games went apart" + at +
                   ": the other side found that their states differ" + recordingHint();
        case GoodbyeReason::Failed:
            return "the other side ended on a failure" + at + " (its own message says which)";
        case GoodbyeReason::Violation:
            return "the other side ended the session" + at +
                   ": it found this side's messages wrong";
        case GoodbyeReason::TickLimit:
            return "the other side stopped at its tick limit" + at;
        case GoodbyeReason::Finished:
        default:
            return "the other side's game ended" + at +
                   ", but this side's went on: the two games differ" + recordingHint();
    }
}

// An ordinary end or a tick limit: the other side plays on while it has this side's keys.
bool passive(GoodbyeReason reason) {
    return reason == GoodbyeReason::Finished || reason == GoodbyeReason::TickLimit;
}

// The other side's goodbye ends this side: normally when its player left on purpose (closed the
// window, cancelled), as a failure for any other reason.
[[noreturn]] void endOnGoodbye(const GoodbyeMessage& goodbye) {
    if (goodbye.reason == GoodbyeReason::Closed) {
        endProgramWithStatus(EXIT_NORMAL, goodbyeText(goodbye));
    }
    failProgram(goodbyeText(goodbye));
}

// The relay's one line for the player, where this side stood when it came.
[[noreturn]] void endOnRelayRefusal(const TransportEvent& event) {
    // A relay's line is at most 200 bytes, and the transport's own about a broken one as long.
    std::string text = shownText(std::string(event.bytes.begin(), event.bytes.end()), 240);
    const std::string where = addressText(session.config.address, session.config.port);
    if (session.active) failProgram("the relay at " + where + " ended the session: " + text);
    if (session.side == OnlineSide::Host) {
        failProgram("cannot open a room at the relay " + where + ": " + text);
    }
    failProgram("cannot join room " + session.config.roomCode + " at " + where + ": " + text);
}

void sendMessage(const OnlineMessage& message, bool reliable) {
    session.transport->send(messageChannel(message), encodeMessage(message), reliable);
    session.transport->flush();
}

bool awaitsAcknowledgement(const KeysMessage& m) {
    return !m.ticks.empty() || !m.digests.empty();
}

void sendKeys() {
    KeysMessage m = session.lockstep->outgoing();
    m.sentAt = sessionMicroseconds();
    if (session.haveEcho) {
        m.echoOf = session.echoOf;
        // Rounded, not cut: the other side's round trip is then off by half a millisecond at most.
        const auto held =
            std::chrono::duration<double, std::milli>(SteadyClock::now() - session.echoReceivedAt);
        m.echoHeld = static_cast<uint16_t>(std::clamp<long>(std::lround(held.count()), 0, 65535));
    }
    sendMessage(m, false);
    session.lastSent = SteadyClock::now();
}

void checkDesync() {
    if (auto tick = session.lockstep->desyncTick()) {
        endSession(GoodbyeReason::Desync,
                   "the two games went apart at tick " + std::to_string(*tick) +
                       ": the states of the two sides differ" + recordingHint());
    }
}

void takeRoundTrip(const KeysMessage& m) {
    if (m.echoOf == 0) return;
    double sample = millisecondsSince(m.echoOf) - m.echoHeld;
    // Within the half millisecond of the held time's rounding: as good as no time at all.
    if (sample < 0 && sample > -1) sample = 0;
    if (sample < 0 || sample > 60000) return;
    session.roundTrip = sample;
    session.windowRoundTrip = std::max(session.windowRoundTrip, sample);
    session.figures.roundTripSum += sample;
    session.figures.roundTripMax = std::max(session.figures.roundTripMax, sample);
    ++session.figures.roundTrips;
}

void handleKeysChannel(const OnlineMessage& message) {
    if (const auto* goodbye = std::get_if<GoodbyeMessage>(&message)) {
        if (session.goodbye) return;
        session.goodbye = *goodbye;
        session.goodbyeAt = SteadyClock::now();
        if (!passive(goodbye->reason)) endOnGoodbye(*goodbye);
        return;
    }
    // Keys that come before the handshake has ended are sent again later.
    if (!session.active) return;
    const auto& keys = std::get<KeysMessage>(message);
    if (std::string fault = session.lockstep->receive(keys); !fault.empty()) {
        endSession(GoodbyeReason::Violation, "the session ended: " + fault + peerInBrackets());
    }
    session.haveEcho = true;
    session.echoOf = keys.sentAt;
    session.echoReceivedAt = SteadyClock::now();
    takeRoundTrip(keys);
    checkDesync();
}

// One packet from the other side, once the session has started.
void handlePacket(const TransportEvent& event) {
    std::string error;
    const auto channel = static_cast<OnlineChannel>(event.channel);
    auto message = decodeMessage(channel, event.bytes, error);
    if (!message) {
        endSession(GoodbyeReason::Violation, describePeer() + " sent a broken packet: " + error);
    }
    if (channel == OnlineChannel::Keys) {
        // Only the messages of a side at play count as hearing from it.
        session.lastHeard = SteadyClock::now();
        handleKeysChannel(*message);
        return;
    }
    // Late echoes and probes of the handshake are harmless; a handshake is not.
    if (std::holds_alternative<ProbeMessage>(*message) ||
        std::holds_alternative<EchoMessage>(*message)) {
        return;
    }
    endSession(GoodbyeReason::Violation, describePeer() + " sent a second handshake");
}

// Handles what the transport has, waiting at most this long for the first event.
void serviceNetwork(int waitMilliseconds) {
    for (int events = 0; events < 1000; ++events) {
        TransportEvent event = session.transport->wait(events == 0 ? waitMilliseconds : 0);
        if (event.kind == TransportEvent::Kind::Nothing) break;
        if (event.kind == TransportEvent::Kind::Packet) {
            handlePacket(event);
        } else if (event.kind == TransportEvent::Kind::Disconnected) {
            session.peerGone = true;
            if (session.goodbye && passive(session.goodbye->reason)) break;
            if (session.goodbye) endOnGoodbye(*session.goodbye);
            endSession(GoodbyeReason::Failed, describePeer() + " is gone: the connection was lost");
        } else if (event.kind == TransportEvent::Kind::Failed) {
            endSession(GoodbyeReason::Failed, "the network failed");
        } else if (event.kind == TransportEvent::Kind::Refused) {
            session.peerGone = true;
            endOnRelayRefusal(event);
        }
    }
    const auto now = SteadyClock::now();
    if (!session.peerGone && now - session.lastHeard > SILENCE_LIMIT) {
        endSession(GoodbyeReason::Failed,
                   describePeer() + " is gone: it has sent nothing for 5 seconds");
    }
    // Keys not yet acknowledged go again half a tick after they went: should the first message
    // be lost, the copy still arrives before the other side needs them (with an input delay of 2
    // and a round trip up to 50 ms), for a second small packet a tick.
    if (awaitsAcknowledgement(session.lockstep->outgoing()) &&
        now - session.lastSent >= RESEND_AFTER) {
        sendKeys();
    }
}

// A note in the window's title; "" for the session's own line once it plays.
void showNote(const std::string& note) {
    if (platform.video) platform.video->setNote(note.empty() ? session.title : note);
}

// ---- the other player's leaving -----------------------------------------------------------

// An Esc ends the game within this many ticks of being typed (the match's, the title's).
constexpr int64_t ESCAPE_ENDS_WITHIN = 140;

void noteEscape(const MergedKey& merged, int64_t tick) {
    if (merged.key != TypedKey{KEY_ESC, 0}) return;
    session.lastEscapeFrom = merged.side;
    session.lastEscapeTick = tick;
}

// ---- the window's title in a session ------------------------------------------------------

// How often the round trip in the title is brought up to date, and how long a new input delay
// is noted there.
constexpr auto TITLE_EVERY = std::chrono::seconds(1);
constexpr auto DELAY_NOTE_FOR = std::chrono::seconds(10);
// A page's goodbye for its tab closed names a tick at most this many before its last.
constexpr int64_t TICKS_PER_FAREWELL = 8;

// "player 1 (host) - input delay 2 - round trip 31 ms", and a new input delay's note for a while.
void refreshSessionTitle() {
    if (!platform.video || !session.active) return;
    const auto now = SteadyClock::now();
    const int delay = session.lockstep->inputDelay();
    const bool delayChanged = session.titleDelay != 0 && delay != session.titleDelay;
    if (!delayChanged && now - session.titleAt < TITLE_EVERY && !session.title.empty()) return;
    if (delayChanged) {
        session.delayNote = "input delay now " + std::to_string(delay) + ", was " +
                            std::to_string(session.titleDelay);
        session.delayNoteUntil = now + DELAY_NOTE_FOR;
    }
    if (!session.delayNote.empty() && now >= session.delayNoteUntil) session.delayNote.clear();
    session.titleDelay = delay;
    session.titleAt = now;
    std::string title = session.side == OnlineSide::Host ? "player 1 (host)" : "player 2 (joiner)";
    title += " - input delay " + std::to_string(delay);
    if (session.roundTrip > 0 || session.figures.roundTrips > 0) {
        title += " - round trip " + std::to_string(std::lround(session.roundTrip)) + " ms";
    }
    if (!session.delayNote.empty()) title += " - " + session.delayNote;
    if (title == session.title) return;
    session.title = title;
    platform.video->setNote(title);
}

// The title, and the goodbye a page sends should its tab close, brought up to date.
void keepSessionNotes(int64_t tick) {
    refreshSessionTitle();
    if (tick % TICKS_PER_FAREWELL != 0) return;
    const GoodbyeMessage farewell{GoodbyeReason::Closed, static_cast<uint32_t>(tick)};
    session.transport->setFarewell(messageChannel(farewell), encodeMessage(farewell));
}

// ---- the waiting picture ------------------------------------------------------------------

// The lines of the wait, drawn in the window instead of a black screen; the first time, what the
// screen held is kept for the game.
void showWaitingPicture(const std::vector<std::string>& lines) {
    if (!platform.video || platform.video->headless || !drawWaiting) return;
    if (!session.beforeWaiting) {
        session.beforeWaiting = Session::SavedScreen{platform.screen, platform.palette,
                                                     platform.cursorRow, platform.cursorColumn};
    }
    drawWaiting(lines);
    platform.video->showScreen();
}

// The screen, the palette and the text cursor as they were before the waiting picture.
void restoreAfterWaiting() {
    if (!session.beforeWaiting) return;
    platform.screen = session.beforeWaiting->screen;
    platform.palette = session.beforeWaiting->palette;
    platform.cursorRow = session.beforeWaiting->cursorRow;
    platform.cursorColumn = session.beforeWaiting->cursorColumn;
    session.beforeWaiting.reset();
    if (platform.video) platform.video->showScreen();
}

// Lets the window handle its events and show the screen while the session waits.
void serviceWindow() {
    if (!platform.video) return;
    platform.video->pumpEvents();
    platform.video->showScreen();
}

std::vector<TypedKey> scriptKeysOf(int64_t tick) {
    std::vector<TypedKey> keys;
    const auto& entries = platform.config.keys.entries;
    while (session.nextScriptEntry < entries.size() &&
           entries[session.nextScriptEntry].tick < tick) {
        ++session.nextScriptEntry;
    }
    for (size_t i = session.nextScriptEntry; i < entries.size() && entries[i].tick == tick; ++i) {
        keys.insert(keys.end(), entries[i].keys.begin(), entries[i].keys.end());
    }
    return keys;
}

bool sameKey(TypedKey a, TypedKey b) {
    if (a.character != 0 && b.character != 0 && a.scanCode == 0 && b.scanCode == 0) {
        return std::toupper(a.character) == std::toupper(b.character);
    }
    return a == b;
}

// A side's key of the other player's set becomes its own player's: the host plays player 1, the
// joiner player 2.
TypedKey ownPlayersKey(OnlineSide side, TypedKey key) {
    for (const PlayerKeyPair& pair : platform.playerKeys) {
        if (side == OnlineSide::Host && sameKey(key, pair.player2)) return pair.player1;
        if (side == OnlineSide::Joiner && sameKey(key, pair.player1)) return pair.player2;
    }
    return key;
}

// The game's state as both sides have it at the tick, before the keys of the tick.
StateDigest stateDigest(int64_t tick) {
    std::string bytes = "grall state";
    appendNumber(bytes, static_cast<uint64_t>(tick));
    bytes.append(reinterpret_cast<const char*>(platform.screen.data()), platform.screen.size());
    for (const PaletteColour& c : platform.palette) {
        bytes.push_back(static_cast<char>(c.red));
        bytes.push_back(static_cast<char>(c.green));
        bytes.push_back(static_cast<char>(c.blue));
    }
    appendNumber(bytes, platform.randomState);
    appendNumber(bytes, platform.randomDraws);
    appendNumber(bytes, platform.keyBuffer.size());
    for (TypedKey key : platform.keyBuffer) {
        bytes.push_back(static_cast<char>(key.character));
        bytes.push_back(static_cast<char>(key.scanCode));
    }
    if (session.stateSource) session.stateSource(bytes);
    const DataDigest digest = sha256(bytes);
    StateDigest out = 0;
    for (int i = 0; i < 8; ++i) out |= StateDigest{digest[static_cast<size_t>(i)]} << (8 * i);
    return out;
}

// The host changes the input delay when the round trips of the last few seconds call for
// another one.
void reviewDelay() {
    if (session.side != OnlineSide::Host) return;
    const auto now = SteadyClock::now();
    if (now - session.lastReview < DELAY_REVIEW) return;
    session.lastReview = now;
    const double roundTrip = session.windowRoundTrip;
    session.windowRoundTrip = 0;
    if (roundTrip <= 0) return;
    const int fitting = chooseInputDelay(roundTrip);
    const int current = session.lockstep->inputDelay();
    session.shorterInARow = fitting < current ? session.shorterInARow + 1 : 0;
    if (fitting > current || session.shorterInARow >= 2) {
        if (session.lockstep->changeDelay(fitting)) ++session.figures.delayChanges;
        session.shorterInARow = 0;
    }
}

void holdForKeys(int64_t tick) {
    const auto start = SteadyClock::now();
    bool noted = false;
    auto progressAt = start;
    int64_t known = session.lockstep->remoteKnownTick();
    while (!session.lockstep->ready(tick)) {
        serviceNetwork(NETWORK_STEP_MS);
        if (session.lockstep->ready(tick)) break;
        serviceWindow();
        const auto now = SteadyClock::now();
        if (session.lockstep->remoteKnownTick() > known) {
            known = session.lockstep->remoteKnownTick();
            progressAt = now;
        }
        if (now - progressAt > HOLD_LIMIT) {
            endSession(GoodbyeReason::Failed, describePeer() + " held the game at tick " +
                                                  std::to_string(tick) +
                                                  " for 10 seconds without sending its keys");
        }
        if (session.goodbye && passive(session.goodbye->reason) &&
            now - std::max(session.goodbyeAt, start) > AFTER_GOODBYE_LIMIT) {
            failProgram(goodbyeText(*session.goodbye));
        }
        if (now - start >= NOTE_AFTER) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start);
            showNote("waiting for the other player's keys (" + std::to_string(seconds.count()) +
                     " s)");
            noted = true;
        }
        if (now - session.lastSent >= HELD_SEND_EVERY) sendKeys();
    }
    const auto held = SteadyClock::now() - start;
    if (noted) showNote("");
    if (held >= STALL_LENGTH) ++session.figures.stalls;
    session.figures.heldSeconds += std::chrono::duration<double>(held).count();
    // The paced clock goes on where it was held.
    const auto heldNanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(held).count();
    leaveOutOfClock(static_cast<ClockTime>(static_cast<long double>(heldNanoseconds) *
                                           CLOCK_UNITS_PER_SECOND / 1e9L));
}

// ---- the handshake ------------------------------------------------------------------------

// The line both sides show for a refusal, with the two greetings in their places.
std::string refusalLine(uint8_t reasons, const Greeting& theirs) {
    return session.side == OnlineSide::Host ? refusalText(reasons, session.ours, theirs)
                                            : refusalText(reasons, theirs, session.ours);
}

[[noreturn]] void refuse(uint8_t reasons, const Greeting& theirs) {
    sendMessage(RefuseMessage{session.ours, reasons}, true);
    session.transport->close(500);
    failProgram(refusalLine(reasons, theirs));
}

std::optional<OnlineMessage> decodeHandshakePacket(const TransportEvent& event) {
    std::string error;
    auto message = decodeMessage(static_cast<OnlineChannel>(event.channel), event.bytes, error);
    if (!message) failProgram(describePeer() + " sent a broken handshake: " + error);
    return message;
}

// One step of the handshake: the window and Esc looked after, then the next event, waiting a few
// milliseconds at most (Nothing when none came).
TransportEvent handshakeStep(SteadyClock::time_point deadline, const std::string& late) {
    serviceWindow();
    if (session.cancelled) endProgram();
    TransportEvent event = session.transport->wait(NETWORK_STEP_MS);
    if (event.kind == TransportEvent::Kind::Failed) failProgram("the network failed");
    if (event.kind == TransportEvent::Kind::Refused) endOnRelayRefusal(event);
    // Whatever arrives: a stream of packets the handshake ignores must not keep it waiting.
    if (SteadyClock::now() > deadline) failProgram(late);
    return event;
}

// Waits for the next event of the handshake.
TransportEvent handshakeEvent(SteadyClock::time_point deadline, const std::string& late) {
    for (;;) {
        TransportEvent event = handshakeStep(deadline, late);
        if (event.kind != TransportEvent::Kind::Nothing) return event;
    }
}

// ---- reaching the other side -------------------------------------------------------------

// The host waits on its own port for a joiner to connect.
TransportEvent awaitJoiner() {
    std::string error;
    session.transport = listenOnline(session.config.address, session.config.port, error);
    if (!session.transport) failProgram("cannot host: " + error);
    const uint16_t port = session.transport->localPort();
    std::printf("grall: waiting for a player on UDP port %u (grall --join THIS-MACHINE:%u)\n", port,
                port);
    std::fflush(stdout);
    showNote("waiting for a player on UDP port " + std::to_string(port) + " - Esc cancels");
    showWaitingPicture({"WAITING FOR A PLAYER", "on UDP port " + std::to_string(port),
                        "grall --join THIS-MACHINE:" + std::to_string(port), "Esc cancels"});
    TransportEvent event;
    do {
        event = handshakeEvent(SteadyClock::time_point::max(), "");
    } while (event.kind != TransportEvent::Kind::Connected);
    return event;
}

// The host opens a room at the relay and waits there for its joiner.
TransportEvent awaitJoinerAtRelay() {
    const std::string where = addressText(session.config.address, session.config.port);
    std::string error;
    session.transport = openRelayRoom(session.config.address, session.config.port, error);
    if (!session.transport) failProgram("cannot open a room at the relay " + where + ": " + error);
    std::printf("grall: asking the relay at %s for a room\n", shownText(where).c_str());
    std::fflush(stdout);
    showNote("asking the relay at " + where + " for a room - Esc cancels");
    showWaitingPicture({"ASKING FOR A ROOM", "at the relay", where, "Esc cancels"});
    const std::string unanswered =
        "cannot open a room at the relay " + where +
        ": no answer within 5 seconds (is grall-relay running there, and is its port " +
        std::to_string(session.config.port) + " open?)";
    auto deadline = SteadyClock::now() + CONNECT_LIMIT;
    bool roomOpen = false;
    for (;;) {
        TransportEvent event = handshakeEvent(deadline, unanswered);
        if (event.kind == TransportEvent::Kind::Connected && roomOpen) return event;
        if (event.kind == TransportEvent::Kind::Disconnected) {
            failProgram(roomOpen ? "the relay at " + where + " closed the room" : unanswered);
        }
        if (event.kind != TransportEvent::Kind::Room) continue;
        const std::string code(event.bytes.begin(), event.bytes.end());
        roomOpen = true;
        deadline = SteadyClock::time_point::max();
        std::printf("grall: room %s at %s; the other player joins with: grall --join %s@%s\n",
                    code.c_str(), where.c_str(), code.c_str(), where.c_str());
        std::fflush(stdout);
        showNote("room " + code + " - waiting for a player - Esc cancels");
        showWaitingPicture({"WAITING FOR A PLAYER", "in room " + code,
                            std::string("grall --join ").append(code).append("@").append(where),
                            "Esc cancels"});
    }
}

// "127.0.0.1:17495", or "room ABC234 at 127.0.0.1:17496" through a relay.
std::string joinTarget() {
    const std::string address = addressText(shownText(session.config.address), session.config.port);
    return session.config.throughRelay ? "room " + session.config.roomCode + " at " + address
                                       : address;
}

// The joiner connects to the host, straight or through the relay's room.
TransportEvent connectToHost(const std::string& where) {
    std::string error;
    session.transport = session.config.throughRelay
                            ? joinRelayRoom(session.config.address, session.config.port,
                                            session.config.roomCode, error)
                            : connectOnline(session.config.address, session.config.port, error);
    if (!session.transport) failProgram("cannot join " + where + ": " + error);
    std::printf("grall: connecting to %s\n", where.c_str());
    std::fflush(stdout);
    showNote("connecting to " + where);
    showWaitingPicture(
        {"CONNECTING",
         session.config.throughRelay ? "to room " + session.config.roomCode : "to the host",
         addressText(shownText(session.config.address), session.config.port), "Esc cancels"});
    const std::string unanswered =
        "cannot join " + where + ": no answer within 5 seconds (is " +
        (session.config.throughRelay ? "grall-relay running there, and is its port "
                                     : "grall --host running there, and is its UDP port ") +
        std::to_string(session.config.port) + " open?)";
    const auto connectBy = SteadyClock::now() + CONNECT_LIMIT;
    TransportEvent event;
    do {
        event = handshakeEvent(connectBy, unanswered);
        if (event.kind == TransportEvent::Kind::Disconnected) failProgram(unanswered);
    } while (event.kind != TransportEvent::Kind::Connected);
    return event;
}

int hostHandshake(uint64_t seed) {
    // The session sends the file whole: one longer than a session sends is refused here.
    const std::vector<uint8_t> settings = readDataFile("Defaults.set", MAX_SETTINGS_BYTES);
    const DataDigest sheets = sheetsDigest(sheetFolder(), romFont());
    TransportEvent event = session.config.throughRelay ? awaitJoinerAtRelay() : awaitJoiner();
    session.peer = session.transport->peerAddress();
    if (event.connectData != ONLINE_MAGIC) {
        session.transport->close(200);
        failProgram("refused " + session.peer + ": it is not a grall player");
    }
    showNote("a player connected from " + session.peer);
    const auto deadline = SteadyClock::now() + HANDSHAKE_LIMIT;
    const std::string late = describePeer() + " did not finish the handshake within 10 seconds";

    std::optional<HelloMessage> hello;
    while (!hello) {
        event = handshakeEvent(deadline, late);
        if (event.kind == TransportEvent::Kind::Disconnected) {
            failProgram(describePeer() + " left during the handshake");
        }
        if (event.kind != TransportEvent::Kind::Packet) continue;
        auto message = decodeHandshakePacket(event);
        if (const auto* foreign = std::get_if<ForeignMessage>(&*message)) {
            refuse(REFUSED_PROTOCOL, foreign->greeting);
        }
        if (const auto* goodbye = std::get_if<GoodbyeMessage>(&*message)) endOnGoodbye(*goodbye);
        if (!std::holds_alternative<HelloMessage>(*message)) {
            failProgram(describePeer() + " did not start with a handshake");
        }
        hello = std::get<HelloMessage>(*message);
    }
    uint8_t reasons = 0;
    if (hello->greeting.program != session.ours.program) reasons |= REFUSED_PROGRAM;
    if (hello->sheets != sheets) reasons |= REFUSED_SHEETS;
    if (reasons != 0) refuse(reasons, hello->greeting);

    // The round trip, from a few probes the joiner sends straight back. Only the echo of a probe
    // sent, with its time, counts, and each once.
    std::vector<double> samples;
    std::vector<uint32_t> probeTimes;
    std::vector<bool> echoed;
    int sent = 0;
    auto nextProbe = SteadyClock::now();
    auto lastProbe = nextProbe;
    while (samples.size() < static_cast<size_t>(PROBES)) {
        const auto now = SteadyClock::now();
        if (sent < PROBES && now >= nextProbe) {
            probeTimes.push_back(sessionMicroseconds());
            echoed.push_back(false);
            sendMessage(
                ProbeMessage{static_cast<uint32_t>(probeTimes.size() - 1), probeTimes.back()},
                false);
            ++sent;
            nextProbe = now + PROBE_SPACING;
            lastProbe = now;
        }
        if (sent == PROBES && now - lastProbe > ECHO_WAIT) {
            if (!samples.empty()) break;
            sent = 0;  // every echo lost: another round
        }
        event = handshakeStep(deadline, late);
        if (event.kind == TransportEvent::Kind::Disconnected) {
            failProgram(describePeer() + " left during the handshake");
        }
        if (event.kind != TransportEvent::Kind::Packet) continue;
        auto message = decodeHandshakePacket(event);
        if (const auto* echo = std::get_if<EchoMessage>(&*message)) {
            if (echo->sequence < probeTimes.size() && !echoed[echo->sequence] &&
                echo->sentAt == probeTimes[echo->sequence]) {
                echoed[echo->sequence] = true;
                samples.push_back(millisecondsSince(echo->sentAt));
            }
        } else if (const auto* goodbye = std::get_if<GoodbyeMessage>(&*message)) {
            // A player who cancels leaves normally; no game was played, so what any other
            // goodbye says of one does not apply.
            if (goodbye->reason == GoodbyeReason::Closed) endOnGoodbye(*goodbye);
            failProgram(describePeer() + " ended the session during the handshake");
        } else if (event.channel == static_cast<uint8_t>(OnlineChannel::Handshake)) {
            failProgram(describePeer() + " sent a second handshake");
        }
    }
    const double roundTrip = *std::max_element(samples.begin(), samples.end());
    const int delay = chooseInputDelay(roundTrip);
    session.figures.handshakeRoundTrip = roundTrip;

    WelcomeMessage welcome;
    welcome.greeting = session.ours;
    welcome.sheets = sheets;
    welcome.seed = seed;
    welcome.settings = settings;
    welcome.settingsDigest = settingsDigest(asText(settings));
    welcome.inputDelay = static_cast<uint8_t>(delay);
    sendMessage(welcome, true);
    session.hostSettings = settings;
    return delay;
}

int joinHandshake(uint64_t& seed) {
    const DataDigest sheets = sheetsDigest(sheetFolder(), romFont());
    const std::string where = joinTarget();
    TransportEvent event = connectToHost(where);
    session.peer = session.transport->peerAddress();
    sendMessage(HelloMessage{session.ours, sheets}, true);
    showNote("connected to " + where + ", agreeing on the game");

    const auto deadline = SteadyClock::now() + HANDSHAKE_LIMIT;
    const std::string late =
        "the host at " + where + " did not finish the handshake within 10 seconds";
    for (;;) {
        event = handshakeEvent(deadline, late);
        if (event.kind == TransportEvent::Kind::Disconnected) {
            failProgram("the host at " + where + " closed the connection during the handshake");
        }
        if (event.kind != TransportEvent::Kind::Packet) continue;
        auto message = decodeHandshakePacket(event);
        if (const auto* probe = std::get_if<ProbeMessage>(&*message)) {
            sendMessage(EchoMessage{probe->sequence, probe->sentAt}, false);
        } else if (const auto* foreign = std::get_if<ForeignMessage>(&*message)) {
            refuse(REFUSED_PROTOCOL, foreign->greeting);
        } else if (const auto* refused = std::get_if<RefuseMessage>(&*message)) {
            failProgram(refusalLine(refused->reasons, refused->greeting));
        } else if (const auto* goodbye = std::get_if<GoodbyeMessage>(&*message)) {
            // A player who cancels leaves normally; no game was played, so what any other
            // goodbye says of one does not apply.
            if (goodbye->reason == GoodbyeReason::Closed) endOnGoodbye(*goodbye);
            failProgram("the host at " + where + " ended the session during the handshake");
        } else if (const auto* welcome = std::get_if<WelcomeMessage>(&*message)) {
            uint8_t reasons = 0;
            if (welcome->greeting.program != session.ours.program) reasons |= REFUSED_PROGRAM;
            if (welcome->sheets != sheets) reasons |= REFUSED_SHEETS;
            if (settingsDigest(asText(welcome->settings)) != welcome->settingsDigest) {
                reasons |= REFUSED_SETTINGS;
            }
            if (reasons != 0) refuse(reasons, welcome->greeting);
            seed = welcome->seed;
            session.hostSettings = welcome->settings;
            // The session plays with the host's settings; this side's own file stays as it is.
            setDataFileStandIn("Defaults.set", asText(welcome->settings),
                               "Defaults.set from the host at " + where);
            return welcome->inputDelay;
        } else if (!std::holds_alternative<KeysMessage>(*message)) {
            failProgram("the host at " + where + " sent the handshake out of order");
        }
    }
}

std::string printable(const std::vector<uint8_t>& bytes) {
    std::string out;
    for (uint8_t c : bytes) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", c);
            out += escape;
        }
    }
    return out;
}

// The delay most of this side's keys in matches took (a key typed as a match begins may take
// the lockstep's longer one, its tick already final); the delay in force when none was typed.
int ownKeyDelayTicks(const Figures& f) {
    if (f.ownKeyDelays.empty()) {
        return f.ownKeyDelay > 0 ? f.ownKeyDelay : session.lockstep->inputDelay();
    }
    const auto most =
        std::max_element(f.ownKeyDelays.begin(), f.ownKeyDelays.end(),
                         [](const auto& a, const auto& b) { return a.second < b.second; });
    return static_cast<int>(most->first);
}

// The session's figures, one JSON line; the reason when they could not be written (a failed write
// leaves no file cut short).
std::string writeFigures() {
    const auto& file = session.config.figuresFile;
    if (file.empty() || session.figures.firstTick < 0) return {};
    const Figures& f = session.figures;
    // From the first tick to the last: the ticks a second the clock kept.
    const double seconds = std::chrono::duration<double>(f.lastTickAt - f.firstTickAt).count();
    const int64_t ticks = f.lastTick - f.firstTick;
    TransportFigures t = f.wireAtLastTick;
    t.bytesSent -= f.wireAtFirstTick.bytesSent;
    t.packetsSent -= f.wireAtFirstTick.packetsSent;
    t.bytesReceived -= f.wireAtFirstTick.bytesReceived;
    t.packetsReceived -= f.wireAtFirstTick.packetsReceived;
    char line[2048];
    std::snprintf(
        line, sizeof line,
        "{\"side\":\"%s\",\"ticks\":%lld,\"seconds\":%.3f,\"ticks_per_second\":%.4f,"
        "\"initial_input_delay\":%d,\"final_input_delay\":%d,\"delay_changes\":%d,"
        "\"stalls\":%lld,\"stalls_per_1000_ticks\":%.2f,\"held_seconds\":%.3f,"
        "\"handshake_round_trip_ms\":%.2f,\"round_trip_mean_ms\":%.2f,"
        "\"round_trip_max_ms\":%.2f,\"bytes_sent\":%llu,\"packets_sent\":%llu,"
        "\"bytes_received\":%llu,\"packets_received\":%llu,"
        "\"bytes_sent_per_second\":%.1f,\"packets_sent_per_second\":%.2f,"
        "\"rollbacks\":%lld,\"ticks_replayed\":%lld,\"rollback_mean_ms\":%.4f,"
        "\"rollback_max_ms\":%.4f,\"slow_downs\":%lld,\"own_key_delay_ticks\":%d,"
        "\"own_key_delay_max_ticks\":%d,"
        "\"own_keys\":%lld,\"own_key_to_picture_ms\":%.2f,\"own_key_to_picture_max_ms\":%.2f,"
        "\"one_keyboard_key_to_picture_ms\":%.2f",
        session.side == OnlineSide::Host ? "host" : "joiner", static_cast<long long>(ticks),
        seconds, seconds > 0 ? static_cast<double>(ticks) / seconds : 0.0, f.initialDelay,
        session.lockstep->inputDelay(), f.delayChanges, static_cast<long long>(f.stalls),
        ticks > 0 ? 1000.0 * static_cast<double>(f.stalls) / static_cast<double>(ticks) : 0.0,
        f.heldSeconds, f.handshakeRoundTrip,
        f.roundTrips > 0 ? f.roundTripSum / static_cast<double>(f.roundTrips) : 0.0, f.roundTripMax,
        static_cast<unsigned long long>(t.bytesSent),
        static_cast<unsigned long long>(t.packetsSent),
        static_cast<unsigned long long>(t.bytesReceived),
        static_cast<unsigned long long>(t.packetsReceived),
        seconds > 0 ? static_cast<double>(t.bytesSent) / seconds : 0.0,
        seconds > 0 ? static_cast<double>(t.packetsSent) / seconds : 0.0,
        static_cast<long long>(f.rollbacks), static_cast<long long>(f.ticksReplayed),
        f.rollbacks > 0 ? 1000.0 * f.rollbackSeconds / static_cast<double>(f.rollbacks) : 0.0,
        1000.0 * f.rollbackMaxSeconds, static_cast<long long>(f.slowDowns), ownKeyDelayTicks(f),
        f.ownKeyDelays.empty() ? ownKeyDelayTicks(f)
                               : static_cast<int>(f.ownKeyDelays.rbegin()->first),
        static_cast<long long>(f.ownKeys),
        f.ownKeys > 0 ? 1000.0 * f.ownKeySeconds / static_cast<double>(f.ownKeys) : 0.0,
        1000.0 * f.ownKeyMaxSeconds,
        f.ownKeys > 0 ? 1000.0 * f.oneKeyboardSeconds / static_cast<double>(f.ownKeys) : 0.0);
    // The ticks' keys as typed here and as shown here of the other side's, in nanoseconds of the
    // machine's steady clock: the benchmark joins the two sides' on one machine.
    std::string text = line;
    for (const auto* list : {&f.ownKeysTyped, &f.otherKeysShown}) {
        text += list == &f.ownKeysTyped ? ",\"own_keys_typed\":[" : ",\"other_keys_shown\":[";
        for (size_t i = 0; i < list->size(); ++i) {
            if (i > 0) text += ',';
            text += '[' + std::to_string((*list)[i].first) + ',' +
                    std::to_string((*list)[i].second) + ']';
        }
        text += ']';
    }
    text += "}\n";
    OutputFile out;
    std::string error;
    if (!openOutputFile(file, out, error) || !writeOutput(out, text, error)) {
        discardOutputFile(out);
    } else if (closeOutputFile(out, error)) {
        return {};
    }
    return "cannot write session figures " + shownPath(file) + ": " + error;
}

}  // namespace

uint64_t startOnlineSession(const OnlineConfig& config, uint64_t hostSeed) {
    resetOnlineSession();
    session.open = true;
    session.config = config;
    session.side = config.role == OnlineRole::Host ? OnlineSide::Host : OnlineSide::Joiner;
    // Tests make two builds of one program look different.
    const char* fake = std::getenv("GRALL_FAKE_VERSION");
    session.ours = Greeting{ONLINE_PROTOCOL_VERSION,
                            fake && *fake ? std::string(fake) : config.programVersion};
    session.epoch = SteadyClock::now();
    uint64_t seed = hostSeed;
    const int delay =
        session.side == OnlineSide::Host ? hostHandshake(hostSeed) : joinHandshake(seed);
    session.lockstep.emplace(session.side, delay);
    session.active = true;
    session.lastHeard = SteadyClock::now();
    session.lastReview = session.lastHeard;
    session.figures.initialDelay = delay;
    restoreAfterWaiting();
    // The game starts now: the time of the handshake is not the game's.
    pacingFromNow();
    refreshSessionTitle();
    std::printf("grall: playing with %s as %s, input delay %d tick%s\n", session.peer.c_str(),
                session.side == OnlineSide::Host ? "player 1" : "player 2", delay,
                delay == 1 ? "" : "s");
    std::fflush(stdout);
    return seed;
}

bool onlineSessionActive() {
    return session.active;
}

bool onlineSessionOpen() {
    return session.open;
}

std::string onlineRecordingNote() {
    if (!session.active) return "";
    const std::string peer = session.peer;
    std::string note = "# an online session, recorded by the ";
    note += session.side == OnlineSide::Host ? "host (player 1) with the joiner " + peer
                                             : "joiner (player 2) with the host " + peer;
    note += "\n# replay it with the host's Defaults.set: " + printable(session.hostSettings) + "\n";
    return note;
}

void setOnlineStateSource(std::function<void(std::string&)> source) {
    session.stateSource = std::move(source);
}

void setOnlineWaitingPicture(std::function<void(const std::vector<std::string>&)> draw) {
    drawWaiting = std::move(draw);
}

namespace {

int64_t steadyNanoseconds(SteadyClock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// The clock of the present (no frame played again) enters the tick: the picture of every tick
// before it has been shown.
void notePicturesShown(int64_t tick) {
    const auto now = SteadyClock::now();
    Figures& f = session.figures;
    while (!session.ownOnTheirWay.empty() && session.ownOnTheirWay.front().tick < tick) {
        const KeyOnItsWay& key = session.ownOnTheirWay.front();
        const double seconds = std::chrono::duration<double>(now - key.typedAt).count();
        f.ownKeySeconds += seconds;
        f.ownKeyMaxSeconds = std::max(f.ownKeyMaxSeconds, seconds);
        f.oneKeyboardSeconds +=
            std::chrono::duration<double>(key.oneKeyboardAt - key.typedAt).count();
        ++f.ownKeys;
        session.ownOnTheirWay.pop_front();
    }
    // The lists only for a figures file: a session of days would keep megabytes of them.
    const bool listed = !session.config.figuresFile.empty();
    while (!session.otherNotShown.empty() && *session.otherNotShown.begin() < tick) {
        if (listed) {
            f.otherKeysShown.emplace_back(*session.otherNotShown.begin(), steadyNanoseconds(now));
        }
        session.otherNotShown.erase(session.otherNotShown.begin());
    }
}

// The clock goes on in the tick now that its keys are in.
void noteTickBegan(int64_t tick) {
    session.tickBegan[tick] = SteadyClock::now();
    while (session.tickBegan.size() > 2 * KEYS_BEHIND_LIMIT) {
        session.tickBegan.erase(session.tickBegan.begin());
    }
}

// The keys of a tick typed into the buffer: the other side's are in the state from now.
void noteOtherKeysTyped(int64_t tick, bool predicted) {
    if (!session.inMatch) return;
    const std::vector<TypedKey>* theirs = session.lockstep->remoteKeysOf(tick);
    if (!predicted && theirs && !theirs->empty()) session.otherNotShown.insert(tick);
}

// Keeps the state digest of the tick for when its frame is confirmed: a frame played on
// predicted keys may be taken back.
void keepStateDigest(int64_t tick) {
    const StateDigest digest = stateDigest(tick);
    auto record = [tick, digest]() -> std::string {
        session.lockstep->recordLocalDigest(tick, digest);
        checkDesync();
        return {};
    };
    if (std::vector<StagedOutput>* stage = outputStage()) {
        stage->push_back(record);
    } else {
        record();
    }
}

// GGPO's time sync, from what this side can see: the other side's keys of a tick leave as it
// enters the tick, so a side level with the other knows its keys up to half a round trip ago.
void keepTimeWithPeer(int64_t tick) {
    constexpr double TICK_MS = 1000.0 * TICK_LENGTH / CLOCK_UNITS_PER_SECOND;
    const double onTheWay = session.roundTrip / 2 / TICK_MS;
    const double ahead = static_cast<double>(tick - session.lockstep->remoteKnownTick()) - onTheWay;
    if (ahead <= AHEAD_LIMIT_TICKS) return;
    const auto start = SteadyClock::now();
    serviceNetwork(SLOW_DOWN_MS);
    ++session.figures.slowDowns;
    const auto slept =
        std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - start);
    leaveOutOfClock(static_cast<ClockTime>(static_cast<long double>(slept.count()) *
                                           CLOCK_UNITS_PER_SECOND / 1e9L));
}

// A tick of a match played ahead: this side's own keys of the tick are final (typed during the
// tick before), the other side's are those received or predicted as none; the clock is held only
// when the other side's keys are more than the prediction window behind. A tick played again
// after a rollback only types its keys, as now known.
void enterPredictedTick(int64_t tick) {
    Lockstep& lockstep = *session.lockstep;
    if (!replayingFrames()) {
        if (std::string fault = lockstep.enterTick(tick, scriptKeysOf); !fault.empty()) {
            endSession(GoodbyeReason::Violation, "the session ended: " + fault + peerInBrackets());
        }
        notePicturesShown(tick);
        reviewDelay();
        keepSessionNotes(tick);
        sendKeys();
        serviceNetwork(0);
        keepTimeWithPeer(tick);
        if (tick - lockstep.remoteKnownTick() > PREDICTION_WINDOW) {
            holdForKeys(tick - PREDICTION_WINDOW);
        }
        noteTickBegan(tick);
    }
    if (tick % DIGEST_INTERVAL == 0) keepStateDigest(tick);
    bool predicted = false;
    for (const MergedKey& merged : lockstep.keysOf(tick, predicted)) {
        noteEscape(merged, tick);
        typeKey(ownPlayersKey(merged.side, merged.key));
    }
    noteOtherKeysTyped(tick, predicted);
    if (predicted) {
        session.predicted.insert(tick);
    } else {
        session.predicted.erase(tick);
    }
    if (!replayingFrames()) {
        session.figures.lastTick = tick;
        session.figures.lastTickAt = SteadyClock::now();
        session.figures.wireAtLastTick = session.transport->figures();
    }
}

}  // namespace

bool onlineRollbackAvailable() {
    return session.active && !session.stopping && session.lockstep;
}

void onlineMatchInPlay(bool inPlay) {
    session.inMatch = inPlay;
}

void onlineBeginRollback() {
    session.rollback = true;
    session.predicted.clear();
    session.lockstep->setOwnKeyDelay(1);
    session.figures.ownKeyDelay = 1;
}

void onlineEndRollback() {
    session.rollback = false;
    session.predicted.clear();
    if (session.lockstep) session.lockstep->setOwnKeyDelay(0);
}

int64_t onlineKnownTick() {
    serviceNetwork(0);
    const Lockstep& lockstep = *session.lockstep;
    return std::min(lockstep.remoteKnownTick(), lockstep.localFinalTick());
}

std::optional<int64_t> onlineMispredictedTick(int64_t after, int64_t upTo) {
    for (auto it = session.predicted.upper_bound(after);
         it != session.predicted.end() && *it <= upTo; ++it) {
        const std::vector<TypedKey>* theirs = session.lockstep->remoteKeysOf(*it);
        if (theirs && !theirs->empty()) return *it;
    }
    return std::nullopt;
}

void onlineHoldUntilKnown(int64_t tick) {
    if (!session.lockstep->ready(tick)) holdForKeys(tick);
}

void onlineConfirmThrough(int64_t tick) {
    Lockstep& lockstep = *session.lockstep;
    while (lockstep.takenTick() < tick && lockstep.ready(lockstep.takenTick() + 1)) {
        lockstep.takeMerged(lockstep.takenTick() + 1);
    }
    session.predicted.erase(session.predicted.begin(), session.predicted.upper_bound(tick));
}

void onlineRewindTo(int64_t tick) {
    session.lockstep->rewindTo(tick);
    session.predicted.erase(session.predicted.upper_bound(tick), session.predicted.end());
}

void onlineNoteRollback(int64_t ticksReplayed, double seconds) {
    ++session.figures.rollbacks;
    session.figures.ticksReplayed += ticksReplayed;
    session.figures.rollbackSeconds += seconds;
    session.figures.rollbackMaxSeconds = std::max(session.figures.rollbackMaxSeconds, seconds);
}

void onlineEnterTick(int64_t tick) {
    if (!session.active || session.stopping) return;
    if (session.rollback) {
        enterPredictedTick(tick);
        return;
    }
    Lockstep& lockstep = *session.lockstep;
    if (std::string fault = lockstep.enterTick(tick, scriptKeysOf); !fault.empty()) {
        endSession(GoodbyeReason::Violation, "the session ended: " + fault + peerInBrackets());
    }
    if (session.figures.firstTick < 0) {
        session.figures.firstTick = tick;
        session.figures.firstTickAt = SteadyClock::now();
        session.figures.wireAtFirstTick = session.transport->figures();
    }
    if (tick % DIGEST_INTERVAL == 0) lockstep.recordLocalDigest(tick, stateDigest(tick));
    checkDesync();
    reviewDelay();
    keepSessionNotes(tick);
    sendKeys();
    serviceNetwork(0);
    notePicturesShown(tick);
    if (!lockstep.ready(tick)) holdForKeys(tick);
    noteTickBegan(tick);
    noteOtherKeysTyped(tick, false);
    for (const MergedKey& merged : lockstep.takeMerged(tick)) {
        noteEscape(merged, tick);
        typeKey(ownPlayersKey(merged.side, merged.key));
    }
    session.figures.lastTick = tick;
    session.figures.lastTickAt = SteadyClock::now();
    session.figures.wireAtLastTick = session.transport->figures();
}

void onlineTypeLocalKey(TypedKey key) {
    if (!session.active) {
        if (key == TypedKey{KEY_ESC, 0}) session.cancelled = true;
        return;
    }
    const int64_t tick = session.lockstep->typeLocalKey(key);
    if (tick < 0 || !session.inMatch) return;
    // One keyboard: a key typed during a tick is read in the next one, shown as it ends.
    const int64_t now = std::max<int64_t>(session.lockstep->currentTick(), 0);
    const auto began = session.tickBegan.find(now);
    const auto typedAt = SteadyClock::now();
    const auto tickLength =
        std::chrono::nanoseconds(TICK_LENGTH * 1000000000 / CLOCK_UNITS_PER_SECOND);
    const auto oneKeyboardAt =
        (began != session.tickBegan.end() ? began->second : typedAt) + 2 * tickLength;
    session.ownOnTheirWay.push_back({tick, typedAt, oneKeyboardAt});
    // The ticks after the one it was typed in that the game uses the key: the most any key took.
    ++session.figures.ownKeyDelays[tick - now];
    auto& typed = session.figures.ownKeysTyped;
    if (session.config.figuresFile.empty()) return;
    if (typed.empty() || typed.back().first != tick) {
        typed.emplace_back(tick, steadyNanoseconds(typedAt));
    }
}

void onlineWaitRealTime(ClockTime longest, bool first) {
    serviceNetwork(0);
    const ClockTime step = std::min<ClockTime>(longest, 8 * MILLISECOND);
    if (first && platform.video) {
        // What the game drew before this wait is shown at once.
        platform.video->sleep(std::min<ClockTime>(step, 2 * MILLISECOND));
    } else if (step >= MILLISECOND) {
        serviceNetwork(static_cast<int>(step / MILLISECOND));
    } else {
        sleepThread(step);
    }
}

std::string onlineLeavingLine(int status) {
    if (!session.active || status != EXIT_NORMAL || platform.windowClosed) return {};
    if (!session.lastEscapeFrom || *session.lastEscapeFrom == session.side) return {};
    const int64_t tick = session.lockstep->currentTick();
    if (tick - session.lastEscapeTick > ESCAPE_ENDS_WITHIN) return {};
    return "the other player left at tick " + std::to_string(tick);
}

std::string stopOnlineSession(int status) {
    const bool closedByPlayer = platform.windowClosed;
    restoreAfterWaiting();
    if (!session.transport || session.stopping) {
        session.open = false;
        return {};
    }
    session.stopping = true;
    if (!session.active) {
        // A player who cancels during the handshake leaves on purpose: the other side is told.
        if (status == EXIT_NORMAL) sendMessage(GoodbyeMessage{GoodbyeReason::Closed, 0}, true);
        session.transport->close(200);
        session.transport.reset();
        session.open = false;
        return {};
    }
    GoodbyeReason reason = GoodbyeReason::Failed;
    if (session.ending) {
        reason = *session.ending;
    } else if (status == EXIT_NORMAL) {
        reason = closedByPlayer ? GoodbyeReason::Closed : GoodbyeReason::Finished;
    } else if (status == EXIT_MAX_TICKS) {
        reason = GoodbyeReason::TickLimit;
    }
    const bool peerLeft =
        session.peerGone || (session.goodbye && !passive(session.goodbye->reason));
    if (passive(reason) && !peerLeft) {
        // The other side may still need this side's keys to reach the same end.
        const auto until = SteadyClock::now() + LINGER_LIMIT;
        try {
            while (SteadyClock::now() < until && !session.peerGone) {
                const KeysMessage pending = session.lockstep->outgoing();
                if (pending.ticks.empty() && pending.digests.empty()) break;
                serviceNetwork(NETWORK_STEP_MS);
            }
        } catch (const ProgramEnd&) {
            // The other side broke off meanwhile: the goodbye still goes.
        }
    }
    if (!session.peerGone) {
        const int64_t tick = std::max<int64_t>(session.lockstep->currentTick(), 0);
        sendMessage(GoodbyeMessage{reason, static_cast<uint32_t>(tick)}, true);
        session.transport->close(1000);
    }
    std::string figuresError = writeFigures();
    session.transport.reset();
    session.active = false;
    session.open = false;
    // A game that plays on alone no longer names the session in its title.
    session.title.clear();
    if (platform.video) platform.video->setNote("");
    return figuresError;
}

void resetOnlineSession() {
    if (session.transport) session.transport->close(0);
    // A session of its own first: GCC 12 takes the members of a temporary for uninitialised.
    Session fresh;
    std::swap(session, fresh);
}
