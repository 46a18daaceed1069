/*
 * Turns findings into text: fixed topic names for the JSON document, and the sentences and number
 * lists that people read. Grouping folds a run of like findings into one line: add() in the header
 * asks joins(), flushes the old run when the answer is no, then lets take() start or extend a run
 * that line() words later. Warnings feeds its findings through one Grouping to standard error, so
 * a run stays unprinted until a differing finding or a flush ends it.
 */
#include "report/problem.h"

#include "console/console.h"

namespace zavorin::reports {

std::string_view topic_name(Topic topic) {
  switch (topic) {
    case Topic::kind: return "kind";
    case Topic::signature: return "signature";
    case Topic::directory: return "directory";
    case Topic::bank_header: return "bank_header";
    case Topic::bank_layout: return "bank_layout";
    case Topic::bank_order: return "bank_order";
    case Topic::bank_names: return "bank_names";
    case Topic::bank_none: return "bank_none";
    case Topic::melody_count: return "melody_count";
    case Topic::melody_size: return "melody_size";
    case Topic::melody_tracks: return "melody_tracks";
    case Topic::melody_tempo: return "melody_tempo";
    case Topic::melody_length: return "melody_length";
    case Topic::melody_instruments: return "melody_instruments";
    case Topic::instrument_missing: return "instrument_missing";
    case Topic::instrument_lost: return "instrument_lost";
    case Topic::instrument_taken: return "instrument_taken";
    case Topic::instrument_reordered: return "instrument_reordered";
    case Topic::entries: return "entries";
    case Topic::tail: return "tail";
  }
  // Reached only by a value outside the enumerators; with no default case above, compilers can
  // warn when a new Topic lacks a name.
  return "unknown";
}

std::string melodies_text(const Melodies& melodies) {
  std::string text = melodies.count == 1 ? "melody " : "melodies ";
  for (std::size_t i = 0; i < melodies.shown; ++i) {
    if (i > 0) text += ",";
    text += std::to_string(melodies.first[i]);
  }
  const std::int64_t more = melodies.count - melodies.shown;
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

std::string taken_text(std::string_view name, std::int64_t entry, std::string_view taken) {
  return "instrument " + std::string(name) + ": the player takes the record of entry " +
         std::to_string(entry) + " (" + std::string(taken) +
         "), since the bank's order misleads its search";
}


// Expects ascending numbers: a run grows only while each number is one above the last, so a
// repeated number starts a new piece. Empty input gives empty text.
std::string ranges_text(const std::vector<std::int64_t>& numbers, std::size_t most) {
  std::string text;
  std::size_t pieces = 0;
  std::size_t left = 0;  // numbers behind the pieces shown
  for (std::size_t at = 0; at < numbers.size();) {
    std::size_t end = at + 1;
    while (end < numbers.size() && numbers[end] == numbers[end - 1] + 1) ++end;
    if (pieces == most) {
      // Counts numbers, not pieces: 3,5,7,8,9 with `most` 2 gives "3,5 and 3 more".
      left += end - at;
    } else {
      if (pieces > 0) text += ",";
      text += std::to_string(numbers[at]);
      if (end - at > 1) {
        text += '-';
        text += std::to_string(numbers[end - 1]);
      }
      ++pieces;
    }
    at = end;
  }
  if (left > 0) text += " and " + std::to_string(left) + " more";
  return text;
}

// The wording must match as well as the topic, because line() prints one head and one tail for the
// whole run.
bool Grouping::joins(const Problem& problem) const {
  return count_ > 0 && problem.grouped && problem.topic == topic_ &&
         problem.severity == severity_ && problem.entries_told == entries_told_ &&
         problem.head == head_ && problem.tail == tail_;
}

void Grouping::take(const Problem& problem) {
  // flush() resets only the count, so the first finding of a run must overwrite everything left
  // from the run before.
  if (count_ == 0) {
    severity_ = problem.severity;
    topic_ = problem.topic;
    entries_told_ = problem.entries_told;
    head_ = problem.head;
    tail_ = problem.tail;
    first_text_ = problem.text;
    entries_ = 0;
    examples_.clear();
  }
  ++count_;
  entries_ += static_cast<std::int64_t>(problem.entries.size());
  // Later examples are dropped but still counted, which bounds the memory of a long run; with 7
  // findings, line() lists 5 and adds "and 2 more".
  if (examples_.size() < kShownExamples) examples_.push_back(problem.example);
}

std::string Grouping::line() const {
  if (count_ == 1) return first_text_;
  std::string text = head_ + std::to_string(count_) + tail_;
  if (entries_told_) text += " (" + std::to_string(entries_) + " entries)";
  text += ": ";
  for (std::size_t i = 0; i < examples_.size(); ++i) {
    if (i > 0) text += ", ";
    text += examples_[i];
  }
  if (count_ > examples_.size()) text += " and " + std::to_string(count_ - examples_.size()) + " more";
  return text;
}

namespace {

void warning(Severity severity, const std::string& text) {
  warn(severity == Severity::note ? "note: " + text : text);
}

}  // namespace

void Warnings::add(const Problem& problem) { grouping_.add(problem, warning); }

void Warnings::flush() { grouping_.flush(warning); }

void Warnings::finish() {
  flush();
  if (!closing_.empty()) warn_last(closing_);
  // Emptied so that a second finish() does not give the closing line again.
  closing_.clear();
}

}  // namespace zavorin::reports
