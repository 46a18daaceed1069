/*
 * Turns the bytes of a name into readable UTF-8 and exact hex digits. text_of() goes through the
 * bytes once, keeping what utf8_character() accepts and sending each other byte from 0x80 up
 * through the table and append_utf8(). name() cuts the bytes first, so both its fields tell of the
 * same ones. Of the forms that fill a caller's string, text_of() replaces its content and
 * append_hex() adds to it.
 */
#include "json/name.h"

#include <cstdint>

#include "bytes/utf8.h"

namespace zavorin::json {
namespace {

// The characters of code page 437 for the bytes 0x80 to 0xFF, as Unicode
// code points. The bytes below 0x80 are ASCII there, and always valid
// UTF-8 on their own.
constexpr std::uint16_t kHighHalf[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Takes codes from 0x80 up, as the whole table holds: 0x00E9 becomes C3 A9, 0x2591 becomes E2 96
// 91. A lower code would come out as an overlong, invalid pair.
void append_utf8(std::string& out, std::uint16_t code) {
  if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
  }
  out += static_cast<char>(0x80 | (code & 0x3F));
}

}  // namespace

std::string text_of(std::string_view bytes) {
  std::string text;
  text_of(bytes, text);
  return text;
}

void text_of(std::string_view bytes, std::string& out) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t at = 0;
  while (at < bytes.size() && p[at] < 0x80) ++at;
  // Overwrites `out` while `bytes` is still to be read, so `bytes` must not be a view of `out`.
  out.assign(bytes.substr(0, at));  // ASCII, most names whole
  while (at < bytes.size()) {
    if (p[at] < 0x80) {
      out += bytes[at++];
      continue;
    }
    const std::size_t length = utf8_character(p + at, bytes.size() - at);
    if (length > 0) {
      out.append(bytes.substr(at, length));
      at += length;
    } else {
      // The byte is 0x80 or more here, so the index stays within 0 to 127: 0x82 takes entry 2,
      // 0x00E9. Only this byte is passed, and the next may begin a valid character.
      append_utf8(out, kHighHalf[p[at] - 0x80]);
      ++at;
    }
  }
}

std::string hex_of(std::string_view bytes) {
  std::string hex;
  append_hex(bytes, hex);
  return hex;
}

void append_hex(std::string_view bytes, std::string& out) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::size_t at = out.size();
  out.resize(at + 2 * bytes.size());
  for (const char c : bytes) {
    // Where char is signed, a byte such as 0xE9 would otherwise give a negative index.
    const auto byte = static_cast<unsigned char>(c);
    out[at++] = kDigits[byte >> 4];
    out[at++] = kDigits[byte & 0xF];
  }
}

Value name(std::string_view bytes) {
  // Without a NUL, find() gives npos, and substr() then keeps everything.
  bytes = bytes.substr(0, bytes.find('\0'));
  Value value;
  value["text"] = text_of(bytes);
  value["hex"] = hex_of(bytes);
  return value;
}

}  // namespace zavorin::json
