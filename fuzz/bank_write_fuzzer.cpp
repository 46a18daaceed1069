// Feeds arbitrary bytes to the bank writer and the fill plan. A bank the
// player can read, read into its catalog and laid out again with its record
// area, must read back to the same entries, in a bank the player can read.
// Filled for the names of its list and a few more, with itself and a fixed
// bank to take from, the new bank must be one the player reads, its read
// names in the player's order: every name the player found still found,
// with the same record; every name taken found, with the record it was
// taken with; and a fill that says it changes nothing gives the old bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "bank/fill.h"
#include "check.h"

using namespace zavorin;

using fuzz::check;
const char* const fuzz::kTarget = "bank_write_fuzzer";

namespace {

using Bytes = std::vector<unsigned char>;

bank::Layout parse(const Bytes& bytes, bank::MemorySource& source) {
  return bank::parse(source, static_cast<std::int64_t>(bytes.size()));
}

// The record the player loads for `name`, or empty.
Bytes loaded(bank::Source& source, const bank::Layout& layout, const InstrumentName& name) {
  const std::int32_t at = bank::find_name(source, layout, name.text());
  bank::Entry entry;
  unsigned char record[bank::kRecordSize];
  if (at < 0 || !bank::read_entry_at(source, layout, at, entry) ||
      !bank::read_record(source, layout, entry, record)) {
    return {};
  }
  return Bytes(record, record + sizeof record);
}

// A bank of two names in order, whose records tell them.
Bytes fixed_bank() {
  bank::Catalog catalog;
  catalog.used = 2;
  for (const char* name : {"piano1", "strings"}) {
    bank::Entry entry;
    entry.record = static_cast<std::uint16_t>(catalog.entries.size());
    entry.flag = 1;
    std::memcpy(entry.name.data(), name, std::strlen(name));
    catalog.entries.push_back(entry);
  }
  Bytes bytes = bank::lay_out(catalog);
  for (int i = 0; i < 2 * bank::kRecordSize; ++i) bytes.push_back(static_cast<unsigned char>('p' + i / 30));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Bytes old(data, data + size);
  bank::MemorySource old_source(old.data(), old.size());
  const bank::Layout layout = parse(old, old_source);
  if (!layout.readable()) return 0;

  // Read, write, read again.
  bank::Catalog catalog;
  check(bank::read_catalog(old_source, layout, catalog), "a readable bank not read");
  Bytes again = bank::lay_out(catalog);
  const std::int64_t area = std::min<std::int64_t>(std::max(layout.records_at, 0), layout.size);
  again.insert(again.end(), old.begin() + area, old.end());
  bank::MemorySource again_source(again.data(), again.size());
  const bank::Layout again_layout = parse(again, again_source);
  check(again_layout.names_inside && again_layout.used == layout.used &&
            again_layout.total == layout.entries() && again_layout.names_at == 28,
        "the catalog laid out wrongly");
  bank::Catalog read_again;
  check(bank::read_catalog(again_source, again_layout, read_again), "the laid out bank not read");
  check(read_again.entries.size() == catalog.entries.size(), "entries lost");
  for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
    const bank::Entry& a = catalog.entries[i];
    const bank::Entry& b = read_again.entries[i];
    check(a.record == b.record && a.flag == b.flag && a.name == b.name, "an entry changed");
  }

  // The fill.
  // The names needed, each once without regard to case.
  std::vector<InstrumentName> needed;
  const auto add = [&](const InstrumentName& name) {
    for (const InstrumentName& other : needed) {
      if (compare_names(other.text(), name.text()) == 0) return;
    }
    needed.push_back(name);
  };
  for (std::size_t i = 0; i < catalog.entries.size() && i < 32; ++i) add(catalog.entries[i].text());
  for (const char* extra : {"strings", "PIANO1", ""}) {
    InstrumentName name;
    name.size = static_cast<std::uint8_t>(std::strlen(extra));
    std::memcpy(name.bytes.data(), extra, name.size);
    add(name);
  }
  const Bytes fixed = fixed_bank();
  bank::MemorySource fixed_source(fixed.data(), fixed.size());
  std::vector<bank::Given> given{{&old_source, layout}, {&fixed_source, parse(fixed, fixed_source)}};
  bank::Fill fill;
  std::size_t failed = 0;
  const bank::Planned planned = bank::plan_fill(&old_source, layout, needed, given, fill, failed);
  if (planned == bank::Planned::too_many_entries || planned == bank::Planned::too_many_records) {
    return 0;
  }
  check(planned == bank::Planned::done, "a fill of readable banks failed");
  if (fill.unchanged) {
    // The bank stays as it is only where the player finds each name it can
    // be given as it is, and no bank gives one it lacks.
    check(fill.taken.empty() && fill.reordered.empty(), "a fill said unchanged changes the bank");
    for (const InstrumentName& name : needed) {
      const bank::Found found = bank::look_up(old_source, layout, name.text()).found;
      if (found == bank::Found::found) continue;
      check(found == bank::Found::missing, "a fill left a name out of the player's reach");
      for (bank::Given& bank : given) {
        check(bank::find_name(*bank.source, bank.layout, name.text()) < 0,
              "a fill left out a name a bank gives");
      }
    }
    return 0;
  }
  Bytes made = fill.front;
  made.insert(made.end(), old.begin() + fill.kept_at, old.begin() + fill.kept_at + fill.kept_size);
  made.insert(made.end(), static_cast<std::size_t>(fill.padding), 0);
  made.insert(made.end(), fill.records.begin(), fill.records.end());
  check(static_cast<std::int64_t>(made.size()) == fill.size(), "the size of the fill misstated");
  bank::MemorySource made_source(made.data(), made.size());
  const bank::Layout made_layout = parse(made, made_source);
  check(made_layout.readable() && made_layout.in_order, "the filled bank is not the player's");
  for (const InstrumentName& name : needed) {
    const Bytes before = loaded(old_source, layout, name);
    if (!before.empty()) {
      check(loaded(made_source, made_layout, name) == before, "a name found lost its record");
    }
  }
  for (const bank::Taken& taken : fill.taken) {
    bank::Given& from = given[taken.from];
    check(!loaded(made_source, made_layout, taken.name).empty() &&
              loaded(made_source, made_layout, taken.name) ==
                  loaded(*from.source, from.layout, taken.name),
          "a name taken is not found with its record");
  }
  for (std::int64_t i = made_layout.used; i < made_layout.total; ++i) {
    bank::Entry entry;
    check(bank::read_entry_at(made_source, made_layout, i, entry) && entry.flag == 0,
          "an entry behind U is read by newer players");
  }
  return 0;
}
