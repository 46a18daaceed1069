// Console output: the tool's own texts go to standard output, or to
// standard error for a run whose standard output carries a file's bytes;
// the system's reason for a failure and the warnings of a run that goes on
// go to standard error, as "zavorin: ...".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zavorin {

// The kind of file an error line names.
enum class Kind { rol, rec, bnk, wav };

// Writes bytes to standard output as they are: file and melody names are
// printed as the bytes they hold.
void put(std::string_view bytes);
void put_number(std::int64_t value);

// `value` printed by the printf `format` of one number, such as "%.3f".
std::string printed(double value, const char* format);

// Where a text goes: the stream of the console texts (standard output, or
// standard error once console_to_standard_error() was called), or standard
// error, where warnings go.
enum class Stream { console, error };

// The one rule by which a melody or instrument name is shown: where
// `stream` is a terminal, each control byte as '?', as safe_name() gives
// it, so that a name can send no escape to the terminal nor forge a line;
// elsewhere every byte as it is, for a script to read.
std::string shown_name(std::string_view name, Stream stream);

// Whether safe_name() gives the name as it is: printable ASCII alone.
inline bool shows_as_is(std::string_view name) {
  for (const char c : name) {
    if (c < 0x20 || c >= 0x7F) return false;
  }
  return true;
}

// The name with each control byte as '?', wherever it goes: for the lines
// of a report that a name must not forge, on a pipe too. Control bytes are
// 0x00-0x1F, 0x7F, and 0x80-0x9F where they are not part of valid UTF-8;
// a UTF-8 character U+0080-U+009F, a control that terminals may obey, is
// one '?' as well. Every other byte stays, valid UTF-8 or not.
std::string safe_name(std::string_view name);

// Prints one error line, "KIND error :NAME what...\n", the one form every
// refusal and failure of the operations takes. Where the line tells of a
// failed open, read or write, the system's reason follows on standard
// error as "zavorin: NAME: reason", taken before anything is printed.
void report(Kind kind, std::string_view name, std::string_view what);

// The same line, with the system's reason taken earlier by the caller
// (last_error_text()), where calls made since may have replaced it.
void report(Kind kind, std::string_view name, std::string_view what, const std::string& reason);

// Writes "zavorin: NAME: reason" to standard error, with the system's reason
// for the call that failed last; nothing where the system gave none.
void explain(std::string_view name);

// Writes "zavorin: TEXT" to standard error: a warning, and the run goes on.
void warn(std::string_view text);

// Writes `bytes` to standard error as they are, such as a progress line
// that a carriage return brings back to its start. Lost bytes count as lost
// console output only where standard error carries the console texts.
void put_error_output(std::string_view bytes);

// From here on every console text, error lines too, goes to standard
// error: for a run that writes a file's bytes to standard output. Called
// before anything is printed.
void console_to_standard_error();

// Prints the error line of a failure met after the record file `record`
// took its new content, "KIND error :NAME what, but RECORD holds its new
// content...", and marks the run: its exit status is then 3, not 1.
void report_after_change(Kind kind, std::string_view name, std::string_view what,
                         std::string_view record);

// True once report_after_change() or note_stopped_partway() was called.
bool changed_with_fault();

// Marks a run that wrote some of the files it was to write and then failed:
// its exit status is then 3, not 1.
void note_stopped_partway();

// Marks that the run changed a record file: from then on no failure,
// however late, may end it with exit status 1, which says nothing changed.
void note_change_made();
bool change_made();

// Writes "zavorin: waiting for NAME, in use by another run" to standard
// error: the lock's wait has lasted a second.
void say_waiting(const char* name);

// Makes what was printed so far visible, as before reading from the console.
void flush_output();

// Records that standard output cannot be written (it was closed at start).
void mark_output_failed();

// False once any console output was lost.
bool output_ok();

// Flushes standard output; false when any console output was lost.
bool finish_output();

}  // namespace zavorin
