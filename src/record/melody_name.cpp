#include "record/melody_name.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zavorin {

static bool is_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

// One byte at a time, so that nothing behind the word is taken from a pipe.
static bool read_byte(int fd, unsigned char& c) {
  for (;;) {
    const ssize_t n = ::read(fd, &c, 1);
    if (n == 1) return true;
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

static void unread_byte(int fd) { (void)::lseek(fd, -1, SEEK_CUR); }

// What was typed behind the word, up to the end of the line.
static void drop_line(int fd, unsigned char c) {
  while (c != '\n' && read_byte(fd, c)) {
  }
}

bool read_melody_name(int fd, unsigned char (&field)[kNameSize]) {
  std::fill(std::begin(field), std::end(field), 0);
  unsigned char c = 0;
  do {
    if (!read_byte(fd, c)) return false;
  } while (is_space(c));
  if (c == 0) {
    unread_byte(fd);
    return false;
  }
  std::size_t length = 0;
  for (;;) {
    if (length < kNameSize) field[length++] = c;
    if (!read_byte(fd, c)) return true;
    if (c == 0 || is_space(c)) {
      if (::isatty(fd) == 1) {
        drop_line(fd, c);
      } else {
        unread_byte(fd);
      }
      return true;
    }
  }
}

}  // namespace zavorin
