#include "cli/prefix.h"

#include <algorithm>
#include <cstdint>

#include "record/melody_choice.h"

namespace zavorin {
namespace {

bool starts_with(const std::string& word, const std::string& start) {
  return word.size() > start.size() && word.compare(0, start.size(), start) == 0;
}

bool all_digits(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

bool is_prefix_word_with_one_dash(const std::string& word) {
  return word == "-quiet" || word == "-json" || word == "-jobs";
}

bool read_prefix(const std::vector<std::string>& words, Prefix& prefix, std::string& mistake) {
  prefix = Prefix();
  bool jobs_given = false;
  std::size_t& at = prefix.words;
  while (at < words.size()) {
    const std::string& word = words[at];
    // -j4 and --jobs=4 as make takes them; "-json" is no number of jobs.
    const bool jobs_joined = (starts_with(word, "-j") && all_digits(word.substr(2))) ||
                             starts_with(word, "--jobs=");
    bool* given = nullptr;
    if (word == "-q" || word == "--quiet") {
      given = &prefix.quiet;
    } else if (word == "--json") {
      given = &prefix.json;
    } else if (word == "-f" || word == "--force") {
      given = &prefix.force;
    } else if (word == "-j" || word == "--jobs" || jobs_joined) {
      given = &jobs_given;
    } else {
      break;
    }
    if (*given) {
      mistake = word + ": each prefix word comes once";
      return false;
    }
    *given = true;
    ++at;
    if (given != &jobs_given) continue;
    std::string number;
    if (jobs_joined) {
      number = word.substr(word[1] == 'j' ? 2 : std::string("--jobs=").size());
    } else if (at < words.size()) {
      number = words[at++];
    }
    const std::int32_t jobs = number_of(number);
    if (jobs < 1 || jobs > kMostJobs) {
      mistake = word + " takes a number of jobs from 1 to " + std::to_string(kMostJobs) +
                (number.empty() ? std::string() : ", not " + number);
      return false;
    }
    prefix.jobs = jobs;
  }
  return true;
}

}  // namespace zavorin
