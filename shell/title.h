#pragma once
#include <cstdint>

#include "graphics/sprites.h"

// The title screen: backdrop, the word GRALL, the menu and the attract walk of the first eight
// characters; a menu key starts the one series of games the run plays. Does not return.
[[noreturn]] void titleScreen();

// k = k + 1, back to 0 after 2; frame k of the BigShit sheet at (150, 130) into backBuffer.
void stepBigShit(const SpriteSheet& bigShit, int16_t& k);
