#include "record/melody_name.h"

#include <algorithm>

namespace zavorin {
namespace {

bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// One byte at a time, so that nothing behind the word is taken from a pipe.
bool read_byte(const File& input, unsigned char& c) { return read_some(input, &c, 1) == 1; }

// Puts the byte that ended the word back, where the input can seek.
void unread_byte(const File& input) { (void)seek_by(input, -1); }

// What was typed behind the word, up to the end of the line.
void drop_line(const File& input, unsigned char c) {
  while (c != '\n' && read_byte(input, c)) {
  }
}

}  // namespace

bool read_melody_name(const File& input, unsigned char (&field)[kNameSize]) {
  std::fill(std::begin(field), std::end(field), 0);
  unsigned char c = 0;
  do {
    if (!read_byte(input, c)) return false;
  } while (is_space(c));
  if (c == 0) {
    unread_byte(input);
    return false;
  }
  std::size_t length = 0;
  for (;;) {
    if (length < kNameSize) field[length++] = c;
    if (!read_byte(input, c)) return true;
    if (c == 0 || is_space(c)) {
      if (is_terminal(input)) {
        drop_line(input, c);
      } else {
        unread_byte(input);
      }
      return true;
    }
  }
}

}  // namespace zavorin
