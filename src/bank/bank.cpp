#include "bank/bank.h"

#include <algorithm>

namespace zavorin::bank {
namespace {

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::int32_t le32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(v);
}

// Entries of the name list, read a batch at a time where they are walked
// in turn, one at a time where a search jumps between them.
class Entries {
 public:
  Entries(Source& bank, const Layout& layout) : bank_(bank), layout_(layout) {}

  // The 12 bytes of entry `number`, reading `ahead` entries from it when it
  // is not at hand; nullptr when the bank cannot be read.
  const unsigned char* get(std::int64_t number, std::int64_t ahead) {
    if (number < first_ || number >= first_ + count_) {
      const std::int64_t n = std::min({ahead, kBatch, layout_.entries() - number});
      count_ = 0;
      if (!bank_.read_at(layout_.names_at + number * static_cast<std::int64_t>(kEntrySize), bytes_,
                         static_cast<std::size_t>(n) * kEntrySize)) {
        return nullptr;
      }
      first_ = number;
      count_ = n;
    }
    return bytes_ + (number - first_) * static_cast<std::int64_t>(kEntrySize);
  }

  // The name of entry `number`, as for get(); false when unreadable.
  bool name(std::int64_t number, InstrumentName& name, std::int64_t ahead = 1) {
    const unsigned char* entry = get(number, ahead);
    if (entry == nullptr) return false;
    name = instrument_name(entry + kEntryNameAt);
    return true;
  }

 private:
  static constexpr std::int64_t kBatch = 256;

  Source& bank_;
  const Layout& layout_;
  unsigned char bytes_[kBatch * kEntrySize];
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
};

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
  InstrumentName before;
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
    const InstrumentName name = instrument_name(entry + kEntryNameAt);
    if (layout.out_of_order < 0 && i > 0 && i < layout.used &&
        compare_names(name.text(), before.text()) < 0) {
      layout.out_of_order = static_cast<std::int32_t>(i);
    }
    before = name;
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

Found look_up(Source& bank, const Layout& layout, std::string_view name) {
  const std::int32_t searched = find_as_player(bank, layout, name);
  if (searched >= 0) return Found::found;
  const std::int32_t plain = searched == kUnreadable ? kUnreadable : find_plainly(bank, layout, name);
  if (plain == kUnreadable) return Found::unreadable;
  return plain >= 0 ? Found::lost_to_order : Found::missing;
}

}  // namespace zavorin::bank
