// The BNK instrument bank layout, as the player reads a bank: its header,
// the name list, and where each name's instrument record lies. No system
// calls: the bytes come through a Source the caller gives, read where they
// are needed, so that only the header and the name list of a bank are ever
// read, however large it is.
//
//   offset  size  field (all integers little-endian)
//   0       1     major version
//   1       1     minor version
//   2       6     signature "ADLIB-"
//   8       2     instruments used U (unsigned)
//   10      2     instruments in all T (unsigned)
//   12      4     offset N of the name list (signed)
//   16      4     offset R of the instrument records (signed)
//   20      8     filler, not read
//
// The name list, at N: entries of 12 bytes, one for each instrument,
//   0   2   index of its record (unsigned): the record lies at R + 30 x index
//   2   1   flag: 1 where the record is used
//   3   9   instrument name, NUL-terminated
// The instrument records, at R: 30 bytes each.
//
// The player reads the first 20 bytes, the signature unlooked at, then the
// name list. AdPlug 2.3.3 reads its first U entries, whatever their flag;
// newer releases read all T and skip those whose flag is 0. An entry is
// *read* where either reads it, and it is by these that a bank stands or
// falls. The 2.3.3 player finds a name among its U entries by binary search,
// comparing as strcasecmp does: they must be in that order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "rol/instrument_name.h"

namespace zavorin::bank {

inline constexpr std::size_t kHeaderSize = 28;
inline constexpr std::size_t kReadHeaderSize = 20;  // what the player reads of it
inline constexpr std::string_view kSignature = "ADLIB-";
inline constexpr std::size_t kSignatureAt = 2;
inline constexpr std::size_t kUsedAt = 8;
inline constexpr std::size_t kTotalAt = 10;
inline constexpr std::size_t kNamesAt = 12;
inline constexpr std::size_t kRecordsAt = 16;
inline constexpr std::size_t kEntrySize = 12;
inline constexpr std::size_t kEntryFlagAt = 2;
inline constexpr std::size_t kEntryNameAt = 3;
inline constexpr std::int64_t kRecordSize = 30;
inline constexpr std::size_t kFillerAt = 20;
inline constexpr std::size_t kFillerSize = 8;
inline constexpr std::size_t kMaxEntries = 65535;  // U and T are 16 bits
inline constexpr std::int64_t kMaxRecords = 65536;  // and so is a record's index

// Where the bank's bytes come from: a part of a file, or bytes in memory.
class Source {
 public:
  virtual ~Source() = default;
  // Reads exactly `size` bytes at `offset` of the bank; false when they
  // cannot be read. The parser asks only for bytes inside the bank.
  virtual bool read_at(std::int64_t offset, void* data, std::size_t size) = 0;
};

class MemorySource : public Source {
 public:
  MemorySource(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  bool read_at(std::int64_t offset, void* data, std::size_t size) override {
    if (offset < 0 || static_cast<std::uint64_t>(offset) > size_ ||
        size > size_ - static_cast<std::size_t>(offset)) {
      return false;
    }
    if (size > 0) std::memcpy(data, data_ + offset, size);
    return true;
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

enum class Status {
  ok,
  too_short,     // shorter than the 20 bytes the player reads of the header
  no_signature,  // the header lacks "ADLIB-", which the player never looks at:
                 // the rest is read and judged as for `ok`
  read_failed,   // the source could not be read
};

// What the header says and whether the rest holds to it.
struct Layout {
  Status status = Status::too_short;
  std::int64_t size = 0;  // of the bank
  std::uint8_t major = 0;
  std::uint8_t minor = 0;
  std::uint16_t used = 0;   // U
  std::uint16_t total = 0;  // T
  std::int32_t names_at = 0;
  std::int32_t records_at = 0;
  // The name list, of U or T entries whichever is more, lies inside the
  // bank, and so does the record of each entry the player reads: the first
  // read entry whose record does not, or -1. A record offset below 0 puts
  // every record outside.
  bool names_inside = false;
  bool records_inside = false;
  std::int32_t record_outside = -1;
  // The first U names are in the player's order: the first entry that sorts
  // before the one ahead of it, or -1.
  bool in_order = false;
  std::int32_t out_of_order = -1;

  // The player can read it: the header, the name list and the record of
  // every entry it reads lie inside the bank.
  bool readable() const {
    return (status == Status::ok || status == Status::no_signature) && names_inside &&
           records_inside;
  }
  // Readable, signed, and in the player's order.
  bool sound() const { return status == Status::ok && readable() && in_order; }
  std::int64_t entries() const { return used > total ? used : total; }
};

// Reads the header of the bank of `size` bytes at `bank` and walks its name
// list once, as far as it lies inside. Never fails: `status` says what kept
// the bank from being read, and the rest is what was learnt before.
Layout parse(Source& bank, std::int64_t size);

// Whether the player reads entry `number` (from 0) whose flag is `flag`.
inline bool is_read(const Layout& layout, std::int64_t number, std::uint8_t flag) {
  return number < layout.used || (number < layout.total && flag != 0);
}

// The entries of a name list that lies inside the bank, read a batch at a
// time where they are walked in turn, one at a time where a search jumps
// between them.
class Entries {
 public:
  Entries(Source& bank, const Layout& layout) : bank_(bank), layout_(layout) {}

  // The 12 bytes of entry `number`, reading `ahead` entries from it when it
  // is not at hand; nullptr when the bank cannot be read.
  const unsigned char* get(std::int64_t number, std::int64_t ahead) {
    if (number < first_ || number >= first_ + count_) return read(number, ahead);
    return bytes_ + (number - first_) * static_cast<std::int64_t>(kEntrySize);
  }

  // Whether entry `number` is at hand: get() then reads nothing, and the
  // bytes it gave since the last read stay as they are.
  bool holds(std::int64_t number) const { return number >= first_ && number < first_ + count_; }

  // The name of entry `number`, as for get(); false when unreadable.
  bool name(std::int64_t number, InstrumentName& name, std::int64_t ahead = 1);

 private:
  static constexpr std::int64_t kBatch = 1024;

  const unsigned char* read(std::int64_t number, std::int64_t ahead);

  Source& bank_;
  const Layout& layout_;
  unsigned char bytes_[kBatch * kEntrySize];
  std::int64_t first_ = 0;
  std::int64_t count_ = 0;
};

// An entry number of the name list, or one of these.
inline constexpr std::int32_t kNotFound = -1;
inline constexpr std::int32_t kUnreadable = -2;

// Finds `name` as the player does: a binary search of the first U entries,
// without regard to case, giving the first entry of the range it settles
// on. Where the names are out of order it can miss a name that is there,
// or settle on a range that begins at another instrument's entry.
// kNotFound where the name list is not inside the bank.
std::int32_t find_as_player(Source& bank, const Layout& layout, std::string_view name);

// The entry the player's search settles on for `name`, and whether that
// entry holds the name: where it does not, in a list out of order, the
// player loads another instrument's record. `entry` is kNotFound where it
// settles on none, kUnreadable on a read failure.
struct Settled {
  std::int32_t entry = kNotFound;
  bool holds = false;
};
Settled settle(Source& bank, const Layout& layout, std::string_view name);

// The entry the player loads for `name` where that entry holds the name:
// kNotFound where its search settles on none, or, in a list out of order,
// on another instrument's entry.
std::int32_t find_name(Source& bank, const Layout& layout, std::string_view name);

// Finds `name` among the first U entries one after the other, without
// regard to case: the first that matches, or kNotFound.
std::int32_t find_plainly(Source& bank, const Layout& layout, std::string_view name);

enum class Found {
  found,          // the player finds it (find_name()), and its record inside the bank
  taken,          // its search settles on another instrument's entry, in a list out of
                  // order, and the player plays that entry's record, inside the bank
  lost_to_order,  // it is among the first U names, but the search misses it
  missing,        // not among the first U names, or the record the player loads lies
                  // outside the bank
  unreadable,     // the name list could not be read
};

// What the player makes of a song naming a name: how it finds it, and the
// entry (from 0) whose record it loads, for found and taken, with the name
// that entry holds; else kNotFound.
struct Match {
  Found found = Found::missing;
  std::int32_t entry = kNotFound;
  InstrumentName held;

  // The player plays a record for the name: its own, or another's.
  bool sounds() const { return found == Found::found || found == Found::taken; }
};

// The first U names in the player's order, for the plain search of many
// names in a bank out of order: the first entry holding a name found by one
// binary search, not a walk of every entry. Holds their numbers alone, 2
// bytes each; the names are read from the bank, which should hold its name
// list at hand.
class NameIndex {
 public:
  // Sorts the first U entries; false where the bank cannot be read.
  bool build(Source& bank, const Layout& layout);
  // As find_plainly() of the bank it was built of.
  std::int32_t find(Source& bank, const Layout& layout, std::string_view name) const;

 private:
  std::vector<std::uint16_t> order_;
};

// Both searches in one: what the player makes of a song naming `name`.
// The one judgement of every word that tells what a bank gives a song.
// `index`, where given, is the bank's, and spares the walk of its names.
Match look_up(Source& bank, const Layout& layout, std::string_view name,
              const NameIndex* index = nullptr);

// One entry of the name list, as its 12 bytes hold it.
struct Entry {
  std::uint16_t record = 0;  // index
  std::uint8_t flag = 0;
  std::array<unsigned char, kInstrumentNameSize> name{};  // the field, byte for byte

  InstrumentName text() const { return instrument_name(name.data()); }
};

// What a bank says of its instruments, records aside: the header's fields
// and the name list. The one description that is read and written.
struct Catalog {
  std::uint8_t major = 1;
  std::uint8_t minor = 0;
  std::array<unsigned char, 6> signature{'A', 'D', 'L', 'I', 'B', '-'};
  std::array<unsigned char, kFillerSize> filler{};
  std::uint16_t used = 0;      // U
  std::vector<Entry> entries;  // the name list; T is its size
};

// Reads the header and the whole name list (U or T entries, whichever is
// more) of a bank whose name list lies inside it; the filler where the bank
// holds it. False where the source cannot be read.
bool read_catalog(Source& bank, const Layout& layout, Catalog& catalog);

// Reads entry `number` (from 0) of a name list that lies inside the bank,
// and the 30-byte record it points to. False where they cannot be read.
bool read_entry_at(Source& bank, const Layout& layout, std::int64_t number, Entry& entry);
bool read_record(Source& bank, const Layout& layout, const Entry& entry,
                 unsigned char (&record)[kRecordSize]);

// Lays out a bank's bytes up to its records: the header, then the name list
// at 28 and the records right behind it, at records_at(). Never fails: the
// caller keeps to kMaxEntries, and writes the records behind these bytes.
std::vector<unsigned char> lay_out(const Catalog& catalog);

// An entry whose name an entry before it holds too, without regard to case.
struct HeldTwice {
  std::uint32_t entry = 0;  // from 0
  std::uint32_t first = 0;  // the first entry that holds the name
};

// Every entry of the name list whose name an earlier entry holds, in file
// order, each with the first holder.
std::vector<HeldTwice> held_twice(const Catalog& catalog);

// The names that more than one entry holds: each with its holders, and
// whether a player reads two of them whose 30-byte records differ, so that
// which instrument plays depends on where its search settles. AdPlug 2.3.3
// reads the first U entries, newer releases the flagged ones (is_read());
// the empty name is never looked for. Kept flat: a bank of 65535 entries
// may hold 32767 names twice.
struct SharedNames {
  struct Name {
    std::uint32_t begin = 0;  // its holders, in `holders`
    std::uint32_t end = 0;
    bool played_apart = false;
  };
  std::vector<std::uint32_t> holders;  // each name's entries in a row, from 0, in file order
  std::vector<Name> names;             // in the order of their first holders

  std::span<const std::uint32_t> holders_of(const Name& name) const {
    return {holders.data() + name.begin, name.end - name.begin};
  }
  std::uint32_t first_of(const Name& name) const { return holders[name.begin]; }
};

// The names of `twice` (held_twice() of `catalog`), each judged by the
// records the bank holds. A record outside the bank reads as none, the same
// as any other outside. False where the bank cannot be read.
bool shared_names(Source& bank, const Layout& layout, const Catalog& catalog,
                  const std::vector<HeldTwice>& twice, SharedNames& shared);

// Where lay_out() puts the records of a catalog of `entries` entries.
inline std::int64_t records_at(std::size_t entries) {
  return static_cast<std::int64_t>(kHeaderSize + kEntrySize * entries);
}

}  // namespace zavorin::bank
