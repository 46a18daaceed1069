// Feeds arbitrary bytes to the bank parser as a BNK bank. The layout must
// be the one a plain reading of the header and the name list gives; the
// parser may ask only for bytes inside the bank; and every lookup must
// settle where std::equal_range (the player's search) and a plain walk do,
// for each name of the list and a few more; and each name held more than
// once must be graded as a plain walk of its holders grades it.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "bank/bank.h"

using namespace zavorin;

using fuzz::check;
const char* const fuzz::kTarget = "bank_fuzzer";

namespace {

std::int64_t le(const std::uint8_t* p, int size) {
  std::uint32_t v = 0;
  for (int i = size - 1; i >= 0; --i) v = v << 8 | p[i];
  return size == 4 ? static_cast<std::int32_t>(v) : static_cast<std::int64_t>(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  bank::MemorySource source(data, size);
  const bank::Layout layout = bank::parse(source, static_cast<std::int64_t>(size));
  // The memory source refuses any read outside the bank: a parser that
  // asked for one would say read_failed.
  check(layout.status != bank::Status::read_failed, "the parser read outside the bank");
  // The player reads 20 bytes of the header and never looks at the
  // signature: a bank without it is read all the same.
  if (size < 20) {
    check(layout.status == bank::Status::too_short, "a short bank taken");
    return 0;
  }
  check(layout.status == (std::memcmp(data + 2, "ADLIB-", 6) == 0 ? bank::Status::ok
                                                                   : bank::Status::no_signature),
        "the signature judged wrongly");
  const std::int64_t used = le(data + 8, 2);
  const std::int64_t total = le(data + 10, 2);
  const std::int64_t names_at = le(data + 12, 4);
  const std::int64_t records_at = le(data + 16, 4);
  check(layout.major == data[0] && layout.minor == data[1] && layout.used == used &&
            layout.total == total && layout.names_at == names_at &&
            layout.records_at == records_at,
        "the header read wrongly");
  const std::int64_t entries = std::max(used, total);
  const bool inside = names_at >= 0 && names_at + 12 * entries <= static_cast<std::int64_t>(size);
  check(layout.names_inside == inside, "the name list judged wrongly");
  if (!inside) {
    check(!layout.readable(), "a bank read whose name list lies outside");
    return 0;
  }

  std::vector<std::string> names;
  std::int32_t outside = -1;
  std::int32_t disorder = -1;
  const auto less = [](const std::string& a, const std::string& b) {
    return compare_names(a, b) < 0;
  };
  for (std::int64_t i = 0; i < entries; ++i) {
    const std::uint8_t* entry = data + names_at + 12 * i;
    // Read by AdPlug 2.3.3 (the first U) or by newer releases (flagged,
    // among the first T).
    const bool read = i < used || (i < total && entry[2] != 0);
    const std::int64_t record = records_at + 30 * le(entry, 2);
    if (outside < 0 && read && (records_at < 0 || record + 30 > static_cast<std::int64_t>(size))) {
      outside = static_cast<std::int32_t>(i);
    }
    const std::string name(reinterpret_cast<const char*>(entry + 3),
                           strnlen(reinterpret_cast<const char*>(entry + 3), 9));
    if (i < used) {
      if (disorder < 0 && !names.empty() && less(name, names.back())) {
        disorder = static_cast<std::int32_t>(i);
      }
      names.push_back(name);
    }
  }
  check(layout.record_outside == outside && layout.records_inside == (outside < 0) &&
            layout.readable() == (outside < 0),
        "the records judged wrongly");
  check(layout.out_of_order == disorder && layout.in_order == (disorder < 0),
        "the order judged wrongly");

  // The names of the list, and a few that may fall between them.
  std::vector<std::string> wanted(names.begin(),
                                  names.begin() + std::min<std::ptrdiff_t>(std::ssize(names), 64));
  for (const char* extra : {"", "a", "PIANO1", "zzzzzzzzz", "\x7f"}) wanted.emplace_back(extra);
  bank::NameIndex index;
  check(index.build(source, layout), "the index of the names could not be made");
  for (const std::string& name : wanted) {
    const auto range = std::equal_range(names.begin(), names.end(), name, less);
    const std::int32_t player = range.first == range.second
                                    ? bank::kNotFound
                                    : static_cast<std::int32_t>(range.first - names.begin());
    check(bank::find_as_player(source, layout, name) == player, "the search is not the player's");
    const auto plain = std::find_if(names.begin(), names.end(),
                                    [&](const std::string& n) { return compare_names(n, name) == 0; });
    const std::int32_t first = plain == names.end() ? bank::kNotFound
                                                    : static_cast<std::int32_t>(plain - names.begin());
    check(bank::find_plainly(source, layout, name) == first, "the plain walk missed");
    // The player loads the entry its search settles on, which in a list
    // out of order may hold another name.
    const bool loaded = player >= 0 && compare_names(names[static_cast<std::size_t>(player)], name) == 0;
    check(bank::find_name(source, layout, name) == (loaded ? player : bank::kNotFound),
          "the entry loaded judged wrongly");
    // Its record, where it has one, must lie inside the bank.
    bool record_inside = false;
    if (loaded) {
      const std::uint8_t* entry = data + names_at + 12 * player;
      record_inside = records_at >= 0 && records_at + 30 * le(entry, 2) + 30 <= static_cast<std::int64_t>(size);
    }
    // Where the search settles on another instrument's entry, the player
    // loads that entry's record.
    const bool taken = player >= 0 && !loaded;
    if (taken) {
      const std::uint8_t* entry = data + names_at + 12 * player;
      record_inside = records_at >= 0 && records_at + 30 * le(entry, 2) + 30 <= static_cast<std::int64_t>(size);
    }
    const bank::Match match = bank::look_up(source, layout, name);
    const bank::Found found = match.found;
    check(found == (loaded && record_inside ? bank::Found::found
                    : taken && record_inside ? bank::Found::taken
                    : loaded || taken        ? bank::Found::missing
                    : first >= 0             ? bank::Found::lost_to_order
                                             : bank::Found::missing),
          "the lookup judged wrongly");
    check(match.entry == (match.sounds() ? player : bank::kNotFound), "the entry loaded told wrongly");
    // The index of the names finds what the walk of them finds.
    check(index.find(source, layout, name) == first, "the index of the names missed");
    const bank::Match indexed = bank::look_up(source, layout, name, &index);
    check(indexed.found == found && indexed.entry == match.entry,
          "the lookup by the index judged otherwise");
  }
  // The names held more than once, each judged by a plain walk: played
  // apart where one player reads two of its holders whose records differ.
  bank::Catalog catalog;
  check(bank::read_catalog(source, layout, catalog), "the catalog could not be read");
  bank::SharedNames shared;
  check(bank::shared_names(source, layout, catalog, bank::held_twice(catalog), shared),
        "the names held twice could not be judged");
  const auto record_of = [&](std::size_t i) {
    const std::int64_t at = records_at + 30 * catalog.entries[i].record;
    if (records_at < 0 || at + 30 > static_cast<std::int64_t>(size)) return std::string("none");
    return std::string(reinterpret_cast<const char*>(data + at), 30);
  };
  struct Expected {
    std::vector<std::uint32_t> holders;
    bool played_apart = false;
  };
  std::vector<Expected> expected;
  std::vector<bool> told(catalog.entries.size(), false);
  for (std::size_t i = 0; i < catalog.entries.size(); ++i) {
    if (told[i]) continue;
    Expected name;
    const InstrumentName held = catalog.entries[i].text();
    for (std::size_t j = i; j < catalog.entries.size(); ++j) {
      if (compare_names(catalog.entries[j].text().text(), held.text()) != 0) continue;
      told[j] = true;
      name.holders.push_back(static_cast<std::uint32_t>(j));
    }
    if (name.holders.size() < 2) continue;
    for (const bool old_player : {true, false}) {
      std::vector<std::string> records;
      for (const std::uint32_t j : name.holders) {
        const bool read = old_player ? j < used : j < total && catalog.entries[j].flag != 0;
        if (read) records.push_back(record_of(j));
      }
      for (const std::string& record : records) {
        if (record != records.front()) name.played_apart = held.size > 0;
      }
    }
    expected.push_back(name);
  }
  check(shared.names.size() == expected.size(), "the names held twice counted wrongly");
  for (std::size_t i = 0; i < shared.names.size() && i < expected.size(); ++i) {
    const std::span<const std::uint32_t> holders = shared.holders_of(shared.names[i]);
    check(std::vector<std::uint32_t>(holders.begin(), holders.end()) == expected[i].holders,
          "the holders of a name told wrongly");
    check(shared.names[i].played_apart == expected[i].played_apart,
          "a name held twice graded wrongly");
  }
  return 0;
}
