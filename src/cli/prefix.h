// The prefix words, which may stand before the operation word, once each
// and in any order: -q or --quiet, --json, -f or --force, and -j N or
// --jobs N.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zavorin {

constexpr int kMostJobs = 256;

struct Prefix {
  bool quiet = false;  // -q, --quiet
  bool json = false;   // --json
  bool force = false;  // -f, --force
  int jobs = 0;        // -j N, --jobs N: how many melodies a render of a whole
                       // collection may play at once, from 1 to kMostJobs; 0
                       // where not given, for as many as the processors
  std::size_t words = 0;  // the words of the command line the prefix takes
};

// True for a long prefix word typed with one dash ("-quiet", "-json",
// "-jobs"): standing as the option word, it is a typo, which the letter
// search would take for another operation ("-json" holds an n).
bool is_prefix_word_with_one_dash(const std::string& word);

// Reads the prefix words at the start of `words`, the command line behind
// the program's name. False, with `mistake` saying what is wrong, where a
// prefix word comes twice or -j lacks a number from 1 to kMostJobs; what
// was read up to there stands in `prefix`.
bool read_prefix(const std::vector<std::string>& words, Prefix& prefix, std::string& mistake);

}  // namespace zavorin
