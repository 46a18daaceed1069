// Console output: everything the tool prints goes to standard output, or
// to standard error for a run whose standard output carries a file's bytes.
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

// From here on every console text, error lines too, goes to standard
// error: for a run that writes a file's bytes to standard output. Called
// before anything is printed.
void console_to_standard_error();

// Prints "zavorin: what" on a line of its own on standard error: a warning
// that does not stop the run.
void warn(std::string_view what);

// Makes what was printed so far visible, as before reading from the console.
void flush_output();

// Records that standard output cannot be written (it was closed at start).
void mark_output_failed();

// False once any console output was lost.
bool output_ok();

// Flushes standard output; false when any console output was lost.
bool finish_output();

}  // namespace zavorin
