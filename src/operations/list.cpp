#include <cstring>
#include <string>

#include "console/console.h"
#include "json/document.h"
#include "json/name.h"
#include "operations/operations.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

std::string_view stored_name(const EntryHead& entry) {
  const auto* name = reinterpret_cast<const char*>(entry.name);
  return {name, strnlen(name, kNameSize)};
}

// On a terminal a name's control bytes are shown as '?', as ls shows them;
// piped, the listing keeps every byte.
void print_line(const EntryHead& entry) {
  put("RECORD N:");
  put_number(entry.number);
  put("   /CODE NAME:");
  put(shown_name(stored_name(entry), Stream::console));
  put("\n");
}

// The listing as one JSON document: {"file": RECORD, "melodies": [...]},
// each melody written as the walk meets it. A walk that stops at damage
// leaves the document unended.
bool list_as_json(const File& file, const char* record, Directory& directory) {
  json::Document document(put);
  document.open_object();
  document.text("file", json::text_of(record));
  document.open_array("melodies");
  const bool whole = walk_entries(file, record, directory, [&](const EntryHead& entry) {
    document.open_object(json::Layout::line);
    document.number("number", entry.number);
    document.name("name", stored_name(entry));
    document.number("offset", entry.at);
    document.number("size", entry.length);
    document.close();
  });
  if (!whole) return false;
  document.close();
  document.close();
  return true;
}

}  // namespace

bool list_melodies(const char* record) {
  File file;
  if (!open_to_read(record, file)) return false;
  // Every whole entry is listed; the walk stops at the first one that runs
  // past the end of the file. No document starts before the directory is
  // read.
  Directory directory;
  if (!read_directory(file, record, directory)) return false;
  const bool listed = json_output() ? list_as_json(file, record, directory)
                                    : walk_entries(file, record, directory, print_line);
  return listed && close_after_reading(file, Kind::rec, record);
}

}  // namespace zavorin
