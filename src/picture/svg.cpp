/*
 * Turns names and numbers into SVG text and gathers it in a buffer in front of the sink. A name is
 * decoded and escaped a character at a time, and each piece goes through operator<< into the
 * buffer. The sink gets bytes only when room runs short or flush is called, so the last ones need
 * a final flush.
 */
#include "picture/svg.h"

#include <cmath>
#include <cstdio>

namespace zavorin::picture {
namespace {

// The length of the valid UTF-8 sequence at the start of `s`, or 0; and
// the character it gives.
std::size_t utf8_at(std::string_view s, std::uint32_t& character) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  // Needs a non-empty `s`, which the loop in escape ensures.
  const unsigned char lead = byte(0);
  std::size_t size = 0;
  std::uint32_t least = 0;
  if (lead < 0x80) {
    character = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    size = 2, least = 0x80, character = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    size = 3, least = 0x800, character = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    size = 4, least = 0x10000, character = lead & 0x07;
  } else {
    return 0;
  }
  if (s.size() < size) return 0;
  for (std::size_t i = 1; i < size; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    character = character << 6 | (byte(i) & 0x3F);
  }
  // Refuses overlong forms, surrogates and values past U+10FFFF: E0 80 80 gives 0, below its least
  // of 0x800.
  if (character < least || character > 0x10FFFF || (character >= 0xD800 && character <= 0xDFFF)) {
    return 0;
  }
  return size;
}

}  // namespace

template <typename Put>
void escape(std::string_view name, Put&& put) {
  while (!name.empty()) {
    std::uint32_t c = 0;
    const std::size_t size = utf8_at(name, c);
    // U+FFFE and U+FFFF are well-formed UTF-8 but not XML characters.
    if (size == 0 || c == 0xFFFE || c == 0xFFFF) {
      put("\xEF\xBF\xBD", 3);
    } else if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) {
      put("?", 1);
    } else if (c == '&') {
      put("&amp;", 5);
    } else if (c == '<') {
      put("&lt;", 4);
    } else if (c == '>') {
      put("&gt;", 4);
    } else if (c == '"') {
      put("&quot;", 6);
    } else {
      put(name.data(), size);
    }
    // Skips just one bad byte, so what follows survives: C3 41 gives U+FFFD, then A.
    name.remove_prefix(size == 0 ? 1 : size);
  }
}

char* put_px(char* at, double value) {
  // Keeps value * 10 within llround's range; 12.34 becomes 123 tenths, written 12.3.
  if (!std::isfinite(value) || std::fabs(value) > 1e15) value = 0;
  return put_tenths(at, static_cast<std::int64_t>(std::llround(value * 10)));
}

Text& Text::operator<<(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t piece = bytes.size() < kMostRoom ? bytes.size() : kMostRoom;
    keep(put(room(piece), bytes.substr(0, piece)));
    bytes.remove_prefix(piece);
  }
  return *this;
}

Text& Text::number(double value) {
  char digits[32];
  const int n = std::snprintf(digits, sizeof digits, "%g", value);
  return *this << std::string_view(digits, n > 0 ? static_cast<std::size_t>(n) : 0);
}

Text& Text::name(std::string_view bytes) {
  escape(bytes, [this](const char* data, std::size_t size) { *this << std::string_view(data, size); });
  return *this;
}

bool Text::flush() {
  // A failure is final: later text is dropped, yet the buffer is still emptied so writing can go
  // on.
  if (ok_ && used_ > 0) ok_ = sink_.write(buffer_, used_);
  used_ = 0;
  return ok_;
}

}  // namespace zavorin::picture
