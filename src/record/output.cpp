#include "record/output.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "system/system.h"

namespace zavorin {

static bool output_failed = false;
static bool fault_after_change = false;
static bool changed = false;
static bool error_printed = false;
static bool quiet_run = false;
static bool json_run = false;
static std::FILE* console = stdout;

static void write_to(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    output_failed = true;
  }
}

void put(std::string_view bytes) { write_to(console, bytes); }

void console_to_standard_error() { console = stderr; }

void set_quiet() { quiet_run = true; }

bool quiet() { return quiet_run; }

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

namespace {

// The length of the valid UTF-8 sequence that begins at `at`, or 0.
std::size_t utf8_length(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u;
  };
  const unsigned lead = byte(at);
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

}  // namespace

std::string safe_name(std::string_view name) {
  // Most names are printable ASCII, and stay as they are.
  if (std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7F; })) {
    return std::string(name);
  }
  std::string shown;
  for (std::size_t at = 0; at < name.size();) {
    const auto byte = static_cast<unsigned char>(name[at]);
    const std::size_t length = utf8_length(name, at);
    if (length > 0) {
      // U+0080 to U+009F: C2 80 to C2 9F.
      const bool control = byte == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
      shown.append(control ? std::string_view("?") : name.substr(at, length));
      at += length;
      continue;
    }
    const bool control = byte < 0x20 || byte == 0x7F || (byte >= 0x80 && byte <= 0x9F);
    shown += control ? '?' : name[at];
    ++at;
  }
  return shown;
}

std::string shown_name(std::string_view name, Stream stream) {
  const bool on_error = stream == Stream::error || console == stderr ||
                        (stream == Stream::error_lines && quiet_run);
  return is_terminal(on_error ? standard_error() : standard_output()) ? safe_name(name)
                                                                       : std::string(name);
}

namespace {

// The lines whose cause the system knows.
bool system_failure(std::string_view what) {
  return what == "file not found" || what == "read failed" || what == "write failed" ||
         what == "cannot be written";
}

void to_error_output(std::string_view text) {
  if (text.empty()) return;
  // A warning that cannot be written changes nothing the run does, unless
  // standard error carries the console texts too.
  if (std::fwrite(text.data(), 1, text.size(), stderr) != text.size() && console == stderr) {
    output_failed = true;
  }
}

void explain_with(std::string_view name, const std::string& reason) {
  if (reason.empty()) return;
  std::string line = "zavorin: ";
  line.append(name).append(": ").append(reason).append("\n");
  to_error_output(line);
}

}  // namespace

void explain(std::string_view name) { explain_with(name, last_error_text()); }

void put_error_output(std::string_view bytes) { to_error_output(bytes); }

void warn(std::string_view text) {
  std::string line = "zavorin: ";
  line.append(text).append("\n");
  to_error_output(line);
}

namespace {

void print_line(Kind kind, std::string_view name, std::string_view what, const std::string& reason) {
  std::string line;
  switch (kind) {
    case Kind::rol: line = "ROL"; break;
    case Kind::rec: line = "REC"; break;
    case Kind::bnk: line = "BNK"; break;
    case Kind::wav: line = "WAV"; break;
    case Kind::mid: line = "MID"; break;
  }
  line.append(" error :").append(name).append(" ").append(what).append("...\n");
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

void flush_output() {
  if (std::fflush(console) != 0) output_failed = true;
}

void mark_output_failed() { output_failed = true; }

bool output_ok() { return !output_failed && std::ferror(console) == 0; }

bool finish_output() {
  flush_output();
  return output_ok();
}

}  // namespace zavorin
