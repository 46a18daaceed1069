// An instrument's name as songs and banks give it: at most 9 bytes, ending
// at the first NUL within them. Songs and banks match names without regard
// to case, as the player does (strcasecmp: only A to Z fold, to a to z, and
// bytes compare as unsigned).
#pragma once

#include <array>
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

}  // namespace zavorin
