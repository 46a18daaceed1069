#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>

#include "bytes/utf8.h"
#include "system/system.h"

namespace zavorin {

static bool output_failed = false;
static bool fault_after_change = false;
static bool changed = false;
static bool error_printed = false;
static bool quiet_run = false;
static bool json_run = false;
static std::FILE* console = stdout;

// The length of the status line standing on standard error; 0 for none.
static std::size_t status_drawn = 0;

// The status a closed pipe on standard output ends the run with; -1 where
// it does not end it.
static int closed_output_status = -1;

// Why the console output was first lost.
static std::string lost_reason;

static void stop_at_closed_output() {
  if (closed_output_status < 0 || changed) return;
  keep_status_line();
  end_process(closed_output_status);
}

// Notes a console text that could not be written to `stream`.
static void console_lost(std::FILE* stream) {
  if (stream == stdout && write_met_closed_pipe()) stop_at_closed_output();
  if (!output_failed) lost_reason = last_error_text();
  output_failed = true;
}

// The text this thread keeps in place of printing it, where it keeps any.
static thread_local HeldText* held = nullptr;

static void write_to(std::FILE* stream, std::string_view bytes) {
  if (held != nullptr && !bytes.empty()) {
    held->pieces.push_back({stream == stderr, std::string(bytes)});
    return;
  }
  if (status_drawn > 0 && !bytes.empty()) erase_status_line();
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    console_lost(stream);
  }
}

void put(std::string_view bytes) { write_to(console, bytes); }

void console_to_standard_error() { console = stderr; }

void set_quiet() { quiet_run = true; }

bool quiet() { return quiet_run; }

namespace {

bool forced_run = false;

}  // namespace

void set_forced() { forced_run = true; }

bool forced() { return forced_run; }

void set_json_output() {
  json_run = true;
  quiet_run = true;
}

bool json_output() { return json_run; }

void put_prompt(std::string_view text) {
  if (!quiet_run) {
    put(text);
  } else if (is_terminal(standard_input())) {
    write_to(stderr, text);
  }
}

void put_number(std::int64_t value) { put(std::to_string(value)); }

std::string printed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string safe_name(std::string_view name) {
  // Most names are printable ASCII, and stay as they are.
  if (shows_as_is(name)) return std::string(name);
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length =
        utf8_character(reinterpret_cast<const unsigned char*>(name.data()) + at, name.size() - at);
    if (length > 1) {
      // U+0080 to U+009F: C2 80 to C2 9F.
      const bool control = byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
      shown.append(control ? std::string_view("?") : name.substr(at, length));
      at += length;
      continue;
    }
    // A control byte, or a byte that is not part of valid UTF-8, which
    // would make grep call the whole report binary.
    const bool shown_as_is = byte >= 0x20 && byte < 0x7F;
    shown += shown_as_is ? name[at] : '?';
    ++at;
  }
  return shown;
}

std::string shown_name(std::string_view name, Stream stream) {
  // Asked once a run: a listing shows thousands of names.
  static const bool output_is_terminal = is_terminal(standard_output());
  static const bool error_is_terminal = is_terminal(standard_error());
  const bool on_error = stream == Stream::error || console == stderr ||
                        (stream == Stream::error_lines && quiet_run);
  return (on_error ? error_is_terminal : output_is_terminal) ? safe_name(name) : std::string(name);
}

namespace {

// The lines whose cause the system knows.
bool system_failure(std::string_view what) {
  return what == "file not found" || what == "read failed" || what == "write failed" ||
         what == "cannot be written";
}

void to_error_output(std::string_view text) {
  if (text.empty()) return;
  if (held != nullptr) {
    held->pieces.push_back({true, std::string(text)});
    return;
  }
  if (status_drawn > 0) erase_status_line();
  // A warning that cannot be written changes nothing the run does, unless
  // standard error carries the console texts too.
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() && console == stderr) {
    output_failed = true;
  }
}

void explain_with(std::string_view name, const std::string& reason) {
  if (reason.empty()) return;
  std::string line = "zavorin: ";
  line.append(shown_name(name, Stream::error)).append(": ").append(reason).append("\n");
  to_error_output(line);
}

}  // namespace

void explain(std::string_view name) { explain_with(name, last_error_text()); }

void put_error_output(std::string_view bytes) { to_error_output(bytes); }

namespace {

// Written as it is, around the erasing of to_error_output().
void draw_raw(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() && console == stderr) {
    output_failed = true;
  }
}

}  // namespace

bool shows_progress() { return !quiet() && is_terminal(standard_error()); }

// The characters of `text` as a terminal shows them, one column each: the
// bytes that begin a UTF-8 sequence.
std::size_t columns_of(std::string_view text) {
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

void draw_status_line(std::string_view line) {
  // Cut to the terminal's width, less the column the cursor stands in
  // after it: a longer line would wrap, and the return would draw the next
  // one over its second half. The cut falls between characters.
  const unsigned width = terminal_columns(standard_error());
  if (width > 1 && columns_of(line) > width - 1) {
    std::size_t kept = 0;
    std::size_t at = 0;
    for (; at < line.size(); ++at) {
      if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && kept++ == width - 1) break;
    }
    line = line.substr(0, at);
  }
  const std::size_t columns = columns_of(line);
  std::string text = "\r";
  text.append(line);
  // A shorter line than the one standing leaves no characters of it.
  if (columns < status_drawn) text.append(status_drawn - columns, ' ');
  draw_raw(text);
  status_drawn = std::max(status_drawn, columns);
}

void erase_status_line() {
  if (status_drawn == 0) return;
  // Spaces over the line, between two returns.
  std::string blank(status_drawn + 2, ' ');
  blank.front() = '\r';
  blank.back() = '\r';
  draw_raw(blank);
  status_drawn = 0;
}

void keep_status_line() {
  if (status_drawn == 0) return;
  draw_raw("\n");
  status_drawn = 0;
}

void warn(std::string_view text) {
  std::string line = "zavorin: ";
  line.append(text).append("\n");
  to_error_output(line);
}

namespace {

std::string last_warning;  // warned at the end of the run

}  // namespace

void warn_last(std::string_view text) { last_warning = text; }

void say_last_warning() {
  if (last_warning.empty()) return;
  warn(last_warning);
  last_warning.clear();
}

namespace {

void print_line(Kind kind, std::string_view name, std::string_view what, const std::string& reason) {
  std::string line;
  switch (kind) {
    case Kind::rol: line = "ROL"; break;
    case Kind::rec: line = "REC"; break;
    case Kind::bnk: line = "BNK"; break;
    case Kind::wav: line = "WAV"; break;
    case Kind::flac: line = "FLAC"; break;
    case Kind::opus: line = "OPUS"; break;
    case Kind::ogg: line = "OGG"; break;
    case Kind::mp3: line = "MP3"; break;
    case Kind::mid: line = "MID"; break;
    case Kind::svg: line = "SVG"; break;
    case Kind::vgm: line = "VGM"; break;
    case Kind::dro: line = "DRO"; break;
  }
  // The file's name as the stream the line goes to may show it: on a
  // terminal, its control bytes as '?'.
  line.append(" error :")
      .append(shown_name(name, Stream::error_lines))
      .append(" ")
      .append(what)
      .append("...\n");
  // Behind anything the console holds yet, so that the lines keep their
  // order where both streams go to one place.
  if (quiet_run) flush_output();
  write_to(quiet_run ? stderr : console, line);
  error_printed = true;
  explain_with(name, reason);
}

}  // namespace

void report(Kind kind, std::string_view name, std::string_view what) {
  print_line(kind, name, what, system_failure(what) ? last_error_text() : std::string());
}

void report(Kind kind, std::string_view name, std::string_view what, const std::string& reason) {
  print_line(kind, name, what, reason);
}

void report_after_change(Kind kind, std::string_view name, std::string_view what,
                         std::string_view record) {
  const std::string reason = last_error_text();
  fault_after_change = true;
  std::string text(what);
  text.append(", but ").append(record).append(" holds its new content");
  print_line(kind, name, text, reason);
}

bool changed_with_fault() { return fault_after_change; }

void note_stopped_partway() { fault_after_change = true; }

bool error_reported() { return error_printed; }

void note_change_made() { changed = true; }

bool change_made() { return changed; }

void say_waiting(const char* name) {
  warn(std::string("waiting for ").append(name).append(", in use by another run"));
}

void say_waiting_for_reader(const char* name) {
  warn(std::string("waiting for a reader of ").append(name));
}

HoldText::HoldText(HeldText& text) : outer_(std::exchange(held, &text)) {}

HoldText::~HoldText() { held = outer_; }

void print_held(HeldText& text) {
  for (const HeldText::Piece& piece : text.pieces) {
    if (piece.to_error) {
      to_error_output(piece.bytes);
    } else {
      write_to(console, piece.bytes);
    }
  }
  text.pieces.clear();
}

void flush_output() {
  if (std::fflush(console) != 0) console_lost(console);
}

void end_at_closed_output(int status) {
  closed_output_status = status;
  on_closed_standard_output(stop_at_closed_output);
}

void say_changed_without_console() {
  std::string text = "the console output was lost";
  if (!lost_reason.empty()) text.append(" (").append(lost_reason).append(")");
  warn(text + ", but the change was made");
}

void mark_output_failed() { output_failed = true; }

bool output_ok() { return !output_failed && std::ferror(console) == 0; }

bool finish_output() {
  flush_output();
  return output_ok();
}

}  // namespace zavorin
