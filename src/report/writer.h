// The reports of --list, --check and --instruments, made as data: the
// operation reads the file and gives each fact to a Writer as it meets it,
// in order, and each problem as a value (report/problem.h); the writer
// prints them, for people (text_writer.cpp) or as one JSON document
// (json_writer.cpp, zavorin(1)). Nothing is kept but what a line or the
// document still needs, so that a record file of 32767 melodies or a bank of
// 65535 entries is written as it is read.
//
// A report that stops partway (a file that cannot be read) is left as far
// as it went: the operation calls stop(), before its own error line, and
// the document stays unended.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "bank/bank.h"
#include "report/problem.h"
#include "rol/instrument_name.h"
#include "rol/player.h"
#include "rol/song.h"

namespace zavorin::reports {

// The file a report is about: a record file, or a BNK file alone; or a
// ROL song, given where neither is, of which the report tells its kind.
struct Subject {
  std::string_view file;
  bool bank = false;
  std::int64_t size = 0;
  bool song = false;
};

// One melody entry as a listing and a check give it.
struct Entry {
  std::int32_t number = 0;  // from 1
  std::string_view name;    // the stored name, up to its first NUL
  std::int64_t offset = 0;  // where its head begins
  std::int32_t size = 0;    // its data length
};

// --check: what the signature and the directory offset tell.
struct Directory {
  std::int64_t size = 0;     // of the file
  std::int32_t offset = 0;   // D, where the file holds one
  bool offset_read = false;  // the file is long enough to hold D
  bool damaged = false;      // D points where no count can stand
};

// --check: where the bank the melodies are judged against is read.
enum class BankFrom { own, given, alone };
struct BankPlace {
  BankFrom from = BankFrom::own;
  std::string_view file;    // the record file, or the BNK file
  std::int64_t offset = 0;  // of the bank in it
  std::int64_t size = 0;
};

// --check: how a melody's song plays, once its tracks parsed.
struct Play {
  const rol::Song* song = nullptr;
  std::int64_t behind = 0;  // bytes of the entry behind its tracks
  rol::Performance performance;
  bool played() const { return performance.refusal == rol::Refusal::none; }
};

// --instruments: one entry of a bank's name list.
struct Instrument {
  std::int64_t number = 0;               // from 1
  const unsigned char* field = nullptr;  // its name field, kInstrumentNameSize bytes
  std::uint16_t record = 0;
  std::uint8_t flag = 0;
  bool read = false;                // the player reads it
  bool lost = false;                // its search misses it
  const Melodies* users = nullptr;  // the melodies that use it, in a record file's listing
  std::int64_t taken_from = 0;      // where its search settles on another entry: that
                                    // entry's number (from 1), whose record the player loads
  InstrumentName taken_name;        // and the name that entry holds

  // The name: the field up to its first NUL.
  std::string_view name() const { return name_text(field); }
};

// Findings a report may be handed more than once, each time alike and in
// the same order: a bank's names held twice, which may be 32767, are made
// again from the bank where a writer wants them later rather than kept.
class Findings {
 public:
  virtual ~Findings() = default;
  virtual void each(const std::function<void(const Problem&)>& take) const = 0;
};

// What brings in the names the melodies lack: a fill of the record file's
// own bank; a bank the player can read spliced first, where its own is not
// one; nothing the check can tell, where another bank was judged.
enum class Remedy { fill, splice, none };

class Writer {
 public:
  virtual ~Writer() = default;

  // The report stops here, as far as it went: before an error line.
  virtual void stop() = 0;

  // --list: the melodies of a record file, then end().
  virtual void list_begin(std::string_view file) = 0;
  virtual void listed(const Entry& entry) = 0;
  virtual void list_end() = 0;

  // --check, in this order, each where the report gets that far; a problem
  // may come between any two. check_end() is true when no problem came.
  virtual void check_begin(const Subject& subject) = 0;
  virtual void signature(bool signed_file) = 0;
  virtual void directory(const Directory& directory) = 0;
  virtual void bank_place(const BankPlace& place) = 0;
  virtual void bank_status(bank::Status status) = 0;
  virtual void bank_layout(const bank::Layout& layout) = 0;
  virtual void bank_records(const bank::Layout& layout) = 0;
  virtual void bank_order(const bank::Layout& layout) = 0;
  // Each entry that holds an earlier entry's name, and each such name with
  // all its holders.
  virtual void bank_names(const std::vector<bank::HeldTwice>& held_twice,
                          const bank::SharedNames& shared) = 0;
  virtual void bank_end() = 0;
  virtual void melody_count(std::int16_t count) = 0;
  virtual void melodies_begin() = 0;
  virtual void melody_begin(const Entry& entry) = 0;
  virtual void melody_mode(const rol::Song& song) = 0;
  virtual void melody_play(const Play& play) = 0;
  virtual void melody_ticks(const Play& play) = 0;
  virtual void melody_instruments(const rol::Song& song) = 0;
  virtual void melody_instrument(const InstrumentName& name, const bank::Match& match) = 0;
  virtual void melody_instruments_end(const rol::Song& song, bool all_found) = 0;
  virtual void melody_end() = 0;
  virtual void entries(std::int32_t whole, std::int16_t counted, bool damaged) = 0;
  virtual void tail(std::int64_t bytes) = 0;
  virtual void problem(const Problem& problem) = 0;
  // Findings in a row, as problem() takes them; `findings` stands until
  // check_end() returns.
  virtual void problems(const Findings& findings) = 0;
  // Whether a melody of the record file `record` needs a name the player
  // will not find, and what brings it in; not for a BNK file checked alone.
  virtual void lacking(bool lacking, std::string_view record, Remedy remedy) = 0;
  virtual bool check_end() = 0;

  // --instruments: the entries of the name list, then for a record file
  // the needed names the bank lacks.
  virtual void instruments_begin(std::string_view file, bool record) = 0;
  // A batch of consecutive entries, in order; their fields stand as they
  // are for the call alone.
  virtual void instruments(std::span<const Instrument> batch) = 0;
  virtual void instruments_entries_end() = 0;
  virtual void missing(const InstrumentName& name, const Melodies& users) = 0;
  virtual void instruments_end() = 0;
  // --instruments of a ROL song: the instruments its played voices name,
  // each once, in the order first named.
  virtual void song_instruments(std::string_view file,
                                const std::vector<InstrumentName>& names) = 0;
};

// The two writers, each printing on the console's stream: the lines for
// people (text_writer.cpp) and the JSON document (json_writer.cpp).
std::unique_ptr<Writer> text_writer();
std::unique_ptr<Writer> json_writer();

// The writer the run asks for: the JSON document with --json, the lines for
// people otherwise.
std::unique_ptr<Writer> make_writer();

}  // namespace zavorin::reports
