/*
 * Command-line words are turned into settings by one shared reader, which looks at a single
 * position and tells how many words it used. One caller runs it from the front and stops at the
 * first word it does not know; the other runs it over operands, picks the options out and keeps
 * the rest in order. Both detect failure by `mistake` being non-empty, so it must be empty when
 * they are called.
 */
#include "cli/prefix.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "record/melody_choice.h"

namespace zavorin {
namespace {

// Strictly longer, so a bare "--format=" or "--jobs=" does not match and read_word returns 0 for
// it.
bool starts_with(const std::string& word, const std::string& start) {
  return word.size() > start.size() && word.compare(0, start.size(), start) == 0;
}

// True for empty text; the "-j" test relies on starts_with to ensure at least one character
// follows.
bool all_digits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Reads the prefix word at words[at] into `prefix`: how many words it
// takes, 0 where words[at] is none, 2 for "-j N". Where its number of jobs
// is wrong, `mistake` says so.
std::size_t read_word(const std::vector<std::string>& words, std::size_t at, Prefix& prefix,
                      std::string& mistake) {
  const std::string& word = words[at];
  if (word == "-q" || word == "--quiet") {
    prefix.quiet = true;
    return 1;
  }
  if (word == "--json") {
    prefix.json = true;
    return 1;
  }
  if (word == "-f" || word == "--force") {
    prefix.force = true;
    prefix.force_word = word;
    return 1;
  }
  // --format flac, and --format=flac.
  if (word == "--format" || starts_with(word, "--format=")) {
    std::size_t taken = 1;
    std::string name;
    if (word != "--format") {
      name = word.substr(std::string("--format=").size());
    } else if (at + 1 < words.size()) {
      name = words[at + 1];
      taken = 2;
    }
    // A trailing "--format" arrives here with an empty name, which the message then leaves out.
    prefix.format = format_named(name);
    if (!prefix.format.has_value()) {
      mistake = "--format takes wav, flac, opus, ogg or mp3" +
                (name.empty() ? std::string() : ", not " + name);
    }
    return taken;
  }
  // -j4 and --jobs=4 as make takes them; "-json" is no number of jobs.
  const bool jobs_joined = (starts_with(word, "-j") && all_digits(word.substr(2))) ||
                           starts_with(word, "--jobs=");
  if (word != "-j" && word != "--jobs" && !jobs_joined) return 0;
  std::size_t taken = 1;
  std::string number;
  if (jobs_joined) {
    // The second character tells the forms apart: "-j4" drops 2 characters, "--jobs=4" drops 7,
    // and both leave "4".
    number = word.substr(word[1] == 'j' ? 2 : std::string("--jobs=").size());
  } else if (at + 1 < words.size()) {
    number = words[at + 1];
    taken = 2;
  }
  const std::int32_t jobs = number_of(number);
  if (jobs < 1 || jobs > kMostJobs) {
    mistake = word + " takes a number of jobs from 1 to " + std::to_string(kMostJobs) +
              (number.empty() ? std::string() : ", not " + number);
    return taken;
  }
  prefix.jobs = jobs;
  return taken;
}

}  // namespace

bool is_prefix_word_with_one_dash(const std::string& word) {
  return word == "-quiet" || word == "-json" || word == "-jobs";
}

const std::vector<std::string>& long_prefix_words() {
  static const std::vector<std::string> words{"--quiet", "--json", "--force", "--jobs", "--format"};
  return words;
}

// Starts from a fresh Prefix, and `prefix.words` serves as the cursor: for "-j 4 x" it ends at 2,
// the index of "x". On a mistake it already counts the faulty words.
bool read_prefix(const std::vector<std::string>& words, Prefix& prefix, std::string& mistake) {
  prefix = Prefix();
  while (prefix.words < words.size()) {
    const std::size_t taken = read_word(words, prefix.words, prefix, mistake);
    if (taken == 0) break;
    prefix.words += taken;
    if (!mistake.empty()) return false;
  }
  return true;
}

// Adds to `prefix` without resetting it, so a later option overrides an earlier one. `plain_from`
// indexes the filtered list: "a -q -- -q" leaves "a -q" with `plain_from` 1. On failure `operands`
// is unchanged.
bool take_options(std::vector<std::string>& operands, Prefix& prefix, std::size_t& plain_from,
                  std::string& mistake) {
  std::vector<std::string> left;
  plain_from = std::string::npos;
  for (std::size_t at = 0; at < operands.size();) {
    // Only the first "--" is dropped; a later one is kept as an operand.
    if (plain_from == std::string::npos && operands[at] == "--") {
      plain_from = left.size();
      ++at;
      continue;
    }
    const std::size_t taken =
        plain_from == std::string::npos ? read_word(operands, at, prefix, mistake) : 0;
    if (!mistake.empty()) return false;
    if (taken == 0) left.push_back(operands[at++]);
    at += taken;
  }
  // Without "--", this is the end of the list, so no operand counts as plain.
  if (plain_from == std::string::npos) plain_from = left.size();
  operands = std::move(left);
  return true;
}

}  // namespace zavorin
