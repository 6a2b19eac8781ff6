#pragma once
#include <cstdint>

// A live shot strictly inside the box of the player who is it gives the runner a point, exchanges
// the roles and clears the field.
void checkShotHits(int16_t& lastShotSlot);
