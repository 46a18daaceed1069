#include "bank/bank.h"

#include <algorithm>
#include <numeric>

#include "bytes/little_endian.h"

namespace zavorin::bank {
namespace {

std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(get_le16(p)); }
std::int32_t le32(const unsigned char* p) { return get_le32(p); }

Entry read_entry(const unsigned char* p) {
  Entry entry;
  entry.record = le16(p);
  entry.flag = p[kEntryFlagAt];
  std::memcpy(entry.name.data(), p + kEntryNameAt, entry.name.size());
  return entry;
}

void write_entry(const Entry& entry, unsigned char* p) {
  put_le16(p, static_cast<std::int16_t>(entry.record));
  p[kEntryFlagAt] = entry.flag;
  std::memcpy(p + kEntryNameAt, entry.name.data(), entry.name.size());
}

bool searchable(const Layout& layout) {
  return (layout.status == Status::ok || layout.status == Status::no_signature) &&
         layout.names_inside;
}

// The first of the entries from `first` to `last` whose name does not sort
// before `key`, as a binary search finds it: `last` where there is none.
// kUnreadable on a read failure.
std::int64_t lower_bound(Entries& entries, std::int64_t first, std::int64_t last,
                         std::string_view key) {
  std::int64_t length = last - first;
  while (length > 0) {
    const std::int64_t half = length / 2;
    InstrumentName name;
    if (!entries.name(first + half, name)) return kUnreadable;
    if (compare_names(name.text(), key) < 0) {
      first += half + 1;
      length -= half + 1;
    } else {
      length = half;
    }
  }
  return first;
}

}  // namespace

const unsigned char* Entries::read(std::int64_t number, std::int64_t ahead) {
  const std::int64_t n = std::min({ahead, kBatch, layout_.entries() - number});
  count_ = 0;
  if (!bank_.read_at(layout_.names_at + number * static_cast<std::int64_t>(kEntrySize), bytes_,
                     static_cast<std::size_t>(n) * kEntrySize)) {
    return nullptr;
  }
  first_ = number;
  count_ = n;
  return bytes_;
}

bool Entries::name(std::int64_t number, InstrumentName& name, std::int64_t ahead) {
  const unsigned char* entry = get(number, ahead);
  if (entry == nullptr) return false;
  name = instrument_name(entry + kEntryNameAt);
  return true;
}

Layout parse(Source& bank, std::int64_t size) {
  Layout layout;
  layout.size = size;
  if (size < static_cast<std::int64_t>(kReadHeaderSize)) return layout;
  unsigned char header[kReadHeaderSize];
  if (!bank.read_at(0, header, sizeof header)) {
    layout.status = Status::read_failed;
    return layout;
  }
  layout.status = std::memcmp(header + kSignatureAt, kSignature.data(), kSignature.size()) == 0
                      ? Status::ok
                      : Status::no_signature;
  layout.major = header[0];
  layout.minor = header[1];
  layout.used = le16(header + kUsedAt);
  layout.total = le16(header + kTotalAt);
  layout.names_at = le32(header + kNamesAt);
  layout.records_at = le32(header + kRecordsAt);
  layout.names_inside =
      layout.names_at >= 0 &&
      size - layout.names_at >= layout.entries() * static_cast<std::int64_t>(kEntrySize);
  if (!layout.names_inside) return layout;

  // One walk along the list: where the record of each entry the player
  // reads lies, and the order of the first U names.
  Entries entries(bank, layout);
  std::uint64_t before = 0;
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    const unsigned char* entry = entries.get(i, layout.entries());
    if (entry == nullptr) {
      layout.status = Status::read_failed;
      return layout;
    }
    const std::int64_t record = layout.records_at + kRecordSize * le16(entry);
    if (layout.record_outside < 0 && is_read(layout, i, entry[kEntryFlagAt]) &&
        (layout.records_at < 0 || size - record < kRecordSize)) {
      layout.record_outside = static_cast<std::int32_t>(i);
    }
    if (layout.out_of_order < 0 && i < layout.used) {
      const std::uint64_t key = name_key(entry + kEntryNameAt);
      if (i > 0 && key < before) layout.out_of_order = static_cast<std::int32_t>(i);
      before = key;
    }
  }
  layout.records_inside = layout.record_outside < 0;
  layout.in_order = layout.out_of_order < 0;
  return layout;
}

std::int32_t find_as_player(Source& bank, const Layout& layout, std::string_view name) {
  if (!searchable(layout)) return kNotFound;
  // The steps of an equal-range search: halve until a name matches, then
  // the range of matches around it begins at the lower bound to its left.
  Entries entries(bank, layout);
  std::int64_t first = 0;
  std::int64_t length = layout.used;
  while (length > 0) {
    const std::int64_t half = length / 2;
    const std::int64_t middle = first + half;
    InstrumentName at;
    if (!entries.name(middle, at)) return kUnreadable;
    const int order = compare_names(at.text(), name);
    if (order < 0) {
      first = middle + 1;
      length -= half + 1;
    } else if (order > 0) {
      length = half;
    } else {
      return static_cast<std::int32_t>(lower_bound(entries, first, middle, name));
    }
  }
  return kNotFound;
}

Settled settle(Source& bank, const Layout& layout, std::string_view name) {
  Settled settled;
  settled.entry = find_as_player(bank, layout, name);
  if (settled.entry < 0) return settled;
  Entry entry;
  if (!read_entry_at(bank, layout, settled.entry, entry)) return {kUnreadable, false};
  settled.holds = compare_names(entry.text().text(), name) == 0;
  return settled;
}

std::int32_t find_name(Source& bank, const Layout& layout, std::string_view name) {
  const Settled settled = settle(bank, layout, name);
  return settled.entry < 0 || settled.holds ? settled.entry : kNotFound;
}

std::int32_t find_plainly(Source& bank, const Layout& layout, std::string_view name) {
  if (!searchable(layout)) return kNotFound;
  Entries entries(bank, layout);
  for (std::int64_t i = 0; i < layout.used; ++i) {
    InstrumentName at;
    if (!entries.name(i, at, layout.used)) return kUnreadable;
    if (compare_names(at.text(), name) == 0) return static_cast<std::int32_t>(i);
  }
  return kNotFound;
}

namespace {

// The key of entry `number`'s name as the player compares it; false where
// it cannot be read.
bool entry_key(Source& bank, const Layout& layout, std::int64_t number, std::uint64_t& key) {
  unsigned char field[kInstrumentNameSize];
  if (!bank.read_at(layout.names_at + number * static_cast<std::int64_t>(kEntrySize) +
                        static_cast<std::int64_t>(kEntryNameAt),
                    field, sizeof field)) {
    return false;
  }
  key = name_key(field);
  return true;
}

}  // namespace

bool NameIndex::build(Source& bank, const Layout& layout) {
  order_.clear();
  if (!searchable(layout)) return true;
  std::vector<std::uint64_t> keys(layout.used);
  for (std::int64_t i = 0; i < layout.used; ++i) {
    if (!entry_key(bank, layout, i, keys[static_cast<std::size_t>(i)])) return false;
  }
  order_.resize(layout.used);
  std::iota(order_.begin(), order_.end(), std::uint16_t{0});
  // By key, and among equal keys by number: the first holder comes first.
  std::stable_sort(order_.begin(), order_.end(),
                   [&](std::uint16_t a, std::uint16_t b) { return keys[a] < keys[b]; });
  return true;
}

std::int32_t NameIndex::find(Source& bank, const Layout& layout, std::string_view name) const {
  unsigned char field[kInstrumentNameSize] = {};
  std::memcpy(field, name.data(), std::min(name.size(), sizeof field));
  const std::uint64_t wanted = name_key(field);
  std::size_t first = 0;
  std::size_t count = order_.size();
  while (count > 0) {
    const std::size_t half = count / 2;
    std::uint64_t key = 0;
    if (!entry_key(bank, layout, order_[first + half], key)) return kUnreadable;
    if (key < wanted) {
      first += half + 1;
      count -= half + 1;
    } else {
      count = half;
    }
  }
  std::uint64_t key = 0;
  if (first == order_.size()) return kNotFound;
  if (!entry_key(bank, layout, order_[first], key)) return kUnreadable;
  return key == wanted ? order_[first] : kNotFound;
}

Match look_up(Source& bank, const Layout& layout, std::string_view name, const NameIndex* index) {
  const Settled settled = settle(bank, layout, name);
  if (settled.entry == kUnreadable) return {Found::unreadable, kNotFound, {}};
  if (settled.entry >= 0) {
    // The player reads the record where the entry points, whoever's it is:
    // past the end of the bank it reads nothing, and the part plays as
    // silence.
    Entry entry;
    if (!read_entry_at(bank, layout, settled.entry, entry)) return {Found::unreadable, kNotFound, {}};
    const std::int64_t record = layout.records_at + kRecordSize * entry.record;
    const bool inside = layout.records_at >= 0 && layout.size - record >= kRecordSize;
    if (!inside) return {Found::missing, kNotFound, {}};
    return {settled.holds ? Found::found : Found::taken, settled.entry, entry.text()};
  }
  // In the player's order the search misses no name: one it does not find
  // is not there, and the walk of every name is spared.
  if (layout.in_order) return {Found::missing, kNotFound, {}};
  const std::int32_t plain =
      index != nullptr ? index->find(bank, layout, name) : find_plainly(bank, layout, name);
  if (plain == kUnreadable) return {Found::unreadable, kNotFound, {}};
  return {plain >= 0 ? Found::lost_to_order : Found::missing, kNotFound, {}};
}

bool read_catalog(Source& bank, const Layout& layout, Catalog& catalog) {
  unsigned char header[kHeaderSize] = {};
  const bool filler = layout.size >= static_cast<std::int64_t>(kHeaderSize);
  if (!bank.read_at(0, header, filler ? kHeaderSize : kReadHeaderSize)) return false;
  catalog.major = header[0];
  catalog.minor = header[1];
  std::memcpy(catalog.signature.data(), header + kSignatureAt, catalog.signature.size());
  std::memcpy(catalog.filler.data(), header + kFillerAt, catalog.filler.size());
  catalog.used = layout.used;
  catalog.entries.clear();
  catalog.entries.reserve(static_cast<std::size_t>(layout.entries()));
  Entries entries(bank, layout);
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    const unsigned char* entry = entries.get(i, layout.entries());
    if (entry == nullptr) return false;
    catalog.entries.push_back(read_entry(entry));
  }
  return true;
}

bool read_entry_at(Source& bank, const Layout& layout, std::int64_t number, Entry& entry) {
  unsigned char bytes[kEntrySize];
  if (!bank.read_at(layout.names_at + number * static_cast<std::int64_t>(kEntrySize), bytes,
                    sizeof bytes)) {
    return false;
  }
  entry = read_entry(bytes);
  return true;
}

bool read_record(Source& bank, const Layout& layout, const Entry& entry,
                 unsigned char (&record)[kRecordSize]) {
  return bank.read_at(layout.records_at + kRecordSize * entry.record, record, sizeof record);
}

std::vector<unsigned char> lay_out(const Catalog& catalog) {
  const std::size_t count = catalog.entries.size();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(records_at(count)), 0);
  unsigned char* header = bytes.data();
  header[0] = catalog.major;
  header[1] = catalog.minor;
  std::memcpy(header + kSignatureAt, catalog.signature.data(), catalog.signature.size());
  put_le16(header + kUsedAt, static_cast<std::int16_t>(catalog.used));
  put_le16(header + kTotalAt, static_cast<std::int16_t>(count));
  put_le32(header + kNamesAt, static_cast<std::int32_t>(kHeaderSize));
  put_le32(header + kRecordsAt, static_cast<std::int32_t>(records_at(count)));
  std::memcpy(header + kFillerAt, catalog.filler.data(), catalog.filler.size());
  for (std::size_t i = 0; i < count; ++i) {
    write_entry(catalog.entries[i], header + kHeaderSize + i * kEntrySize);
  }
  return bytes;
}

namespace {

// Whether the record `entry` points to lies inside the bank.
bool record_inside(const Layout& layout, const Entry& entry) {
  const std::int64_t record = layout.records_at + kRecordSize * entry.record;
  return layout.records_at >= 0 && layout.size - record >= kRecordSize;
}

// Whether the entries `holders` of one name that a player reads, by
// `reads`, point to records that differ; false in `readable` where one
// could not be read.
template <typename Reads>
bool records_differ(Source& bank, const Layout& layout, const Catalog& catalog,
                    std::span<const std::uint32_t> holders, Reads&& reads, bool& readable) {
  const Entry* first = nullptr;
  unsigned char first_record[kRecordSize] = {};
  bool first_inside = false;
  for (const std::uint32_t holder : holders) {
    const Entry& entry = catalog.entries[holder];
    if (!reads(holder, entry)) continue;
    if (first == nullptr) {
      first = &entry;
      first_inside = record_inside(layout, entry);
      if (first_inside && !read_record(bank, layout, entry, first_record)) return !(readable = false);
      continue;
    }
    // Entries that share a record index share its bytes.
    if (entry.record == first->record) continue;
    const bool inside = record_inside(layout, entry);
    if (inside != first_inside) return true;
    if (!inside) continue;
    unsigned char record[kRecordSize];
    if (!read_record(bank, layout, entry, record)) return !(readable = false);
    if (std::memcmp(record, first_record, sizeof record) != 0) return true;
  }
  return false;
}

}  // namespace

bool shared_names(Source& bank, const Layout& layout, const Catalog& catalog,
                  const std::vector<HeldTwice>& twice, SharedNames& shared) {
  shared.holders.clear();
  shared.names.clear();
  // The names in the order of their first holders, each found again by it;
  // `twice` is in file order, and so each name's later holders.
  std::vector<std::uint32_t> firsts;
  firsts.reserve(twice.size());
  for (const HeldTwice& held : twice) firsts.push_back(held.first);
  std::sort(firsts.begin(), firsts.end());
  firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
  const auto name_of = [&](std::uint32_t first) {
    return static_cast<std::size_t>(std::lower_bound(firsts.begin(), firsts.end(), first) -
                                    firsts.begin());
  };
  // Each name's place in `holders`: its first holder, then the others.
  shared.names.resize(firsts.size());
  for (const HeldTwice& held : twice) ++shared.names[name_of(held.first)].end;
  std::uint32_t at = 0;
  for (SharedNames::Name& name : shared.names) {
    const std::uint32_t later = name.end;
    name.begin = at;
    name.end = at + 1;  // filled up to here, and up to at + 1 + later at the end
    at += 1 + later;
  }
  shared.holders.resize(at);
  for (std::size_t i = 0; i < firsts.size(); ++i) {
    shared.holders[shared.names[i].begin] = firsts[i];
  }
  for (const HeldTwice& held : twice) {
    SharedNames::Name& name = shared.names[name_of(held.first)];
    shared.holders[name.end++] = held.entry;
  }
  const auto old_player = [&](std::uint32_t holder, const Entry&) { return holder < layout.used; };
  const auto new_player = [&](std::uint32_t holder, const Entry& entry) {
    return holder < layout.total && entry.flag != 0;
  };
  for (SharedNames::Name& name : shared.names) {
    if (catalog.entries[shared.first_of(name)].name[0] == 0) continue;
    const std::span<const std::uint32_t> holders = shared.holders_of(name);
    bool readable = true;
    name.played_apart =
        records_differ(bank, layout, catalog, holders, old_player, readable) ||
        (readable && records_differ(bank, layout, catalog, holders, new_player, readable));
    if (!readable) return false;
  }
  return true;
}

}  // namespace zavorin::bank
