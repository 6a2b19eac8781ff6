#include "match/match.h"

void runMatch(int16_t) {}
void startMatch(Match&, int16_t) {}
void playFrame(Match&) {}
bool matchOver(const Match&) { return true; }
int16_t matchWinner(const Match&) { return 0; }
