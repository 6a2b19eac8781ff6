#include "match/hits.h"

void checkShotHits(int16_t&) {}
