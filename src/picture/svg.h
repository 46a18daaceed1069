// The SVG text of a picture, written as it is made: a buffer of a few
// kilobytes in front of a byte sink, numbers written as SVG takes them, and
// names written as XML text. No system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zavorin::picture {

// Where the picture's bytes go, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // False where the bytes cannot be written.
  virtual bool write(const char* data, std::size_t size) = 0;
};

// Pieces of text written straight into memory that has room for them:
// each returns the end of what it wrote.
inline char* put(char* at, std::string_view bytes) {
  std::memcpy(at, bytes.data(), bytes.size());
  return at + bytes.size();
}
template <std::size_t N>
inline char* put(char* at, const char (&literal)[N]) {
  std::memcpy(at, literal, N - 1);
  return at + N - 1;
}
inline constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
inline char* put_integer(char* at, std::int64_t value) {  // at most 20 bytes
  if (value < 0) {
    *at++ = '-';
    const std::uint64_t v = 0 - static_cast<std::uint64_t>(value);
    if (v > INT64_MAX) return put(at, "9223372036854775808");
    value = static_cast<std::int64_t>(v);
  }
  auto v = static_cast<std::uint64_t>(value);
  if (v < 10) {
    *at = static_cast<char>('0' + v);
    return at + 1;
  }
  std::size_t n = 2;
  for (std::uint64_t bound = 100; n < 19 && v >= bound; bound *= 10) ++n;
  char* end = at + n;
  while (v >= 100) {
    end -= 2;
    std::memcpy(end, kDigitPairs + 2 * (v % 100), 2);
    v /= 100;
  }
  if (v >= 10) {
    std::memcpy(end - 2, kDigitPairs + 2 * v, 2);
  } else {
    *(end - 1) = static_cast<char>('0' + v);
  }
  return at + n;
}
// A length given in tenths of a px, as px: "12", "12.5".
inline char* put_tenths(char* at, std::int64_t tenths) {
  if (tenths < 0) {
    *at++ = '-';
    tenths = tenths == INT64_MIN ? INT64_MAX : -tenths;
  }
  at = put_integer(at, tenths / 10);
  if (tenths % 10 != 0) {
    *at++ = '.';
    *at++ = static_cast<char>('0' + tenths % 10);
  }
  return at;
}
char* put_px(char* at, double value);  // to a tenth; at most 24 bytes

class Text {
 public:
  // The most room() gives.
  static constexpr std::size_t kMostRoom = 4096;

  explicit Text(Sink& sink) : sink_(sink) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  // Room for `size` bytes (at most kMostRoom) behind what the buffer holds,
  // to be written and then kept by keep(); a place in scratch memory once
  // the sink failed, where what is written is lost.
  char* room(std::size_t size) {
    if (kSize - used_ < size && !flush()) used_ = 0;
    return buffer_ + used_;
  }
  void keep(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  Text& operator<<(std::string_view bytes);
  Text& operator<<(char c) {
    char* at = room(1);
    *at = c;
    keep(at + 1);
    return *this;
  }
  Text& operator<<(std::int64_t value) {
    keep(put_integer(room(24), value));
    return *this;
  }
  Text& operator<<(int value) { return *this << static_cast<std::int64_t>(value); }
  // A length in px, to a tenth.
  Text& px(double value) {
    keep(put_px(room(24), value));
    return *this;
  }
  // A number as printf's %g gives it, such as a tempo.
  Text& number(double value);
  // A name as XML character data and attribute values: valid UTF-8 kept,
  // a control byte (and a UTF-8 control U+0080-U+009F) as '?', every other
  // byte that is not valid UTF-8 as U+FFFD, and & < > " as entities.
  Text& name(std::string_view bytes);

  // Writes out what the buffer holds; false once the sink failed.
  bool flush();
  bool ok() const { return ok_; }

 private:
  static constexpr std::size_t kSize = 65536;
  Sink& sink_;
  char buffer_[kSize];
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace zavorin::picture
