#include "record/melody_name.h"

#include <algorithm>

#include "bytes/utf8.h"
#include "console/console.h"
#include "record/melody_choice.h"

namespace zavorin {

bool is_white_space(unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); }

namespace {

enum class Got { byte, end, failed };

// One byte at a time, so that nothing behind the word is taken from a pipe.
// The seam waits out interruptions and input that is not ready yet.
Got read_byte(const File& input, unsigned char& c) {
  const std::int64_t n = read_some(input, &c, 1);
  return n == 1 ? Got::byte : n == 0 ? Got::end : Got::failed;
}

// Puts the byte that ended the word back, where the input can seek.
void unread_byte(const File& input) { (void)seek_by(input, -1); }

// What was typed behind the word, up to the end of the line: whether it
// held another word.
bool drop_line(const File& input, unsigned char c) {
  bool more = false;
  while (c != '\n' && read_byte(input, c) == Got::byte) {
    if (c != 0 && !is_white_space(c)) more = true;
  }
  return more;
}

}  // namespace

std::size_t utf8_cut(const unsigned char* word, std::size_t size, std::size_t limit) {
  if (size <= limit) return size;
  std::size_t at = 0;
  while (at < limit) {
    const std::size_t length = utf8_character(word + at, size - at);
    if (length == 0) return limit;
    if (at + length > limit) return at;
    at += length;
  }
  return at;
}

NameRead read_melody_name(const File& input, unsigned char (&field)[kNameSize]) {
  std::fill(std::begin(field), std::end(field), 0);
  NameRead read;
  unsigned char c = 0;
  for (;;) {
    const Got got = read_byte(input, c);
    if (got != Got::byte) {
      read.ending = got == Got::failed ? NameRead::Ending::read_failed : NameRead::Ending::none;
      return read;
    }
    if (!is_white_space(c)) break;
  }
  if (c == 0) {
    unread_byte(input);
    return read;
  }
  // The field and the bytes of one more character, to tell where a cut
  // falls in UTF-8.
  constexpr std::size_t kKept = kNameSize + 3;
  unsigned char word[kKept];
  std::size_t length = 0;
  std::size_t seen = 0;
  Got got = Got::byte;
  for (;;) {
    if (length < kKept) word[length++] = c;
    ++seen;
    got = read_byte(input, c);
    if (got != Got::byte || c == 0 || is_white_space(c)) break;
  }
  if (got == Got::failed) {
    read.ending = NameRead::Ending::read_failed;
    return read;
  }
  if (got == Got::byte) {
    if (is_terminal(input)) {
      read.more_words = drop_line(input, c);
    } else {
      unread_byte(input);
    }
  }
  read.cut = seen > kNameSize;
  const std::size_t kept = read.cut ? utf8_cut(word, length, kNameSize) : length;
  std::copy(word, word + kept, field);
  read.ending = NameRead::Ending::word;
  return read;
}

std::string unfit_name(std::string_view name) {
  const auto is_space = [](char c) { return is_white_space(static_cast<unsigned char>(c)); };
  const std::string shown = shown_name(name, Stream::error_lines);
  std::string why;
  if (name.empty() || std::any_of(name.begin(), name.end(), is_space)) {
    why.append("\"").append(shown).append("\" is not one word");
  } else if (name.size() > kNameSize) {
    why.append(shown).append(" is longer than 20 bytes");
  } else if (number_of(name) >= 0) {
    why.append(shown).append(" is made only of digits, which choose a melody by number");
  } else if (name[0] == '-') {
    why.append(shown).append(" starts with '-', as an option does");
  }
  return why;
}

std::int32_t melody_named(const File& record, const char* record_name, Directory& directory,
                          std::string_view name) {
  std::int32_t holder = 0;
  const Walk walk = walk_heads(record, directory, [&](const EntryHead& entry) {
    if (melody_of(entry).stored_name() == name) holder = entry.number;
    return holder == 0;
  });
  if (walk == Walk::damaged || walk == Walk::read_failed) {
    report(Kind::rec, record_name, walk == Walk::damaged ? "file damaged" : "read failed");
    return -1;
  }
  return holder;
}

}  // namespace zavorin
