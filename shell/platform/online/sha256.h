#pragma once
// SHA-256, for the digests an online session compares: nettle's on the desktop
// (sha_nettle.cpp), a well-kept JavaScript library's in the page (sha_web.cpp).
#include <string_view>

#include "shell/platform/online/wire.h"

DataDigest sha256Of(std::string_view bytes);
