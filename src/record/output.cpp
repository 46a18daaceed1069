#include "record/output.h"

#include <cstdio>
#include <string>

#include "system/system.h"

namespace zavorin {

static bool output_failed = false;
static bool fault_after_change = false;
static bool changed = false;
static std::FILE* console = stdout;

static void write_to(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    output_failed = true;
  }
}

void put(std::string_view bytes) { write_to(console, bytes); }

void console_to_standard_error() { console = stderr; }

void put_number(std::int64_t value) { put(std::to_string(value)); }

std::string printed(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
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
  switch (kind) {
    case Kind::rol: put("ROL"); break;
    case Kind::rec: put("REC"); break;
    case Kind::bnk: put("BNK"); break;
    case Kind::wav: put("WAV"); break;
  }
  put(" error :");
  put(name);
  put(" ");
  put(what);
  put("...\n");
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
