#include "bank/fill.h"

#include <algorithm>
#include <numeric>
#include <string>

namespace zavorin::bank {
namespace {

// The entries of the old name list grouped by name, without regard to case:
// each group in file order, and the one entry of each that keeps the name.
// Names are read from the entries themselves: a list holds up to 65535.
class Holders {
 public:
  explicit Holders(const std::vector<Entry>& entries) : entries_(entries), order_(entries.size()) {
    std::iota(order_.begin(), order_.end(), std::uint32_t{0});
    std::stable_sort(order_.begin(), order_.end(), [&](std::uint32_t a, std::uint32_t b) {
      return compare_names(name(a), name(b)) < 0;
    });
    for (std::size_t at = 0; at < order_.size(); ++at) {
      if (at == 0 || compare_names(name(order_[at - 1]), name(order_[at])) < 0) {
        starts_.push_back(static_cast<std::uint32_t>(at));
      }
    }
    starts_.push_back(static_cast<std::uint32_t>(order_.size()));
    keeper_.assign(starts_.size() - 1, -1);
  }

  std::size_t groups() const { return keeper_.size(); }
  // The entries of group `g`, in file order.
  const std::uint32_t* begin(std::size_t g) const { return order_.data() + starts_[g]; }
  const std::uint32_t* end(std::size_t g) const { return order_.data() + starts_[g + 1]; }
  std::string_view name(std::size_t entry) const { return name_text(entries_[entry].name.data()); }
  // The group holding `name`, or -1.
  std::int64_t find(std::string_view key) const {
    std::size_t first = 0;
    std::size_t count = groups();
    while (count > 0) {
      const std::size_t half = count / 2;
      if (compare_names(name(*begin(first + half)), key) < 0) {
        first += half + 1;
        count -= half + 1;
      } else {
        count = half;
      }
    }
    if (first < groups() && compare_names(name(*begin(first)), key) == 0) {
      return static_cast<std::int64_t>(first);
    }
    return -1;
  }
  // The entry that keeps group g's name; kTaken where a taken entry does,
  // kEvery where no entry the player reads holds it: then each of them keeps
  // its place.
  std::int32_t& keeper(std::size_t g) { return keeper_[g]; }
  static constexpr std::int32_t kTaken = -1;
  static constexpr std::int32_t kEvery = -2;

 private:
  const std::vector<Entry>& entries_;
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> starts_;
  std::vector<std::int32_t> keeper_;
};

// The name field of a taken entry: its name, NUL-padded.
std::array<unsigned char, kInstrumentNameSize> field_of(const InstrumentName& name) {
  std::array<unsigned char, kInstrumentNameSize> field{};
  std::memcpy(field.data(), name.bytes.data(), name.size);
  return field;
}

// Takes `name` from the first of `given` in which the player finds it:
// its entry, with the next record index, and its record. False where none
// holds it; `failed` set where a bank could not be read.
bool take(const InstrumentName& name, std::vector<Given>& given, std::int64_t index, Fill& fill,
          std::vector<Entry>& list, bool& failed, std::size_t& which) {
  for (std::size_t b = 0; b < given.size(); ++b) {
    Given& bank = given[b];
    const std::int32_t at = find_name(*bank.source, bank.layout, name.text());
    Entry entry;
    unsigned char record[kRecordSize];
    if (at == kUnreadable || (at >= 0 && !(read_entry_at(*bank.source, bank.layout, at, entry) &&
                                           read_record(*bank.source, bank.layout, entry, record)))) {
      failed = true;
      which = b;
      return false;
    }
    if (at < 0) continue;
    const InstrumentName spelled = entry.text();
    list.push_back({static_cast<std::uint16_t>(index), 1, field_of(spelled)});
    fill.records.insert(fill.records.end(), record, record + kRecordSize);
    fill.taken.push_back({spelled, b});
    return true;
  }
  return false;
}

}  // namespace

std::vector<HeldTwice> held_twice(const Catalog& catalog) {
  std::vector<HeldTwice> twice;
  const Holders holders(catalog.entries);
  for (std::size_t g = 0; g < holders.groups(); ++g) {
    for (const std::uint32_t* i = holders.begin(g) + 1; i < holders.end(g); ++i) {
      twice.push_back({*i, *holders.begin(g)});
    }
  }
  std::sort(twice.begin(), twice.end(),
            [](const HeldTwice& a, const HeldTwice& b) { return a.entry < b.entry; });
  return twice;
}

Planned plan_fill(Source* old, const Layout& old_layout, const std::vector<InstrumentName>& needed,
                  std::vector<Given>& given, Fill& fill, std::size_t& failed) {
  fill = Fill();
  Catalog catalog;
  std::vector<Entry> list;  // the new name list
  {
    Catalog old_catalog;
    if (old != nullptr && !read_catalog(*old, old_layout, old_catalog)) {
      return Planned::old_read_failed;
    }
    const std::vector<Entry>& entries = old_catalog.entries;
    const auto read = [&](std::size_t i) {
      return is_read(old_layout, static_cast<std::int64_t>(i), entries[i].flag);
    };

    // Of the holders of one name, the one the player finds keeps it; else
    // the first it reads. Where it reads none of them, none leaves: an
    // entry no player reads goes only for one that holds its name and is
    // read.
    Holders holders(entries);
    for (std::size_t g = 0; g < holders.groups(); ++g) {
      const std::uint32_t* first_read = std::find_if(holders.begin(g), holders.end(g), read);
      if (first_read == holders.end(g)) {
        holders.keeper(g) = Holders::kEvery;
        continue;
      }
      const std::int32_t found = find_name(*old, old_layout, holders.name(*holders.begin(g)));
      if (found == kUnreadable) return Planned::old_read_failed;
      holders.keeper(g) = found >= 0 ? found : static_cast<std::int32_t>(*first_read);
    }

    // The old record area, padded to whole records; the taken ones follow.
    if (old != nullptr) {
      fill.kept_at = std::clamp<std::int64_t>(old_layout.records_at, 0, old_layout.size);
      fill.kept_size = old_layout.size - fill.kept_at;
      fill.padding = (kRecordSize - fill.kept_size % kRecordSize) % kRecordSize;
    }
    const std::int64_t area_records = (fill.kept_size + fill.padding) / kRecordSize;

    // A needed name read today, or taken.
    std::vector<Entry> taken;
    for (const InstrumentName& name : needed) {
      const std::int64_t group = holders.find(name.text());
      const std::int32_t keeper =
          group >= 0 ? holders.keeper(static_cast<std::size_t>(group)) : Holders::kTaken;
      if (group >= 0 && keeper >= 0 && read(static_cast<std::size_t>(keeper))) {
        const std::int32_t found = find_name(*old, old_layout, name.text());
        if (found == kUnreadable) return Planned::old_read_failed;
        if (found < 0) fill.reordered.push_back(name);
        continue;
      }
      const std::int64_t index = area_records + static_cast<std::int64_t>(taken.size());
      bool unreadable = false;
      if (take(name, given, index, fill, taken, unreadable, failed)) {
        if (index >= kMaxRecords) return Planned::too_many_records;
        if (group >= 0) holders.keeper(static_cast<std::size_t>(group)) = Holders::kTaken;
      } else if (unreadable) {
        return Planned::given_read_failed;
      } else {
        fill.missing.push_back(name);
      }
    }
    // Nothing to bring in, nor to put back in reach: the bank stays as it
    // is, whatever else its list holds.
    if (fill.taken.empty() && fill.reordered.empty()) {
      fill.unchanged = true;
      return Planned::done;
    }

    // The name list: the read and the taken in the player's order, then the
    // unread as they stood.
    std::size_t kept = 0;
    for (std::size_t g = 0; g < holders.groups(); ++g) {
      for (const std::uint32_t* i = holders.begin(g); i != holders.end(g); ++i) {
        const std::int32_t keeper = holders.keeper(g);
        if (keeper != Holders::kEvery && keeper != static_cast<std::int32_t>(*i)) {
          fill.dropped.push_back({*i, keeper, entries[*i].text()});
        } else {
          ++kept;
        }
      }
    }
    if (kept + taken.size() > kMaxEntries) return Planned::too_many_entries;
    std::sort(fill.dropped.begin(), fill.dropped.end(),
              [](const Dropped& a, const Dropped& b) { return a.entry < b.entry; });
    list.reserve(kept + taken.size());
    std::vector<bool> in_list(entries.size(), false);
    for (std::size_t g = 0; g < holders.groups(); ++g) {
      const std::int32_t keeper = holders.keeper(g);
      if (keeper >= 0) in_list[static_cast<std::size_t>(keeper)] = true;
      if (keeper != Holders::kEvery) continue;
      for (const std::uint32_t* i = holders.begin(g); i != holders.end(g); ++i) in_list[*i] = true;
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (!in_list[i] || !read(i)) continue;
      list.push_back(entries[i]);
      list.back().flag = 1;
    }
    list.insert(list.end(), taken.begin(), taken.end());
    std::stable_sort(list.begin(), list.end(), [](const Entry& a, const Entry& b) {
      return compare_names(name_text(a.name.data()), name_text(b.name.data())) < 0;
    });
    catalog.used = static_cast<std::uint16_t>(list.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (in_list[i] && !read(i)) list.push_back(entries[i]);
    }

    catalog.major = old_catalog.major;
    catalog.minor = old_catalog.minor;
    catalog.signature = old_catalog.signature;
    if (old != nullptr && old_layout.names_at >= static_cast<std::int32_t>(kHeaderSize)) {
      catalog.filler = old_catalog.filler;
    }
  }
  catalog.entries = std::move(list);
  fill.front = lay_out(catalog);
  return Planned::done;
}

}  // namespace zavorin::bank
