#include <cstring>
#include <string>

#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"
#include "record/replace.h"

namespace zavorin {
namespace {

// On a terminal a name's control bytes are shown as '?', as ls shows them,
// so that a crafted name can neither forge a line nor send the terminal
// escapes; piped, the listing keeps every byte.
void print_line(const Entry& entry) {
  static const bool on_terminal = output_is_terminal();
  const auto* name = reinterpret_cast<const char*>(entry.name);
  std::string text(name, strnlen(name, kNameSize));
  if (on_terminal) {
    for (char& c : text) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
  }
  put("RECORD N:");
  put_number(entry.number);
  put("   /CODE NAME:");
  put(text);
  put("\n");
}

}  // namespace

bool list_melodies(const char* record) {
  // A shared lock: adds, which write in place, wait until the listing is
  // done. A file replaced meanwhile is still read whole, as it was.
  File file = open_regular(record, Access::read);
  if (!file || !lock_shared(file, say_waiting, record)) {
    report_missing(Kind::rec, record);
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
