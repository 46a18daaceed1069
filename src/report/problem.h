// What a report finds, as a value: what it is about, the bank entries or the
// melodies it names, and its text, the same for people and for the JSON
// document. --check reports them; the changes of a record file's bank (-b,
// -a, -n, --fill-bank) tell theirs as warnings.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zavorin::reports {

// What a finding is about.
enum class Topic {
  signature,             // the record file's signature
  directory,             // the directory offset
  bank_header,           // the bank's header: its size, its signature
  bank_layout,           // the name list or a record outside the bank
  bank_order,            // the names out of the player's order
  bank_names,            // a name held by more than one entry
  bank_none,             // a record file without a bank
  melody_count,          // the melody count
  melody_size,           // a melody too short for a song
  melody_tracks,         // a melody's tracks that do not parse
  melody_tempo,          // a tempo the player cannot play at
  melody_length,         // a melody too long to play, or that never ends
  melody_instruments,    // a melody naming more instruments than are looked up
  instrument_missing,    // a needed instrument the bank lacks
  instrument_lost,       // one the bank holds where the player's search misses it
  instrument_taken,      // one --fill-bank took from a BNK file
  instrument_reordered,  // one --fill-bank put back in reach by the order
  entries,               // the counted entries
  tail,                  // bytes behind the last counted entry
};

// The melodies a line names, at most this many numbers, then "and N more".
inline constexpr std::size_t kShownMelodies = 10;

// The melodies a finding names: the first few, in order, and how many in
// all.
struct Melodies {
  std::array<std::int16_t, kShownMelodies> first{};
  std::uint8_t shown = 0;  // of `first`
  std::int32_t count = 0;  // of all

  // Counts one more melody, `number`, shown where there is room.
  void add(std::int32_t number) {
    if (shown < kShownMelodies) first[shown++] = static_cast<std::int16_t>(number);
    ++count;
  }
};

// "melodies 1,4", or "melody 3"; "melodies 1,2,...,10 and 5 more".
std::string melodies_text(const Melodies& melodies);

// What the player does with a name whose search, in a bank out of order,
// settles on another instrument's entry: "instrument b: the player takes
// the record of entry 1 (d), since the bank's order misleads its search",
// `entry` from 1, both names as the caller shows them.
std::string taken_text(std::string_view name, std::int64_t entry, std::string_view taken);

struct Problem {
  Topic topic = Topic::signature;
  std::vector<std::int64_t> entries;  // the bank entries it names, from 1
  Melodies melodies;                  // the melodies it names
  std::string text;                   // its line, less any mark
};

// The findings a change of the bank tells on standard error, each on a line
// "zavorin: TEXT" as it is found, and the line that says how to bring in
// what the melodies lack, which always comes last. Nothing is kept but the
// closing line: a bank may give a finding for each of its 65535 entries.
class Warnings {
 public:
  Warnings() = default;
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  void add(const Problem& problem);
  // The closing line, printed by finish() after the findings.
  void close_with(std::string line) { closing_ = std::move(line); }
  // Prints the closing line, where one was given.
  void finish();

 private:
  std::string closing_;
};

}  // namespace zavorin::reports
