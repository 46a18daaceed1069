// The little-endian fields of the files the tool reads and writes: the
// record file, the ROL header it rebuilds, the WAV header of a render.
// Plain byte arithmetic, the same on every system.
#pragma once

#include <cstdint>

namespace zavorin {

// The signed 32-bit or 16-bit number whose bytes stand at `p`, lowest first.
// Reads exactly 4 or 2 bytes; the caller checked that they are there.
std::int32_t get_le32(const unsigned char* p);
std::int16_t get_le16(const unsigned char* p);

// Writes `value` at `p` as 4 or 2 bytes, lowest first (a negative value as
// its two's complement bits). Writes exactly 4 or 2 bytes.
void put_le32(unsigned char* p, std::int32_t value);
void put_le16(unsigned char* p, std::int16_t value);

}  // namespace zavorin
