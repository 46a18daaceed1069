// --instruments: the name list of a bank, entry by entry, as the player
// reads it, and for a record file the melodies that use each name and the
// names its bank lacks.
#include <algorithm>
#include <optional>
#include <string>

#include "bank/bank.h"
#include "record/bank_file.h"
#include "record/file_sources.h"
#include "record/instrument_needs.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// Prints one line for each entry of the bank's name list, with its marks.
bool list_entries(FileBank& bank, const bank::Layout& layout, const Needs* needs) {
  (void)bank.keep(layout.names_at, layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    bank::Entry entry;
    if (!bank::read_entry_at(bank, layout, i, entry)) return false;
    const InstrumentName name = entry.text();
    std::string line = "ENTRY " + std::to_string(i + 1) + ": " + safe_name(name.text()) +
                       "  record " + std::to_string(entry.record);
    if (!bank::is_read(layout, i, entry.flag)) line += "  [not read]";
    if (i < layout.used) {
      const std::int32_t found = bank::find_name(bank, layout, name.text());
      if (found == bank::kUnreadable) return false;
      if (found < 0) line += "  [lost to order]";
    }
    const Need* need = needs != nullptr ? needs->find(name) : nullptr;
    if (need != nullptr) line += "  " + melodies_text(*need);
    put(line + "\n");
  }
  return true;
}

// Prints one line for each needed name the player finds nowhere in the bank.
bool list_missing(FileBank* bank, const bank::Layout& layout, const Needs& needs) {
  for (const Need& need : needs.list()) {
    if (bank != nullptr) {
      const bank::Found found = bank::look_up(*bank, layout, need.name.text());
      if (found == bank::Found::unreadable) return false;
      if (found != bank::Found::missing) continue;
    }
    put("MISSING: " + safe_name(need.name.text()) + "  " + melodies_text(need) + "\n");
  }
  return true;
}

bool list_bank_file(File& file, const char* name) {
  const std::int64_t size = file_size(file);
  if (size < 0) {
    report(Kind::bnk, name, "read failed");
    return false;
  }
  FileBank source(file, 0, size);
  const bank::Layout layout = bank::parse(source, size);
  if (!check_readable(layout, name)) return false;
  if (!list_entries(source, layout, nullptr)) {
    report(Kind::bnk, name, "read failed");
    return false;
  }
  return close_after_reading(file, Kind::bnk, name);
}

bool list_record_file(File& file, const char* record) {
  Directory directory;
  Needs needs;
  if (!read_directory(file, record, directory) || !check_entries(file, record, directory) ||
      !read_needs(file, record, directory, needs)) {
    return false;
  }
  const std::int64_t size = directory.offset - kBankAt;
  std::optional<FileBank> source;
  bank::Layout layout;
  if (size > 0) {
    source.emplace(file, kBankAt, size);
    layout = bank::parse(*source, size);
    if (!layout.readable()) {
      report(Kind::rec, record,
             layout.status == bank::Status::read_failed ? "read failed"
                                                        : "holds a bank the player cannot read");
      return false;
    }
  }
  if ((source && !list_entries(*source, layout, &needs)) ||
      !list_missing(source ? &*source : nullptr, layout, needs)) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  return close_after_reading(file, Kind::rec, record);
}

}  // namespace

bool list_instruments(const char* name) {
  File file;
  if (!open_to_read(name, file)) return false;
  unsigned char head[kSignature.size()] = {};
  const std::int64_t size = file_size(file);
  const std::size_t have =
      size < 0 ? 0 : static_cast<std::size_t>(std::min<std::int64_t>(size, sizeof head));
  if (size < 0 || !read_at(file, 0, head, have)) {
    report(Kind::rec, name, "read failed");
    return false;
  }
  return is_bank_file(head, have) ? list_bank_file(file, name) : list_record_file(file, name);
}

}  // namespace zavorin
