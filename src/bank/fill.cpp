#include "bank/fill.h"

#include <algorithm>
#include <numeric>
#include <set>
#include <string>

namespace zavorin::bank {
namespace {

bool before(const InstrumentName& a, const InstrumentName& b) {
  return compare_names(a.text(), b.text()) < 0;
}

// The entries of the old name list grouped by name, without regard to case:
// each group in file order, and the one entry of each that keeps the name.
class Holders {
 public:
  explicit Holders(const std::vector<InstrumentName>& names) : names_(names), order_(names.size()) {
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return before(names_[a], names_[b]); });
    group_of_.resize(names.size());
    for (std::size_t at = 0; at < order_.size(); ++at) {
      if (at == 0 || before(names_[order_[at - 1]], names_[order_[at]])) starts_.push_back(at);
      group_of_[order_[at]] = static_cast<std::uint32_t>(starts_.size() - 1);
    }
    starts_.push_back(order_.size());
    keeper_.assign(starts_.size() - 1, -1);
  }

  std::size_t groups() const { return keeper_.size(); }
  // The entries of group `g`, in file order.
  const std::uint32_t* begin(std::size_t g) const { return order_.data() + starts_[g]; }
  const std::uint32_t* end(std::size_t g) const { return order_.data() + starts_[g + 1]; }
  std::uint32_t group_of(std::size_t entry) const { return group_of_[entry]; }
  // The group holding `name`, or -1.
  std::int64_t find(const InstrumentName& name) const {
    std::size_t first = 0;
    std::size_t count = groups();
    while (count > 0) {
      const std::size_t half = count / 2;
      if (before(names_[*begin(first + half)], name)) {
        first += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    if (first < groups() && compare_names(names_[*begin(first)].text(), name.text()) == 0) {
      return static_cast<std::int64_t>(first);
    }
    return -1;
  }
  // The entry that keeps group g's name; -1 where a taken entry does.
  std::int64_t& keeper(std::size_t g) { return keeper_[g]; }

 private:
  const std::vector<InstrumentName>& names_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> group_of_;
  std::vector<std::size_t> starts_;
  std::vector<std::int64_t> keeper_;
};

// The name field of a taken entry: its name, NUL-padded.
std::array<unsigned char, kInstrumentNameSize> field_of(const InstrumentName& name) {
  std::array<unsigned char, kInstrumentNameSize> field{};
  std::memcpy(field.data(), name.bytes.data(), name.size);
  return field;
}

}  // namespace

Planned plan_fill(Source* old, const Layout& old_layout, const std::vector<InstrumentName>& needed,
                  std::vector<Given>& given, Fill& fill, std::size_t& failed) {
  fill = Fill();
  Catalog old_catalog;
  if (old != nullptr && !read_catalog(*old, old_layout, old_catalog)) return Planned::old_read_failed;
  const std::vector<Entry>& entries = old_catalog.entries;
  std::vector<InstrumentName> names(entries.size());
  std::vector<bool> read(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    names[i] = entries[i].text();
    read[i] = is_read(old_layout, static_cast<std::int64_t>(i), entries[i].flag);
  }

  // Of the holders of one name, the one the player finds keeps it; else
  // the first it reads; else the first.
  Holders holders(names);
  for (std::size_t g = 0; g < holders.groups(); ++g) {
    const std::int32_t found = find_name(*old, old_layout, names[*holders.begin(g)].text());
    if (found == kUnreadable) return Planned::old_read_failed;
    const std::uint32_t* first_read =
        std::find_if(holders.begin(g), holders.end(g), [&](std::uint32_t i) { return read[i]; });
    holders.keeper(g) = found >= 0                      ? std::int64_t{found}
                        : first_read != holders.end(g) ? std::int64_t{*first_read}
                                                        : std::int64_t{*holders.begin(g)};
  }

  // The old record area, padded to whole records; the taken ones follow.
  if (old != nullptr) {
    fill.kept_at = std::clamp<std::int64_t>(old_layout.records_at, 0, old_layout.size);
    fill.kept_size = old_layout.size - fill.kept_at;
    fill.padding = (kRecordSize - fill.kept_size % kRecordSize) % kRecordSize;
  }
  const std::int64_t area_records = (fill.kept_size + fill.padding) / kRecordSize;

  std::vector<Entry> taken;
  std::set<InstrumentName, decltype(&before)> seen(&before);
  for (const InstrumentName& name : needed) {
    if (!seen.insert(name).second) continue;
    const std::int64_t group = holders.find(name);
    if (group >= 0 && read[static_cast<std::size_t>(holders.keeper(static_cast<std::size_t>(group)))]) {
      const std::int32_t found = find_name(*old, old_layout, name.text());
      if (found == kUnreadable) return Planned::old_read_failed;
      if (found < 0) fill.reordered.push_back(name);
      continue;
    }
    bool got = false;
    for (std::size_t b = 0; b < given.size() && !got; ++b) {
      Given& bank = given[b];
      const std::int32_t at = find_name(*bank.source, bank.layout, name.text());
      Entry entry;
      unsigned char record[kRecordSize];
      if (at == kUnreadable ||
          (at >= 0 && !(read_entry_at(*bank.source, bank.layout, at, entry) &&
                        read_record(*bank.source, bank.layout, entry, record)))) {
        failed = b;
        return Planned::given_read_failed;
      }
      if (at < 0) continue;
      const std::int64_t index = area_records + static_cast<std::int64_t>(taken.size());
      if (index >= kMaxRecords) return Planned::too_many_records;
      const InstrumentName spelled = entry.text();
      taken.push_back({static_cast<std::uint16_t>(index), 1, field_of(spelled)});
      fill.records.insert(fill.records.end(), record, record + kRecordSize);
      fill.taken.push_back({spelled, b});
      if (group >= 0) holders.keeper(static_cast<std::size_t>(group)) = -1;
      got = true;
    }
    if (!got) fill.missing.push_back(name);
  }

  // The name list: the read and the taken in the player's order, then the
  // unread as they stood.
  std::vector<Entry> list;
  std::vector<Entry> unread;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::int64_t keeper = holders.keeper(holders.group_of(i));
    if (keeper != static_cast<std::int64_t>(i)) {
      fill.dropped.push_back({static_cast<std::int64_t>(i), keeper, names[i]});
    } else if (read[i]) {
      list.push_back(entries[i]);
      list.back().flag = 1;
    } else {
      unread.push_back(entries[i]);
    }
  }
  list.insert(list.end(), taken.begin(), taken.end());
  std::stable_sort(list.begin(), list.end(),
                   [](const Entry& a, const Entry& b) { return before(a.text(), b.text()); });
  if (list.size() + unread.size() > kMaxEntries) return Planned::too_many_entries;

  Catalog& catalog = fill.catalog;
  catalog.major = old_catalog.major;
  catalog.minor = old_catalog.minor;
  catalog.signature = old_catalog.signature;
  if (old == nullptr || old_layout.names_at < static_cast<std::int32_t>(kHeaderSize)) {
    catalog.filler = {};
  } else {
    catalog.filler = old_catalog.filler;
  }
  catalog.used = static_cast<std::uint16_t>(list.size());
  catalog.entries = std::move(list);
  catalog.entries.insert(catalog.entries.end(), unread.begin(), unread.end());
  fill.front = lay_out(catalog);

  // Byte for byte the old bank: nothing taken, the records where they were,
  // and the same bytes in front of them.
  if (old == nullptr) {
    fill.unchanged = fill.taken.empty();
  } else if (fill.taken.empty() && fill.padding == 0 &&
             static_cast<std::int64_t>(fill.front.size()) == fill.kept_at) {
    std::vector<unsigned char> bytes(fill.front.size());
    if (!old->read_at(0, bytes.data(), bytes.size())) return Planned::old_read_failed;
    fill.unchanged = bytes == fill.front;
  }
  return Planned::done;
}

}  // namespace zavorin::bank
