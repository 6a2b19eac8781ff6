/*
 * Gives fireSpecial and endSpecial empty bodies, so neither changes any state.
 */
#include "match/specials.h"

void fireSpecial(int, int16_t&, MatchSheets&) {}

void endSpecial(int, SpriteSheet&, SpriteSheet&) {}
