// Reading the name of a melody from the console.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "record/record_file.h"

namespace zavorin {

// How reading a name went: what came, and what of it the field could not
// keep.
struct NameRead {
  enum class Ending { word, none, read_failed } ending = Ending::none;
  bool cut = false;         // the word was longer than the field
  bool more_words = false;  // a terminal line held more than the one word
};

// The white space that ends a melody name: bytes 9 to 13 and 32.
bool is_white_space(unsigned char c);

// Reads one word from `input` into the name field: leading white space (bytes 9
// to 13 and 32) is skipped, and the word ends at white space, a NUL byte or
// the end of input. A read that is interrupted, or that finds no input ready
// yet, waits and goes on; any other read error ends with `read_failed`.
// A word longer than the field is cut at the last whole UTF-8 character
// within kNameSize bytes where it is valid UTF-8, after kNameSize bytes
// otherwise; the field is zero behind a shorter word. The byte that ends the
// word is left unread where the input can seek back. On a terminal the rest
// of the typed line is read and dropped, so that no shell ever runs it as a
// command. `none` when no word comes before the end of input or a NUL.
NameRead read_melody_name(const File& input, unsigned char (&field)[kNameSize]);

// The length of the longest start of `word` (at most `limit` bytes) that
// ends on a whole UTF-8 character, where `word` is valid UTF-8 up to the
// point of the cut; `limit` where it is not, as the bytes are then no text.
std::size_t utf8_cut(const unsigned char* word, std::size_t size, std::size_t limit);

// The rule for a name typed on the command line, which is refused, never
// cut, as the user can type it again: why `name` cannot be a melody's
// name, as the words after "name" in the refusal, or empty where it can.
// A name is one word of 1 to 20 bytes; it is not made only of digits,
// which choose a melody by number, and it does not start with '-', as an
// option does.
std::string unfit_name(std::string_view name);

// The number of the first melody of the walked record file whose stored
// name is `name`, byte for byte; 0 where none is. Prints "file damaged" or
// "read failed" and returns -1 where the walk fails.
std::int32_t melody_named(const File& record, const char* record_name, Directory& directory,
                          std::string_view name);

}  // namespace zavorin
