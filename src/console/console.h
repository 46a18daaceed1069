// Console output: the tool's own texts go to standard output, or to
// standard error for a run whose standard output carries a file's bytes;
// the system's reason for a failure and the warnings of a run that goes on
// go to standard error, as "zavorin: ...". A quiet run prints none of the
// texts that frame a run, and its error lines go to standard error, so that
// standard output holds only what the run produces.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zavorin {

// The kind of file an error line names.
enum class Kind { rol, rec, bnk, wav, flac, opus, ogg, mp3, mid, svg, vgm, dro };

// Writes bytes to standard output as they are: file and melody names are
// printed as the bytes they hold.
void put(std::string_view bytes);
void put_number(std::int64_t value);

// `value` printed by the printf `format` of one number, such as "%.3f".
std::string printed(double value, const char* format);

// Where a text goes: the stream of the console texts (standard output, or
// standard error once console_to_standard_error() was called), standard
// error, where warnings go, or the stream of the error lines (the console's,
// or standard error in a quiet run).
enum class Stream { console, error, error_lines };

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

// The name with each control byte, and each byte that is not part of valid
// UTF-8, as '?', wherever it goes: for the lines of a report that a name
// must neither forge nor make grep take for binary, on a pipe too. Control
// bytes are 0x00-0x1F and 0x7F; a UTF-8 character U+0080-U+009F, a control
// that terminals may obey, is one '?' as well. Valid UTF-8 stays.
std::string safe_name(std::string_view name);

// Prints one error line, "KIND error :NAME what...\n", the one form every
// refusal and failure of the operations takes: on the console, or on
// standard error in a quiet run. Where the line tells of a failed open,
// read or write, the system's reason follows on standard error as
// "zavorin: NAME: reason", taken before anything is printed.
void report(Kind kind, std::string_view name, std::string_view what);

// The same line, with the system's reason taken earlier by the caller
// (last_error_text()), where calls made since may have replaced it.
void report(Kind kind, std::string_view name, std::string_view what, const std::string& reason);

// Writes "zavorin: NAME: reason" to standard error, with the system's reason
// for the call that failed last; nothing where the system gave none.
void explain(std::string_view name);

// Writes "zavorin: TEXT" to standard error: a warning, and the run goes on.
void warn(std::string_view text);

// The warning that closes the run's warnings, such as how to bring in what
// the melodies lack: kept, and said by say_last_warning() once the
// operation is over, behind any warning of its last steps.
void warn_last(std::string_view text);
void say_last_warning();

// Writes `bytes` to standard error as they are, such as a progress line
// that a carriage return brings back to its start. Lost bytes count as lost
// console output only where standard error carries the console texts.
void put_error_output(std::string_view bytes);

// One line on standard error drawn again in place, as progress is shown:
// `line` replaces the one drawn before, behind a carriage return. Any other
// console text, on either stream, first erases it, so that nothing is
// written into it; erase_status_line() takes it away, keep_status_line()
// ends it with a line end and leaves it standing.
// True where progress is shown: standard error is a terminal, and the run
// is not quiet.
bool shows_progress();

void draw_status_line(std::string_view line);
void erase_status_line();
void keep_status_line();

// From here on every console text, error lines too, goes to standard
// error: for a run that writes a file's bytes to standard output. Called
// before anything is printed.
void console_to_standard_error();

// How the run was asked to speak, chosen before anything is printed. A
// quiet run (-q, --quiet) drops the banner, the closing lines, the prompt
// and the count line, and writes every error line to standard error. A
// JSON run (--json) is quiet too, and prints one JSON document in place of
// the report for people.
void set_quiet();
bool quiet();
void set_json_output();
bool json_output();
// A forced run (-f, --force) lets an output replace a file that stands
// under its name, and --new replace a record file that holds melodies.
void set_forced();
bool forced();

// Writes prompt text, such as the question for a melody name: to the
// console; in a quiet run to standard error where standard input is a
// terminal, and nowhere where it is not.
void put_prompt(std::string_view text);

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

// True once any error line was printed: for --check, which prints its
// findings as report lines, an error line tells of trouble (a file that
// cannot be opened or read), not of a problem found.
bool error_reported();

// Marks that the run changed a record file, or gave an output file its
// name: from then on no failure, however late, may end it with exit status
// 1, which says nothing changed.
void note_change_made();
bool change_made();

// Writes "zavorin: waiting for NAME, in use by another run" to standard
// error: the lock's wait has lasted a second.
void say_waiting(const char* name);

// Writes "zavorin: waiting for a reader of NAME" to standard error: the
// open of the FIFO NAME has waited a second for a reader.
void say_waiting_for_reader(const char* name);

// From here on a closed pipe on standard output ends the run at once with
// `status`, and nothing more is printed: for a run that only reads, or
// writes its bytes to "-", which has nobody left to tell. A run that has
// changed a file is never ended so.
void end_at_closed_output(int status);

// For a run that changed a file and then lost its console output: says on
// standard error that the change was made all the same, with the reason
// the console output was lost.
void say_changed_without_console();

// The console texts of a job that runs beside others, kept to be printed
// later in the order of the jobs: each piece with the stream it was for.
struct HeldText {
  struct Piece {
    bool to_error = false;  // standard error, else the console texts' stream
    std::string bytes;
  };
  std::vector<Piece> pieces;
};

// While one lives, every console text of this thread (put(), report(),
// warn() and the rest) is kept in `text` in place of being printed.
class HoldText {
 public:
  explicit HoldText(HeldText& text);
  ~HoldText();
  HoldText(const HoldText&) = delete;
  HoldText& operator=(const HoldText&) = delete;

 private:
  HeldText* outer_;
};

// Prints what was kept, in order, as it would have been printed, and
// empties it.
void print_held(HeldText& text);

// Makes what was printed so far visible, as before reading from the console.
void flush_output();

// Records that standard output cannot be written (it was closed at start).
void mark_output_failed();

// False once any console output was lost.
bool output_ok();

// Flushes standard output; false when any console output was lost.
bool finish_output();

}  // namespace zavorin
