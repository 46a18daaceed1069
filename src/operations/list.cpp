// --list (-l): the number and name of every whole melody entry of a record
// file, as a report (report/writer.h).
#include <cstring>
#include <memory>
#include <string>

#include "console/console.h"
#include "operations/operations.h"
#include "record/record_file.h"
#include "report/writer.h"

namespace zavorin {

bool list_melodies(const char* record) {
  File file;
  if (!open_to_read(record, file)) return false;
  // Every whole entry is listed; the walk stops at the first one that runs
  // past the end of the file, and leaves the report unended. No report
  // starts before the directory is read.
  Directory directory;
  if (!read_directory(file, record, directory)) return false;
  const std::unique_ptr<reports::Writer> out = reports::make_writer();
  out->list_begin(record);
  const bool whole = walk_entries(file, record, directory, [&](const EntryHead& entry) {
    const auto* name = reinterpret_cast<const char*>(entry.name);
    out->listed({entry.number, {name, strnlen(name, kNameSize)}, entry.at, entry.length});
  });
  if (!whole) return false;
  out->list_end();
  return close_after_reading(file, Kind::rec, record);
}

}  // namespace zavorin
