#pragma once
#include <cstdint>
#include <string_view>

#include "graphics/sprites.h"

// The title screen: backdrop, the word GRALL, the menu and the attract walk of the first eight
// characters; a menu key starts the one series of games the run plays. Does not return.
[[noreturn]] void titleScreen();

// k = k + 1, back to 0 after 2; frame k of the BigShit sheet at (150, 130) into backBuffer. The
// intro's walker leaves the same animation behind.
void stepBigShit(const SpriteSheet& bigShit, int16_t& k);

// "1" one-player games, "2" two-player games, "O" the options and then one-player games.
bool isMenuKey(std::string_view key);

// One series of games in mode playerCount (1 or 2): character select and match, again while the
// result screen has not ended the series.
void playSeries(int16_t playerCount);
