// The little-endian fields of the files the tool reads and writes: the
// record file, the ROL header it rebuilds, the WAV header of a render.
// Plain byte arithmetic, the same on every system.
#pragma once

#include <cstdint>

namespace zavorin {

// The signed 32-bit or 16-bit number whose bytes stand at `p`, lowest first.
// Reads exactly 4 or 2 bytes; the caller checked that they are there.
inline std::int32_t get_le32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(v);
}
inline std::int16_t get_le16(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

// Writes `value` at `p` as 4 or 2 bytes, lowest first (a negative value as
// its two's complement bits). Writes exactly 4 or 2 bytes.
inline void put_le32(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void put_le16(unsigned char* p, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace zavorin
