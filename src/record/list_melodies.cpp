#include <cstring>
#include <string>

#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// On a terminal a name's control bytes are shown as '?', as ls shows them;
// piped, the listing keeps every byte.
void print_line(const EntryHead& entry) {
  const auto* name = reinterpret_cast<const char*>(entry.name);
  put("RECORD N:");
  put_number(entry.number);
  put("   /CODE NAME:");
  put(shown_name(std::string_view(name, strnlen(name, kNameSize)), Stream::console));
  put("\n");
}

}  // namespace

bool list_melodies(const char* record) {
  File file;
  if (!open_to_read(record, file)) return false;
  // Every whole entry is listed; the walk stops at the first one that runs
  // past the end of the file.
  Directory directory;
  return read_directory(file, record, directory) &&
         walk_entries(file, record, directory, print_line) &&
         close_after_reading(file, Kind::rec, record);
}

}  // namespace zavorin
