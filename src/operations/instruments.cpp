// --instruments: the name list of a bank, entry by entry, as the player
// reads it, and for a record file the melodies that use each name and the
// names its bank lacks.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "bank/bank.h"
#include "bytes/little_endian.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "json/document.h"
#include "json/name.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// Copies the literal `text` to `at`, without its NUL; the end of the copy.
template <std::size_t N>
char* copy(char* at, const char (&text)[N]) {
  std::memcpy(at, text, N - 1);
  return at + N - 1;
}

// Writes the decimal digits of `number`, below 100000, at `at`; the end of
// them. Two digits at a time, from a table of the hundred pairs.
char* copy_number(char* at, std::uint32_t number) {
  static constexpr char kPairs[] =
      "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
      "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
      "8081828384858687888990919293949596979899";
  const int length = number < 10 ? 1 : number < 100 ? 2 : number < 1000 ? 3 : number < 10000 ? 4 : 5;
  char* end = at + length;
  for (char* last = end; number >= 10; number /= 100) {
    last -= 2;
    std::memcpy(last, kPairs + 2 * (number % 100), 2);
  }
  if (length % 2 == 1) *at = static_cast<char>('0' + number);
  return end;
}

// The numbers of the entries, from 1, counted in decimal digits as they
// go: a listing's numbers cost no division.
class Counter {
 public:
  // Counts one more, up to 99999: a bank has at most 65535 entries.
  void next() {
    std::size_t at = kDigits;
    // Nines roll over to zeros, from the last digit on.
    while (at > first_ && digits_[at - 1] == '9') digits_[--at] = '0';
    if (at == first_) {
      digits_[--first_] = '1';  // a digit more
    } else {
      ++digits_[at - 1];
    }
  }
  // Writes the number at `at`; the end of it.
  char* copy_to(char* at) const {
    std::memcpy(at, digits_ + first_, kDigits);
    return at + (kDigits - first_);
  }

 private:
  static constexpr std::size_t kDigits = 5;
  // The digits stand at the end of the first kDigits; those behind them
  // are there so that a copy of kDigits bytes never reads past the array.
  char digits_[2 * kDigits] = {};
  std::size_t first_ = kDigits;
};

// Writes the name as a terminal may show it at `at`; the end of it.
[[gnu::noinline]] char* copy_shown(char* at, std::string_view name) {
  const std::string shown = safe_name(name);
  std::memcpy(at, shown.data(), shown.size());
  return at + shown.size();
}

// The listing's lines, gathered in pieces of about 64 KiB and printed a
// piece at a time: a bank holds up to 65535 entries.
class Lines {
 public:
  // The longest line made in place: the entry's number, a name of 9 bytes
  // and its record, with both marks.
  static constexpr std::size_t kLongest = 96;

  ~Lines() { flush(); }
  // Room for kLongest bytes, to be given back with used().
  char* room() {
    if (sizeof bytes_ - size_ < kLongest) flush();
    return bytes_ + size_;
  }
  void used(const char* end) { size_ = static_cast<std::size_t>(end - bytes_); }
  void add(std::string_view text) {
    if (text.size() > sizeof bytes_ - size_) flush();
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

// The line of entry `number` (from 1), up to its melodies: "ENTRY 3: name
// record 2", with its marks.
void add_entry_line(Lines& lines, const Counter& number, std::string_view name,
                    std::uint16_t record, bool read, bool lost) {
  char* at = copy(lines.room(), "ENTRY ");
  at = number.copy_to(at);
  at = copy(at, ": ");
  // Most names are printable ASCII, and are copied as they are; a name is
  // at most 9 bytes, and so is its shown form.
  if (shows_as_is(name)) {
    // The field holds 9 bytes, whatever the name's length.
    std::memcpy(at, name.data(), kInstrumentNameSize);
    at += name.size();
  } else {
    at = copy_shown(at, name);
  }
  at = copy(at, "  record ");
  at = copy_number(at, record);
  if (!read) at = copy(at, "  [not read]");
  if (lost) at = copy(at, "  [lost to order]");
  lines.used(at);
}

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
// in a document, one element of "entries" each. The list is walked a batch
// at a time; only a list out of order is kept whole, for the searches that
// tell which names it hides.
bool list_entries(FileBank& bank, const bank::Layout& layout, const Needs* needs,
                  json::Document* document) {
  if (!layout.in_order) {
    (void)bank.keep(layout.names_at, layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  }
  bank::Entries entries(bank, layout);
  std::unique_ptr<Lines> lines;
  if (document == nullptr) lines = std::make_unique<Lines>();
  Counter number;
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    const unsigned char* entry = entries.get(i, layout.entries());
    if (entry == nullptr) return false;
    const auto record = static_cast<std::uint16_t>(get_le16(entry));
    const std::uint8_t flag = entry[bank::kEntryFlagAt];
    const std::string_view name = name_text(entry + bank::kEntryNameAt);
    const bool read = bank::is_read(layout, i, flag);
    // In the player's order, every name among the first U is found.
    bool lost = false;
    if (i < layout.used && !layout.in_order) {
      const std::int32_t found = bank::find_name(bank, layout, name);
      if (found == bank::kUnreadable) return false;
      lost = found < 0;
    }
    const Need* need = needs != nullptr ? needs->find(instrument_name(entry + bank::kEntryNameAt))
                                        : nullptr;
    if (document != nullptr) {
      document->open_object(json::Layout::line);
      document->number("number", i + 1);
      document->name("name", name);
      document->number("record", record);
      document->number("flag", flag);
      document->flag("read", read);
      document->flag("lost_to_order", lost);
      if (needs != nullptr) put_melodies(*document, need);
      document->close();
      continue;
    }
    number.next();
    add_entry_line(*lines, number, name, record, read, lost);
    if (need != nullptr) lines->add("  " + melodies_text(*need));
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
