// An instrument's name as songs and banks give it: at most 9 bytes, ending
// at the first NUL within them. Songs and banks match names without regard
// to case, as the player does (strcasecmp: only A to Z fold, to a to z, and
// bytes compare as unsigned).
#pragma once

#include <array>
#include <bit>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zavorin {

inline constexpr std::size_t kInstrumentNameSize = 9;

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

// Below zero, zero or above zero as `a` sorts before, with or after `b`
// when case is left aside, as strcasecmp orders them.
inline int compare_names(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < common; ++i) {
    if (a[i] == b[i]) continue;
    const int d = folded(a[i]) - folded(b[i]);
    if (d != 0) return d;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// A name field's place in the order of compare_names(), for walks that
// compare every field with the one before: two fields compare as their keys
// do. The first 8 bytes, each folded and those from the first NUL on as 0,
// as one word whose most significant byte is the first; then the ninth,
// folded, or 0 where a NUL came before it.
struct NameKey {
  std::uint64_t first = 0;
  std::uint8_t last = 0;

  auto operator<=>(const NameKey&) const = default;
};

inline NameKey name_key(const unsigned char* field) {
  constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < 8; ++i) word = word << 8 | field[i];
  NameKey key;
  // The top bit of each byte that is 0, and of no other.
  const std::uint64_t zeros = ~(((word & kLow7) + kLow7) | word) & kHigh;
  if (zeros != 0) {
    const int kept = std::countl_zero(zeros) / 8;  // the bytes before the first NUL
    word = kept == 0 ? 0 : word & ~std::uint64_t{0} << (64 - 8 * kept);
  } else {
    key.last = folded(static_cast<char>(field[8]));
  }
  // A to Z, and no other byte, gain 0x20: below 0x80, a byte of A or more
  // carries into its top bit with 0x3F added, one above Z with 0x25.
  const std::uint64_t low = word & kLow7;
  const std::uint64_t upper = ~word & kHigh & ((low + 0x3F3F3F3F3F3F3F3Full) ^ (low + 0x2525252525252525ull));
  key.first = word | upper >> 2;
  return key;
}

}  // namespace zavorin
