// A melody as the command line names it.
#pragma once

#include <cstdint>

#include "record/record_file.h"

namespace zavorin {

// Where a melody stands in its record file.
struct Found {
  std::int32_t number = 0;
  std::int64_t at = 0;   // where its entry begins
  std::int64_t end = 0;  // where it ends
};

// Finds the melody that `word` names in the record file, whose directory
// was read and whose counted entries are whole: a word of digits alone is
// its number, from 1, as the listing shows it; any other word must be the
// stored name of exactly one melody. Prints "has no melody WORD" or "has
// several melodies named WORD: N, M" when not.
bool find_melody(const File& record, const char* name, Directory directory, const char* word,
                 Found& found);

// The number a word of digits alone gives, from 0 to 32767; -1 for any
// other word, or a larger number.
std::int32_t number_of(const char* word);

}  // namespace zavorin
