#include "screens/select.h"

void chooseWarriors(int16_t) {}

void pickComputerCharacter(int16_t&) {}
