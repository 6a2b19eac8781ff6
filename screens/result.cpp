#include "screens/result.h"

void showMatchResult(int16_t, int16_t) {}
