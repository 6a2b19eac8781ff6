#include "match/scoreboard.h"

void drawScoreboard() {}
