// --instruments: the name list of a bank, entry by entry, as the player
// reads it, and for a record file the melodies that use each name and the
// names its bank lacks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bank/bank.h"
#include "json/document.h"
#include "json/name.h"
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
  void add(std::uint64_t number) {
    char digits[20];
    char* first = digits + sizeof digits;
    do {
      *--first = static_cast<char>('0' + number % 10);
      number /= 10;
    } while (number > 0);
    add(std::string_view(first, static_cast<std::size_t>(digits + sizeof digits - first)));
  }
  void flush() {
    put(std::string_view(bytes_, size_));
    size_ = 0;
  }

 private:
  char bytes_[1 << 16];
  std::size_t size_ = 0;
};

// The listing as one JSON document (zavorin(1)) where --json asks for it:
// {"file", "kind", "entries": [...]}, and for a record file "missing".
// Null in a listing for people.
json::Document* open_document(std::optional<json::Document>& document, const char* name,
                              std::string_view kind) {
  if (!json_output()) return nullptr;
  document.emplace(put);
  document->open_object();
  document->text("file", json::text_of(name));
  document->text("kind", kind);
  document->open_array("entries");
  return &*document;
}

// The melodies of a record file that use a name: the first numbers, as the
// line shows them, and how many in all.
void put_melodies(json::Document& document, const Need* need) {
  document.open_array("melodies", json::Layout::line);
  if (need != nullptr) {
    for (std::size_t i = 0; i < need->shown; ++i) document.element(json::Value(need->melodies[i]));
  }
  document.close();
  document.number("melody_count", need != nullptr ? need->count : 0);
}

// Prints one line for each entry of the bank's name list, with its marks;
// in a document, one element of "entries" each.
bool list_entries(FileBank& bank, const bank::Layout& layout, const Needs* needs,
                  json::Document* document) {
  (void)bank.keep(layout.names_at, layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  bank::Catalog catalog;
  if (!bank::read_catalog(bank, layout, catalog)) return false;
  std::unique_ptr<Lines> lines;
  if (document == nullptr) lines = std::make_unique<Lines>();
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    const bank::Entry& entry = catalog.entries[static_cast<std::size_t>(i)];
    const InstrumentName name = entry.text();
    const bool read = bank::is_read(layout, i, entry.flag);
    // In the player's order, every name among the first U is found.
    bool lost = false;
    if (i < layout.used && !layout.in_order) {
      const std::int32_t found = bank::find_name(bank, layout, name.text());
      if (found == bank::kUnreadable) return false;
      lost = found < 0;
    }
    const Need* need = needs != nullptr ? needs->find(name) : nullptr;
    if (document != nullptr) {
      document->open_object(json::Layout::line);
      document->number("number", i + 1);
      document->name("name", name.text());
      document->number("record", entry.record);
      document->number("flag", entry.flag);
      document->flag("read", read);
      document->flag("lost_to_order", lost);
      if (needs != nullptr) put_melodies(*document, need);
      document->close();
      continue;
    }
    lines->add("ENTRY ");
    lines->add(static_cast<std::uint64_t>(i + 1));
    lines->add(": ");
    lines->add(safe_name(name.text()));
    lines->add("  record ");
    lines->add(entry.record);
    if (!read) lines->add("  [not read]");
    if (lost) lines->add("  [lost to order]");
    if (need != nullptr) {
      lines->add("  ");
      lines->add(melodies_text(*need));
    }
    lines->add("\n");
  }
  return true;
}

// Prints one line for each needed name the player finds nowhere in the bank;
// in a document, one element of "missing" each.
bool list_missing(FileBank* bank, const bank::Layout& layout, const Needs& needs,
                  json::Document* document) {
  for (const Need& need : needs.list()) {
    if (bank != nullptr) {
      const bank::Found found = bank::look_up(*bank, layout, need.name.text());
      if (found == bank::Found::unreadable) return false;
      if (found != bank::Found::missing) continue;
    }
    if (document != nullptr) {
      document->open_object(json::Layout::line);
      document->name("name", need.name.text());
      put_melodies(*document, &need);
      document->close();
      continue;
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
  std::optional<json::Document> document;
  json::Document* json = open_document(document, name, "bank");
  if (!list_entries(source, layout, nullptr, json)) {
    report(Kind::bnk, name, "read failed");
    return false;
  }
  if (json != nullptr) {
    json->close();
    json->close();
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
  std::optional<json::Document> document;
  json::Document* json = open_document(document, record, "record");
  const auto read_failed = [&] {
    report(Kind::rec, record, "read failed");
    return false;
  };
  if (source && !list_entries(*source, layout, &needs, json)) return read_failed();
  if (json != nullptr) {
    json->close();
    json->open_array("missing");
  }
  if (!list_missing(source ? &*source : nullptr, layout, needs, json)) return read_failed();
  if (json != nullptr) {
    json->close();
    json->close();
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
