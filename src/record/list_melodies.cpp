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
  // A shared lock: adds, which write in place, wait until the listing is
  // done. A file replaced meanwhile is still read whole, as it was.
  File file = open_regular(record, Access::read);
  if (!file || !lock_shared(file)) {
    report(Kind::rec, record, "file not found");
    return false;
  }
  // Every whole entry is listed; the walk stops at the first one that runs
  // past the end of the file. A count of zero or below lists nothing.
  Directory directory;
  if (!read_directory(file, record, directory) || !walk_entries(file, record, directory, print_line)) {
    return false;
  }
  if (!file.close()) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  return true;
}

}  // namespace zavorin
