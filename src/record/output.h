// Console output: everything the tool prints goes to standard output.
#pragma once

#include <cstdint>
#include <string_view>

namespace zavorin {

// The kind of file an error line names.
enum class Kind { rol, rec, bnk };

// Writes bytes to standard output as they are: file and melody names are
// printed as the bytes they hold.
void put(std::string_view bytes);
void put_number(std::int64_t value);

// Prints one error line, "KIND error :NAME what...\n", the one form every
// refusal and failure of the operations takes.
void report(Kind kind, std::string_view name, std::string_view what);

// Makes what was printed so far visible, as before reading from the console.
void flush_output();

// Records that standard output cannot be written (it was closed at start).
void mark_output_failed();

// False once any console output was lost.
bool output_ok();

// Flushes standard output; false when any console output was lost.
bool finish_output();

}  // namespace zavorin
