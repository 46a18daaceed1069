// An instrument's name as songs and banks give it: at most 9 bytes, ending
// at the first NUL within them. Songs and banks match names as the player
// does: it ends each name it reads at its ninth byte, so that only the
// first 8 count, and compares them without regard to case (strcasecmp:
// only A to Z fold, to a to z, and bytes compare as unsigned).
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zavorin {

inline constexpr std::size_t kInstrumentNameSize = 9;
inline constexpr std::size_t kComparedNameSize = 8;  // the bytes the player compares

struct InstrumentName {
  std::array<char, kInstrumentNameSize> bytes{};
  std::uint8_t size = 0;

  std::string_view text() const { return {bytes.data(), size}; }
};

// The name held in a field of kInstrumentNameSize bytes: the bytes before
// the first NUL, or all of them where there is none.
// The same name as a view of the field itself.
inline std::string_view name_text(const unsigned char* field) {
  std::size_t size = 0;
  while (size < kInstrumentNameSize && field[size] != 0) ++size;
  return {reinterpret_cast<const char*>(field), size};
}

inline InstrumentName instrument_name(const unsigned char* field) {
  const std::string_view text = name_text(field);
  InstrumentName name;
  std::memcpy(name.bytes.data(), text.data(), text.size());
  name.size = static_cast<std::uint8_t>(text.size());
  return name;
}

// A byte as strcasecmp compares it.
inline unsigned char folded(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 'A' && byte <= 'Z' ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

// The part of a name that the player compares.
inline std::string_view compared_part(std::string_view name) {
  return name.substr(0, std::min(name.size(), kComparedNameSize));
}

// Below zero, zero or above zero as `a` sorts before, with or after `b`
// to the player: their compared parts, case left aside, as strcasecmp
// orders them.
inline int compare_names(std::string_view a, std::string_view b) {
  a = compared_part(a);
  b = compared_part(b);
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const int d = folded(a[i]) - folded(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A hash of a name that names the player holds the same share: FNV-1a over
// its compared part, folded.
inline std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037u;
  for (const char c : compared_part(name)) hash = (hash ^ folded(c)) * 1099511628211u;
  return hash;
}

// A name field's place in the order of compare_names(), for walks that
// compare every field with the one before: two fields compare as their keys
// do. The compared 8 bytes, each folded and those from the first NUL on as
// 0, as one word whose most significant byte is the first.
inline std::uint64_t name_key(const unsigned char* field) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < kComparedNameSize; ++i) word = word << 8 | field[i];
  // The top bit of each byte that is 0, and of no other.
  const std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word) & kHigh;
  if (zeros != 0) {
    const int kept = std::countl_zero(zeros) / 8;  // the bytes before the first NUL
    word = kept == 0 ? 0 : word & ~std::uint64_t{0} << (64 - 8 * kept);
  }
  // A to Z, and no other byte, gain 0x20: below 0x80, a byte of A or more
  // carries into its top bit with 0x3F added, one above Z with 0x25.
  const std::uint64_t low = word & kLow7;
  const std::uint64_t upper = ~word & kHigh & ((low + 0x3F3F3F3F3F3F3F3Full) ^ (low + 0x2525252525252525ull));
  return word | upper >> 2;
}

}  // namespace zavorin
