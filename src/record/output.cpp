#include "record/output.h"

#include <cstdio>
#include <string>

namespace zavorin {

static bool output_failed = false;
static std::FILE* console = stdout;

static void write_to(std::FILE* stream, std::string_view bytes) {
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) {
    output_failed = true;
  }
}

void put(std::string_view bytes) { write_to(console, bytes); }

void console_to_standard_error() { console = stderr; }

void warn(std::string_view what) {
  write_to(stderr, "zavorin: ");
  write_to(stderr, what);
  write_to(stderr, "\n");
  if (std::fflush(stderr) != 0) output_failed = true;
}

void put_number(std::int64_t value) { put(std::to_string(value)); }

void report(Kind kind, std::string_view name, std::string_view what) {
  switch (kind) {
    case Kind::rol: put("ROL"); break;
    case Kind::rec: put("REC"); break;
    case Kind::bnk: put("BNK"); break;
  }
  put(" error :");
  put(name);
  put(" ");
  put(what);
  put("...\n");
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
