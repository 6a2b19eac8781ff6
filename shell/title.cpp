#include "shell/title.h"

#include "shell/platform/ending.h"

void titleScreen() { endProgram(); }

void stepBigShit(const SpriteSheet&, int16_t&) {}
