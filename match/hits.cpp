#include "match/hits.h"

#include "data/game_data.h"
#include "graphics/frames.h"
#include "match/scoreboard.h"

namespace {

// A shot counts as a point: it hits when it lies strictly inside the 30x30 box.
bool insideBox(const Shot& shot, const PlayerState& target) {
    return target.x < shot.x && shot.x < target.x + 30 && target.y < shot.y &&
           shot.y < target.y + 30;
}

}  // namespace

void checkShotHits(int16_t& lastShotSlot) {
    if (lastShotSlot <= 0) return;
    const int live = lastShotSlot;
    for (int slot = 1; slot <= live && slot <= SHOT_SLOTS; ++slot) {
        int target = 0;
        if (players[1].role == ROLE_IT) {
            target = 1;
        } else if (players[2].role == ROLE_IT) {
            target = 2;
        } else {
            continue;
        }
        if (!insideBox(shots[slot], players[target])) continue;
        ++players[opponentOf(target)].score;
        std::swap(players[1].role, players[2].role);
        // The frame as composed so far (shots and item, no players), then the bare background
        // for the scoreboard to be captured over.
        presentFrame();
        restoreBackground();
        presentFrame();
        drawScoreboard();
        lastShotSlot = 0;
        return;
    }
}
