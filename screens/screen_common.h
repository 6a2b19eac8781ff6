#pragma once
// What the front-end screens share: the keys as pollKey gives them, the three-frame animation
// counter, drawing a sheet's frame, and the tiled backdrop.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/game_data.h"
#include "graphics/sprites.h"
#include "shell/platform/machine/keyboard.h"

inline const std::string KEY_LEFT_TEXT{'\0', 'K'};
inline const std::string KEY_RIGHT_TEXT{'\0', 'M'};
inline const std::string KEY_ENTER_TEXT(1, static_cast<char>(KEY_ENTER));
inline const std::string KEY_TAB_TEXT(1, static_cast<char>(KEY_TAB));
inline const std::string KEY_BACKSPACE_TEXT(1, static_cast<char>(KEY_BACKSPACE));

// One poll of the keyboard, upper case as the screens compare keys; "" when no key waits.
std::string readKey();

// k + 1, back to 0 after 2: the frames 0, 1, 2 of a standing character or of the BigShit.
int16_t nextAnimationFrame(int16_t k);

// Frame n of the sheet with its top-left pixel at (x, y) of the buffer, colour 0 transparent.
void drawSheetFrame(const SpriteSheet& sheet, int x, int y, FrameBuffer& destination, int frame);

// Loads "BackDrop.Spr" into the sheet and tiles the visible screen with it: 6 rows of 10 cells
// of 30 x 30 from (10, 10).
void drawBackdropTiles(SpriteSheet& sheet);

// The sheet file of a roster or player name field: the name without its trailing blanks and the
// extension.
std::string sheetFileName(const TextField<8>& spriteName, std::string_view extension = ".SPR");
