#pragma once
// SHA-256, for the digests an online session compares: nettle's on the desktop
// (online/nettle/sha.cpp), a well-kept JavaScript library's in the page (web/sha.cpp).
#include <string_view>

#include "shell/platform/online/wire.h"

DataDigest sha256Of(std::string_view bytes);
