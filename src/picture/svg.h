// The SVG text of a picture, written as it is made: a buffer of a few
// kilobytes in front of a byte sink, numbers written as SVG takes them, and
// names written as XML text. No system calls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zavorin::picture {

// Where the picture's bytes go, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // False where the bytes cannot be written.
  virtual bool write(const char* data, std::size_t size) = 0;
};

class Text {
 public:
  explicit Text(Sink& sink) : sink_(sink) {}
  Text(const Text&) = delete;
  Text& operator=(const Text&) = delete;

  Text& operator<<(std::string_view bytes) {
    if (bytes.size() > kSize - used_ && !flush()) return *this;
    if (bytes.size() > kSize) {
      ok_ = ok_ && sink_.write(bytes.data(), bytes.size());
      return *this;
    }
    for (char c : bytes) buffer_[used_++] = c;
    return *this;
  }
  Text& operator<<(char c) {
    if (used_ == kSize && !flush()) return *this;
    buffer_[used_++] = c;
    return *this;
  }
  Text& operator<<(std::int64_t value);
  Text& operator<<(int value) { return *this << static_cast<std::int64_t>(value); }
  // A length in px, to a tenth.
  Text& px(double value);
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
  static constexpr std::size_t kSize = 16384;
  Sink& sink_;
  char buffer_[kSize];
  std::size_t used_ = 0;
  bool ok_ = true;
};

}  // namespace zavorin::picture
