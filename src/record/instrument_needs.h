// The instruments the melodies of a record file need, and what a bank
// gives of them. A melody needs every name its played voices' timbre
// events give (rol::Song::instruments: 11 voices in percussive mode, 9 in
// melodic mode), as --check lists them: the one rule of --check, the
// warnings after a change, --instruments and --fill-bank. Melodies too short
// for a song, or whose tracks do not parse, need nothing; the latter are
// kept, for --fill-bank to name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bank/bank.h"
#include "record/melody_choice.h"
#include "record/record_file.h"
#include "report/problem.h"
#include "rol/song.h"

namespace zavorin {

struct Need {
  InstrumentName name;         // as the melody that names it first spells it
  reports::Melodies melodies;  // that name it
};

// A melody whose tracks do not parse, and why.
struct Unparsed {
  Melody melody;
  rol::Failure failure;
};

// Needed names, each once without regard to case, in the order first named.
// Small, as a record file may name many: an index of open addressing on the
// name in lower case beside the list.
class Needs {
 public:
  // Adds the names `song` needs, for melody `number`.
  void add(const rol::Song& song, std::int32_t number);
  void add_unparsed(const Melody& melody, const rol::Failure& failure) {
    unparsed_.push_back({melody, failure});
  }
  const std::vector<Need>& list() const { return list_; }
  // The melodies whose tracks did not parse, in file order.
  const std::vector<Unparsed>& unparsed() const { return unparsed_; }
  // The need of `name`, or nullptr.
  const Need* find(const InstrumentName& name) const;
  std::vector<InstrumentName> names() const;
  // More names than a bank can hold were named: those behind are left out.
  bool overflowed() const { return overflowed_; }

 private:
  // The slot of `name`: where it stands, or the free one where it would.
  std::size_t slot(std::string_view name) const;

  std::vector<Need> list_;
  std::vector<std::uint32_t> slots_;  // 1 + an index into list_, or 0 where free
  std::vector<Unparsed> unparsed_;
  bool overflowed_ = false;
};

// Reads every whole melody of the record file, whose directory was read,
// into `needs`, printing nothing: done, or damaged where an entry runs past
// the end of the file, or read_failed.
Walk read_needs(const File& record, Directory& directory, Needs& needs);

// The same, printing "file damaged" or "read failed" and returning false
// where it fails, and a warning where the melodies name more instruments
// than a bank can hold.
bool read_needs(const File& record, const char* record_name, Directory& directory, Needs& needs);

// The warnings after a melody `number` made of `song` was added to the
// record file `file`, whose bank block stands as `directory` says: as
// warn_of_lacking() gives them for its instruments alone. A bank that
// cannot be read is told as a failure after the change.
void warn_after_add(const File& file, const char* record, const Directory& directory,
                    const rol::Song& song, std::int32_t number);

// Why a render of melody `melody` (its number), naming `count` instruments
// of which the bank gives none, would be silence, and how to give it some,
// after "melody N NAME: ": "the bank holds none of its 12 instruments, so
// the render would be silence; fill it with --fill-bank BNK... RECORD, or
// give a bank: --render 1 BNK RECORD OUT". `hidden` where the bank holds
// some of them, lost to its order; `bnk` is the BNK file given in place of
// the record file's bank, or empty; `holds_bank` whether the record file
// holds a bank block, `readable` whether the player can read it. Both names
// as the line shows them. The one text of --render and --check.
std::string silent_render(std::int32_t melody, std::size_t count, bool hidden,
                          const std::string& bnk, const std::string& record, bool holds_bank,
                          bool readable);

// Tells on standard error each needed name that the player will not find
// in the bank (missing, or lost to its order), with the melodies that use
// it, then how to bring them in (report/problem.h: Warnings). `bank` is
// null where the record file holds no bank: one line says so instead.
// False where the bank cannot be read (the caller names it).
bool warn_of_lacking(bank::Source* bank, const bank::Layout& layout, const Needs& needs,
                     const char* record);

}  // namespace zavorin
