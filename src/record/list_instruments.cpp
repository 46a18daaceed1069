// --instruments: the name list of a bank, entry by entry, as the player
// reads it, and for a record file the melodies that use each name and the
// names its bank lacks.
#include <algorithm>
#include <cstring>
#include <memory>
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

// The listing's lines, gathered in pieces of about 64 KiB and printed a
// piece at a time: a bank holds up to 65535 entries.
class Lines {
 public:
  ~Lines() { flush(); }
  void add(std::string_view text) {
    if (size_ + text.size() > sizeof bytes_) flush();
    if (text.size() > sizeof bytes_) {
      put(text);
      return;
    }
    std::memcpy(bytes_ + size_, text.data(), text.size());
    size_ += text.size();
  }
  void flush() {
    put(std::string_view(bytes_, size_));
    size_ = 0;
  }

 private:
  char bytes_[1 << 16];
  std::size_t size_ = 0;
};

// Prints one line for each entry of the bank's name list, with its marks.
bool list_entries(FileBank& bank, const bank::Layout& layout, const Needs* needs) {
  (void)bank.keep(layout.names_at, layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  bank::Catalog catalog;
  if (!bank::read_catalog(bank, layout, catalog)) return false;
  auto lines = std::make_unique<Lines>();
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    const bank::Entry& entry = catalog.entries[static_cast<std::size_t>(i)];
    const std::string_view name = name_text(entry.name.data());
    // The line made in place, up to its melodies: a shown name is no longer
    // than the field.
    char line[96];
    std::size_t size = 0;
    const auto text = [&](std::string_view part) {
      std::memcpy(line + size, part.data(), part.size());
      size += part.size();
    };
    const auto number = [&](std::uint32_t value) {
      char digits[10];
      std::size_t count = 0;
      do {
        digits[sizeof digits - ++count] = static_cast<char>('0' + value % 10);
        value /= 10;
      } while (value > 0);
      text(std::string_view(digits + sizeof digits - count, count));
    };
    text("ENTRY ");
    number(static_cast<std::uint32_t>(i + 1));
    text(": ");
    if (shows_as_is(name)) {
      text(name);
    } else {
      text(safe_name(name));
    }
    text("  record ");
    number(entry.record);
    if (!bank::is_read(layout, i, entry.flag)) text("  [not read]");
    // In the player's order, every name among the first U is found.
    if (i < layout.used && !layout.in_order) {
      const std::int32_t found = bank::find_name(bank, layout, name);
      if (found == bank::kUnreadable) return false;
      if (found < 0) text("  [lost to order]");
    }
    const Need* need = needs != nullptr ? needs->find(entry.text()) : nullptr;
    if (need != nullptr) {
      lines->add(std::string_view(line, size));
      lines->add("  ");
      lines->add(melodies_text(*need));
      size = 0;
    }
    text("\n");
    lines->add(std::string_view(line, size));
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
  bool bank = false;
  if (!open_to_read(name, file) || !tell_bank_file(file, name, bank)) return false;
  return bank ? list_bank_file(file, name) : list_record_file(file, name);
}

}  // namespace zavorin
