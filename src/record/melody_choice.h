// Which melody of a record file a user means, and the file names a melody
// is written out under: the rules every operation that takes a MELODY
// argument or writes a song out follows.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "record/record_file.h"

namespace zavorin {

// A melody of a record file, where its entry stands.
struct Melody {
  std::int32_t number = 0;     // from 1, as -l shows it
  std::int64_t at = 0;         // where its entry's head begins
  std::int32_t length = 0;     // its data length L
  unsigned char name[kNameSize] = {};

  // The stored name, up to its NUL.
  std::string_view stored_name() const;
};

// The melody an entry head is.
Melody melody_of(const EntryHead& entry);

// The number a word made only of digits gives, as a MELODY or a position:
// kept below 32768, past any count, however many digits it has; -1 for any
// other word.
std::int32_t number_of(std::string_view word);

// Finds the melody `word` names in the record file whose directory was
// read: a word made only of digits is its number, from 1; any other word a
// stored name, which must match exactly one melody's, byte for byte.
// Prints "has no melody WORD", "has no melody named WORD", "has several
// melodies named WORD: 2 5", "file damaged" or "read failed", and returns
// false, where it finds none.
bool choose_melody(const File& record, const char* record_name, Directory& directory,
                   std::string_view word, Melody& melody);

// Opens the record file to read, reads its directory and finds the melody
// `word` names, as choose_melody() does; false after the error line.
bool open_melody(const char* record_name, std::string_view word, File& record,
                 Directory& directory, Melody& melody);

// True when `name` is a portable file name: ASCII letters, digits, '.',
// '_' and '-' only, neither starting with '.' or '-' nor a name that
// Windows keeps for a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to
// LPT9, in any case, before any extension).
bool is_portable_file_name(std::string_view name);

// The file `melody` is written to where the command line names none: its
// stored name followed by `extension`, in the working folder. Prints "is
// not a portable file name: name the output file" (naming a file of `kind`)
// and returns false where that is not a portable file name.
bool name_after(const Melody& melody, std::string_view extension, Kind kind, std::string& name);

// The same for a file named after `stem`, such as a record file's name.
bool name_after(std::string_view stem, std::string_view extension, Kind kind, std::string& name);

// A file's own name, less its folder and its last extension: the stem a
// record file's name gives.
std::string stem_of(const char* path);

// `name` with each byte outside the portable set turned into '_'.
std::string portable_bytes(std::string_view name);

}  // namespace zavorin
