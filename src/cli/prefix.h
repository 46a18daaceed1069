// The prefix words: -q or --quiet, --json, -f or --force, -j N or --jobs
// N, and --format FORMAT. They may stand before the operation word, in any order, and
// among the words behind a long word, where "--" ends them. A word given
// twice means what it means once; of two numbers of jobs, or two formats,
// the last counts.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "audio/audio_format.h"

namespace zavorin {

constexpr int kMostJobs = 256;

struct Prefix {
  bool quiet = false;  // -q, --quiet
  bool json = false;   // --json
  bool force = false;  // -f, --force
  int jobs = 0;        // -j N, --jobs N: how many melodies a render of a whole
                       // collection may play at once, from 1 to kMostJobs; 0
                       // where not given, for as many as the processors
  std::optional<AudioFormat> format;  // --format FORMAT, --format=FORMAT: what --render
                                      // writes, whatever its OUT's extension says
  std::string force_word;  // -f or --force, as given last
  std::size_t words = 0;   // the words of the command line the prefix takes
};

// True for a long prefix word typed with one dash ("-quiet", "-json",
// "-jobs"): standing as the option word, it is a typo, which the letter
// search would take for another operation ("-json" holds an n).
bool is_prefix_word_with_one_dash(const std::string& word);

// The long prefix words, for the hint that names the word a typo meant.
const std::vector<std::string>& long_prefix_words();

// Reads the prefix words at the start of `words`, the command line behind
// the program's name. False, with `mistake` saying what is wrong, where -j
// lacks a number from 1 to kMostJobs or --format a format's name; what was read up to there stands in
// `prefix`.
bool read_prefix(const std::vector<std::string>& words, Prefix& prefix, std::string& mistake);

// Takes the prefix words out of `operands`, the words behind a long word,
// into `prefix`, which may hold those read before the word. A "--" ends
// them: it leaves too, and `plain_from` tells where the words behind it
// start in what is left (operands.size() where there is no "--"). False,
// with `mistake` saying what is wrong, as read_prefix.
bool take_options(std::vector<std::string>& operands, Prefix& prefix, std::size_t& plain_from,
                  std::string& mistake);

}  // namespace zavorin
