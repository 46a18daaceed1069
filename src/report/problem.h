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
  kind,                  // a file of another kind where a record file or a bank goes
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

// The topic as the JSON document names it: "bank_names".
std::string_view topic_name(Topic topic);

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

// A problem changes what a player plays or finds, or is damage, or what a
// change would refuse; a note is a fact worth knowing that changes nothing.
enum class Severity { problem, note };

struct Problem {
  Problem() = default;
  Problem(Topic topic_, std::vector<std::int64_t> entries_, Melodies melodies_, std::string text_)
      : topic(topic_),
        entries(std::move(entries_)),
        melodies(melodies_),
        text(std::move(text_)) {}

  Topic topic = Topic::signature;
  std::vector<std::int64_t> entries;  // the bank entries it names, from 1
  Melodies melodies;                  // the melodies it names
  std::string text;                   // its line, less any mark
  Severity severity = Severity::problem;
  // Findings of one kind in a row are told to people as one line: `head`,
  // how many they are, `tail`, where `entries` is set " (E entries)" for
  // the entries they name in all, then the first few by `example`. A
  // finding that is not grouped, or alone in its run, is told by its text.
  // Names stand in the words as they are: nothing in them is replaced.
  bool grouped = false;
  std::string head;
  std::string tail;
  bool entries_told = false;
  std::string example;

  // Puts the finding in the group of `head` and `tail`, as `example`.
  void group(std::string head_, std::string tail_, std::string example_, bool entries_ = false) {
    grouped = true;
    head = std::move(head_);
    tail = std::move(tail_);
    example = std::move(example_);
    entries_told = entries_;
  }
};

// The first few a grouped line lists; the rest it counts.
inline constexpr std::size_t kShownExamples = 5;

// "20-25", "3,5,7-9": numbers in order, runs of consecutive ones as ranges,
// at most `most` pieces, then " and N more".
std::string ranges_text(const std::vector<std::int64_t>& numbers, std::size_t most = kShownExamples);

// Gathers findings that come one after another into the lines people read:
// a finding of a group waits for the next, and each line is handed to
// `print` once its run is over. Keeps no more than one line's worth.
class Grouping {
 public:
  // Takes the next finding; prints the run before it where it ends one.
  template <typename Print>
  void add(const Problem& problem, Print&& print) {
    if (!joins(problem)) flush(print);
    if (!problem.grouped) {
      print(problem.severity, problem.text);
      return;
    }
    take(problem);
  }
  // Prints the run still waiting, if any.
  template <typename Print>
  void flush(Print&& print) {
    if (count_ == 0) return;
    print(severity_, line());
    count_ = 0;
  }

 private:
  bool joins(const Problem& problem) const;
  void take(const Problem& problem);
  std::string line() const;

  std::size_t count_ = 0;
  std::int64_t entries_ = 0;
  Severity severity_ = Severity::problem;
  Topic topic_ = Topic::signature;
  bool entries_told_ = false;
  std::string head_;
  std::string tail_;
  std::string first_text_;
  std::vector<std::string> examples_;
};

// The findings a change of the bank tells on standard error, each on a line
// "zavorin: TEXT" as it is found, findings of one kind in a row on one line
// (Grouping), and the line that says how to bring in what the melodies
// lack, which always comes last. Nothing is kept but a line's worth: a bank
// may give a finding for each of its 65535 entries.
class Warnings {
 public:
  Warnings() = default;
  Warnings(const Warnings&) = delete;
  Warnings& operator=(const Warnings&) = delete;

  ~Warnings() { flush(); }

  void add(const Problem& problem);
  // The closing line, printed by finish() after the findings.
  void close_with(std::string line) { closing_ = std::move(line); }
  // Prints the findings still waiting in a group, and leaves the closing
  // line, where one was given, to be said last of the run (warn_last()).
  void finish();
  // Prints the findings still waiting in a group.
  void flush();

 private:
  Grouping grouping_;
  std::string closing_;
};

}  // namespace zavorin::reports
