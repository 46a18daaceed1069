#include <cstring>

#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

void print_line(std::int32_t number, const unsigned char* name) {
  const auto* text = reinterpret_cast<const char*>(name);
  put("RECORD N:");
  put_number(number);
  put("   /CODE NAME:");
  put({text, strnlen(text, kNameSize)});
  put("\n");
}

}  // namespace

bool list_melodies(const char* record) {
  File file;
  if (!open_to_read(record, file)) return false;
  // Every whole entry is listed; the walk stops at the first one that runs
  // past the end of the file. A count of zero or below lists nothing.
  Directory directory;
  return read_directory(file, record, directory) &&
         walk_entries(file, record, directory, print_line) &&
         close_after_reading(file, Kind::rec, record);
}

}  // namespace zavorin
