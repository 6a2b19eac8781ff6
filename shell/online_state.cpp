/*
 * Hands the game's state to the online session in two forms. The keeper's save and restore copy
 * gameData and graphics out and back as whole records, while appendState writes the state as a
 * string of bytes, field by field through the put overloads and then the graphics buffers. A match
 * in play adds to the bytes, but it is not among the records that save and restore copy.
 */
#include "shell/online_state.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "match/match.h"
#include "match/trace.h"
#include "shell/platform/online/rollback.h"

namespace {

// Low byte first by shifting, so the result does not depend on the machine's byte order: 300, or
// 0x012C, goes out as 2C 01, and -1 as FF FF.
void put(std::string& out, int16_t value) {
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

template <size_t N>
void put(std::string& out, const TextField<N>& field) {
    // The field goes out at its full width N, fill characters included, so no length has to be
    // written with it.
    out.append(field.data(), N);
}

void put(std::string& out, const CharacterEntry& row) {
    put(out, row.displayName);
    put(out, row.spriteName);
    put(out, row.shotSlots);
    put(out, row.walkSpeed);
    put(out, row.specialReady);
    put(out, row.specialRecharge);
    put(out, row.shotSpriteName);
}

void put(std::string& out, const PlayerState& p) {
    // A braced list in a range-for needs one common element type, so a single field changed to
    // another type stops the build here.
    for (int16_t value : {p.x, p.y, p.dx, p.dy, p.score}) put(out, value);
    put(out, p.displayName);
    put(out, p.spriteName);
    for (int16_t value : {p.shotSlots, p.walkSpeed, p.specialReady, p.specialRecharge, p.role}) {
        put(out, value);
    }
    put(out, p.shotSpriteName);
}

// Every field of the records the digest covers, in their order: a field added to one of them
// stops the build here (too few names for the binding). Put it in the digest below (and in the
// trace, match/trace.cpp, whose own list covers the match's record), then name it here.
[[maybe_unused]] void digestedFields(GameData& g, CharacterEntry& c, PlayerState& p, Shot& s,
                                     UnlockCode& u, GameSettings& o) {
    // The binding checks only the number of members: one that is merely moved or retyped still
    // builds here.
    [[maybe_unused]] auto& [roster, players, shots, specialState, specialTimer, hiddenPick,
                            unlockCodes, settings, framesSinceShot, speedUpActive, speedUpTimer,
                            speedUpSavedSpeed, homingStep, slowSavedSpeed, playAgain, campaignStage,
                            campaignCharacter, hiddenOpponents] = g;
    [[maybe_unused]] auto& [displayName, spriteName, shotSlots, walkSpeed, specialReady,
                            specialRecharge, shotSpriteName] = c;
    [[maybe_unused]] auto& [x, y, dx, dy, score, playerDisplayName, playerSpriteName,
                            playerShotSlots, playerWalkSpeed, playerSpecialReady,
                            playerSpecialRecharge, role, playerShotSpriteName] = p;
    [[maybe_unused]] auto& [shotX, shotY] = s;
    [[maybe_unused]] auto& [length, code, progress] = u;
    [[maybe_unused]] auto& [pointsToWin, scoreDisplay, itemFrequency, specialsOn, reservedSetting] =
        o;
}

}  // namespace

// Appends without clearing, so the caller's earlier bytes stay in front. The order of the writes
// is part of the result: equal states give equal bytes only when both were written in the same
// order.
void appendGameState(std::string& out) {
    for (const CharacterEntry& row : roster) put(out, row);
    for (const PlayerState& player : players) put(out, player);
    for (const Shot& shot : shots) {
        put(out, shot.x);
        put(out, shot.y);
    }
    // Pointers, because a braced list of the arrays themselves would copy them.
    for (const auto* values : {&specialState, &specialTimer, &hiddenPick}) {
        for (int16_t value : *values) put(out, value);
    }
    for (const UnlockCode& code : unlockCodes) {
        put(out, code.length);
        put(out, code.code);
        put(out, code.progress);
    }
    for (int16_t value : {settings.pointsToWin, settings.scoreDisplay, settings.itemFrequency,
                          settings.specialsOn, settings.reservedSetting}) {
        put(out, value);
    }
    for (int16_t value :
         {framesSinceShot, speedUpActive, speedUpTimer, speedUpSavedSpeed, homingStep,
          slowSavedSpeed, playAgain, campaignStage, campaignCharacter, hiddenOpponents}) {
        put(out, value);
    }
    // The match's own: the item on the field, the live shots, the animation, the frame count.
    if (const Match* match = matchInPlay()) {
        out += traceState(*match);
        // Only the low 16 bits count: frame 65537 is written as 1.
        put(out, static_cast<int16_t>(match->frame & 0xFFFF));
    }
}

namespace {

// Everything the game keeps outside the match in play.
struct GameRecords {
    GameData data;
    GraphicsState graphics;
};

}  // namespace

GameStateKeeper gameStateKeeper() {
    GameStateKeeper keeper;
    // The records are held by value, so play that goes on after the save does not change
    // gameData's kept copy.
    keeper.save = [] { return std::any(GameRecords{gameData, graphics}); };
    keeper.restore = [](const std::any& kept) {
        // Cast to a reference, which spares a second copy of the buffers. A std::any holding
        // another type would throw std::bad_any_cast, so restore takes only what save returned.
        const auto& records = std::any_cast<const GameRecords&>(kept);
        gameData = records.data;
        graphics = records.graphics;
    };
    keeper.appendState = [](std::string& out) {
        appendGameState(out);
        for (const FrameBuffer* buffer : {&graphics.backBuffer, &graphics.backgroundBuffer}) {
            // size() counts elements but append takes bytes, so this covers the whole buffer only
            // while an element is one byte wide.
            out.append(reinterpret_cast<const char*>(buffer->data()), buffer->size());
        }
        out.append(reinterpret_cast<const char*>(graphics.blitCode.data()),
                   graphics.blitCode.size());
        out.append(reinterpret_cast<const char*>(graphics.copyCode.data()),
                   graphics.copyCode.size());
    };
    return keeper;
}
