/*
 * Turns matches into JSON lines: a start, frames and an end, each built whole in a Json before
 * writeLine appends it to the output. One shared record holds the open output, the seed and the
 * match count; opening goes through closeTrace, which resets it. Start and frame lines embed
 * traceState, which joins the match's own variables with the global game state. While no output is
 * open, the trace calls write nothing.
 */
#include "match/trace.h"

#include <cstdio>

#include "data/game_data.h"
#include "match/signature_moves.h"
#include "shell/platform/host/ending.h"
#include "shell/platform/host/files.h"
#include "shell/platform/host/keyscript.h"
#include "shell/platform/host/messages.h"
#include "shell/platform/machine/clock.h"
#include "shell/platform/machine/random.h"

namespace {

struct TraceState {
    OutputFile output;
    uint64_t seed = 0;
    int32_t matchNumber = 0;
};

TraceState trace;

// Builds JSON text by appending, each call returning the object so that calls chain. It does not
// check the structure: callers open and close braces through raw, and only key adds commas by
// itself.
class Json {
  public:
    Json& raw(std::string_view text) {
        out_ += text;
        return *this;
    }
    Json& key(std::string_view name) {
        // The last character tells whether this is the first key of its object. After '{' no comma
        // is due; after a finished value one is. A string value ends in its closing quote, so a
        // brace inside a text cannot mislead the test.
        if (!out_.empty() && out_.back() != '{' && out_.back() != '[') out_ += ',';
        out_ += '"';
        out_ += name;
        out_ += "\":";
        return *this;
    }
    Json& number(int64_t value) {
        out_ += std::to_string(value);
        return *this;
    }
    // The unsigned overload keeps a seed above the int64_t range from being written as a negative
    // number.
    Json& number(uint64_t value) {
        out_ += std::to_string(value);
        return *this;
    }
    Json& text(std::string_view value) {
        out_ += '"';
        for (char c : value) {
            auto u = static_cast<unsigned char>(c);
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += c;
            } else if (u < 0x20 || u >= 0x7F) {
                // An escape is six characters, which with the terminating null fit in 8.
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", u);
                out_ += escaped;
            } else {
                out_ += c;
            }
        }
        out_ += '"';
        return *this;
    }
    Json& field(std::string_view name, int64_t value) { return key(name).number(value); }
    const std::string& str() const { return out_; }

  private:
    std::string out_;
};

// The same index p serves players, specialState and specialTimer, so the player's running special
// appears inside the player's own object.
void writePlayer(Json& json, int p) {
    const PlayerState& player = players[p];
    json.raw("{")
        .field("x", player.x)
        .field("y", player.y)
        .field("dx", player.dx)
        .field("dy", player.dy)
        .field("score", player.score)
        .key("displayName")
        .text(fieldText(player.displayName))
        .key("spriteName")
        .text(fieldText(player.spriteName))
        .field("shotSlots", player.shotSlots)
        .field("walkSpeed", player.walkSpeed)
        .field("specialReady", player.specialReady)
        .field("specialRecharge", player.specialRecharge)
        .field("role", player.role)
        .key("shotSpriteName")
        .text(fieldText(player.shotSpriteName))
        .field("specialState", specialState[p])
        .field("specialTimer", specialTimer[p])
        .raw("}");
}

// Every field of the records the trace shows, in their order: a field added to one of them stops
// the build here (too few names for the binding). Write it in traceState or writePlayer, or say
// here why it stays out; give it to the online digest too (appendGameState,
// shell/online_state.cpp, whose own list is there); then name it here.
[[maybe_unused]] void tracedFields(Match& m, PlayerState& p, GameSettings& s) {
    // Out of the state: the player count, the key and the frame (the lines' own fields), the
    // winner (match_end) and the sheets (the characters' names say which).
    [[maybe_unused]] auto& [playerCount, sheets, itSheet, itemSheet, animFrame, animDirection,
                            animTick, key, lastShotSlot, framesSinceTag, itemType, itemX, itemY,
                            itemAge, speedUpPlayer, winner, frame] = m;
    [[maybe_unused]] auto& [x, y, dx, dy, score, displayName, spriteName, shotSlots, walkSpeed,
                            specialReady, specialRecharge, role, shotSpriteName] = p;
    [[maybe_unused]] auto& [pointsToWin, scoreDisplay, itemFrequency, specialsOn, reservedSetting] =
        s;
}

void writeLine(std::string line) {
    if (!isOpen(trace.output)) return;
    line += '\n';
    std::string reason;
    if (!writeOutput(trace.output, line, reason)) {
        // The path is copied first because discardTrace resets the record that holds it.
        // failProgram comes last, when the output has already been discarded.
        const std::string path = shownPath(trace.output.path);
        discardTrace();
        failProgram("cannot write trace " + path + ": " + reason);
    }
}

}  // namespace

bool openTrace(const std::filesystem::path& file, uint64_t seed, std::string& error) {
    // This also resets the record, so the match count of the new trace starts from 0.
    closeTrace();
    if (!openOutputFile(file, trace.output, error)) return false;
    trace.seed = seed;
    return true;
}

std::string closeTrace() {
    std::string error;
    // Taken while the output still has its path, for the message below. openTrace comes through
    // here even when nothing is open.
    const std::string path = shownPath(trace.output.path);
    if (!closeOutputFile(trace.output, error)) error = "cannot write trace " + path + ": " + error;
    trace = TraceState{};
    return error;
}

void discardTrace() {
    discardOutputFile(trace.output);
    trace = TraceState{};
}

bool tracing() {
    // The open output is the only sign that a trace runs; there is no separate flag to keep in
    // step.
    return isOpen(trace.output);
}

void setTraceSeed(uint64_t seed) {
    // Only match starts written from now on show the new seed; lines already written keep theirs.
    trace.seed = seed;
}

std::string traceState(const Match& m) {
    Json json;
    json.raw("{").key("p1");
    writePlayer(json, 1);
    json.key("p2");
    writePlayer(json, 2);
    json.key("shots").raw("[");
    for (int slot = 1; slot <= SHOT_SLOTS; ++slot) {
        // raw adds no comma, so each slot after the first brings its own, as in [[1,2],[3,4]].
        if (slot > 1) json.raw(",");
        // The int64_t picks the overload: a narrower integer converts equally well to both number
        // functions, and the call would not compile.
        json.raw("[")
            .number(int64_t{shots[slot].x})
            .raw(",")
            .number(int64_t{shots[slot].y})
            .raw("]");
    }
    // From here key supplies the commas again, since the array's ']' counts as a finished value.
    json.raw("]")
        .field("lastShotSlot", m.lastShotSlot)
        .field("framesSinceShot", framesSinceShot)
        .field("framesSinceTag", m.framesSinceTag)
        .field("animFrame", m.animFrame)
        .field("animDir", m.animDirection)
        .field("animTick", m.animTick)
        .key("item")
        .raw("{")
        .field("type", m.itemType)
        .field("x", m.itemX)
        .field("y", m.itemY)
        .field("age", m.itemAge)
        .raw("}")
        .key("speedUp")
        .raw("{")
        .field("active", speedUpActive)
        .field("timer", speedUpTimer)
        .field("savedSpeed", speedUpSavedSpeed)
        .field("player", m.speedUpPlayer)
        .raw("}")
        .field("homingStep", homingStep)
        .field("slowSavedSpeed", slowSavedSpeed)
        .field("campaignStage", campaignStage)
        .field("campaignCharacter", campaignCharacter)
        .field("hiddenOpponents", hiddenOpponents)
        .key("settings")
        .raw("{")
        .field("pointsToWin", settings.pointsToWin)
        .field("scoreDisplay", settings.scoreDisplay)
        .field("itemFrequency", settings.itemFrequency)
        .field("specialsOn", settings.specialsOn)
        .field("reservedSetting", settings.reservedSetting)
        .raw("}}");
    return json.str();
}

void traceMatchStart(const Match& m) {
    // Counted before the test, so the number moves on even while no trace is open. The first match
    // started after openTrace is number 1.
    ++trace.matchNumber;
    if (!tracing()) return;
    Json json;
    json.raw("{")
        .key("event")
        .text("match_start")
        .field("match", trace.matchNumber)
        .field("players", m.playerCount)
        .key("seed")
        .number(trace.seed)
        .field("tick", clockTick())
        .key("draws")
        .number(randomDrawCount())
        .key("state")
        .raw(traceState(m))
        .raw("}");
    writeLine(json.str());
}

// The tick comes from the caller, while a match start reads the clock itself. The key is written
// under its key script name, not as the match stores it.
void traceFrame(const Match& m, int64_t keyTick) {
    if (!tracing()) return;
    Json json;
    json.raw("{")
        .key("event")
        .text("frame")
        .field("match", trace.matchNumber)
        .field("frame", m.frame)
        .field("tick", keyTick)
        .key("key")
        .text(keyScriptName(m.key))
        .key("draws")
        .number(randomDrawCount())
        .key("state")
        .raw(traceState(m))
        .raw("}");
    writeLine(json.str());
}

void traceMatchEnd(const Match& m) {
    if (!tracing()) return;
    Json json;
    json.raw("{")
        .key("event")
        .text("match_end")
        .field("match", trace.matchNumber)
        .field("frame", m.frame)
        .key("winner");
    // The key is already out, so exactly one value must follow it: null for winner 0, otherwise
    // the number.
    if (m.winner == 0) {
        json.raw("null");
    } else {
        json.number(int64_t{m.winner});
    }
    writeLine(json.raw("}").str());
}
