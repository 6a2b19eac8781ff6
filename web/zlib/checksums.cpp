/*
 * Computes CRC-32 by a table lookup per byte, with the table built at compile time, and Adler-32
 * as two running sums.
 */
#include <array>

#include "zlib.h"

namespace {

constexpr std::array<uint32_t, 256> crcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t n = 0; n < 256; ++n) {
        uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        table[n] = c;
    }
    return table;
}

constexpr auto CRC_TABLE = crcTable();
constexpr uint32_t ADLER_MODULUS = 65521;

}  // namespace

uLong crc32(uLong crc, const Bytef* buf, uInt len) {
    if (!buf) return 0;
    // Undoes the final inversion of the previous call, so data may be fed in pieces.
    uint32_t c = static_cast<uint32_t>(crc) ^ 0xFFFFFFFFu;
    for (uInt i = 0; i < len; ++i) c = CRC_TABLE[(c ^ buf[i]) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uLong adler32(uLong adler, const Bytef* buf, uInt len) {
    if (!buf) return 1;
    uint32_t a = adler & 0xFFFF, b = (adler >> 16) & 0xFFFF;
    for (uInt i = 0; i < len; ++i) {
        // Reducing at each byte keeps both sums below 65521, so each fits its 16-bit half.
        a = (a + buf[i]) % ADLER_MODULUS;
        b = (b + a) % ADLER_MODULUS;
    }
    return (b << 16) | a;
}
