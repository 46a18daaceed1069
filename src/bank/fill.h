// A bank filled for the songs that use it: the names they need put in the
// player's order, and those it lacks taken from other banks. No system
// calls: the banks come through Sources, and the new bank is given as the
// bytes up to its records, the old record area to copy, and the records
// taken.
//
// A fill that takes nothing and puts no name back in reach leaves the old
// bank as it is. Otherwise the new bank keeps every record of the old one
// and every entry but those whose name (without regard to case) another
// that the player reads holds: of the read holders of one name, the one
// the player finds keeps its place, else the first it reads; a taken entry
// keeps the name of all the old holders. Entries no player reads that share
// a name among themselves alone all stay. Its name list is every read entry
// and every taken one, with flag 1, in the player's order (U counts them),
// then the entries no player reads, in their old order, with their flags. The old record area (from
// its record offset to its end, padded with zero bytes to whole records)
// follows the name list byte for byte, so that each entry keeps its index;
// the taken records follow it. Version, signature and, where the old name
// list began at 28 or later, the filler are the old bank's.
#pragma once

#include <cstdint>
#include <vector>

#include "bank/bank.h"

namespace zavorin::bank {

// A bank the player can read (Layout::readable()).
struct Given {
  Source* source = nullptr;
  Layout layout;
};

struct Taken {
  InstrumentName name;     // as the bank it came from spells it
  std::size_t from = 0;    // the number of that bank among those given
};

// An entry of the old bank (from 0) that left the name list, and the entry
// of the old bank that keeps its name (-1 where a taken one does).
struct Dropped {
  std::uint32_t entry = 0;
  std::int32_t kept = 0;
  InstrumentName name;
};

struct Fill {
  std::vector<unsigned char> front;   // lay_out() of the new catalog
  std::int64_t kept_at = 0;           // the old record area, in the old bank
  std::int64_t kept_size = 0;
  std::int64_t padding = 0;           // zero bytes behind it
  std::vector<unsigned char> records;  // the taken records, 30 bytes each
  bool unchanged = false;             // nothing taken or put back in reach: the old
                                      // bank stays, and the rest is not planned

  std::vector<Taken> taken;
  std::vector<InstrumentName> reordered;  // needed, and in reach once in order
  std::vector<InstrumentName> missing;    // needed, and in no bank
  std::vector<Dropped> dropped;

  std::int64_t size() const {
    return static_cast<std::int64_t>(front.size() + records.size()) + kept_size + padding;
  }
};

enum class Planned {
  done,
  old_read_failed,    // the old bank could not be read
  given_read_failed,  // a given bank could not be read: `failed` says which
  too_many_entries,   // the name list would pass 65535 entries
  too_many_records,   // a taken record's index would pass 65535
};

// Plans the new bank for `old` (a readable bank, or none where `old` is
// null: the new one is then version 1.0, signed, with a zero filler, and
// holds the taken entries alone) that gives the player every name of
// `needed` (each once, without regard to case) it can: each taken from the
// first of `given` in which the player finds it. Nothing is written; `fill`
// says what the bank would be.
Planned plan_fill(Source* old, const Layout& old_layout, const std::vector<InstrumentName>& needed,
                  std::vector<Given>& given, Fill& fill, std::size_t& failed);

}  // namespace zavorin::bank
