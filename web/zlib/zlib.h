#pragma once
// The two checksums of zlib that the platform layer uses, for the page, which is built without
// zlib (emscripten has no zlib offline). Same names, types and results as zlib's.
#include <cstdint>

using uLong = unsigned long;
using uInt = unsigned int;
using Bytef = unsigned char;

// CRC-32 (polynomial 0xEDB88320) of len bytes, continuing from crc (0 to start).
uLong crc32(uLong crc, const Bytef* buf, uInt len);
// Adler-32 of len bytes, continuing from adler (1 to start).
uLong adler32(uLong adler, const Bytef* buf, uInt len);
