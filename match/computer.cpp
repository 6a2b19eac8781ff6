#include "match/computer.h"

void computerMove(const std::string&, int16_t&, int16_t&, MatchSheets&) {}
