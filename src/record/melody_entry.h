// One melody entry: the ROL song it is made from, the name asked for it, and
// the bytes written for it.
#pragma once

#include <cstdint>

#include "files/copy.h"
#include "record/record_file.h"
#include "rol/song.h"

namespace zavorin {

// An open ROL song, the data length L of the entry made from it, and what
// its tracks hold.
struct Song {
  File file;
  std::int32_t length = 0;
  rol::Song parsed;
};

// Opens the ROL file and checks that an entry can be made from it. Prints
// "file not found", "file too short", "file too large", "read failed" or,
// for a file whose version words are not those of a ROL song, "is not a
// ROL song: version M.N, not 0.4" when not. Tracks that do not parse are
// taken, with a warning that says where they stop.
bool open_song(const char* rol, Song& song);

// Prints the prompt, naming the ROL file as typed, and reads the melody
// name from standard input. Prints "no melody name" when none comes.
bool ask_name(const char* rol, unsigned char (&name)[kNameSize]);

// Puts `name`, given on the command line for a melody of the record file,
// into the name field, after the rule of --rename (unfit_name()). Prints
// the refusal and returns false where the name is unfit: it is never cut.
bool take_name(const char* record, const char* name, unsigned char (&field)[kNameSize]);

// Prints the count line with the count before this addition, and makes it
// visible. False when the console cannot be written: the caller then
// changes nothing.
bool print_count(std::int16_t count);

// Writes the entry for `song` under `name` at offset `at` of the record
// file: L, the name field, then the parts of the song that carry music.
Copy write_entry(const File& record, std::int64_t at, const Song& song,
                 const unsigned char (&name)[kNameSize]);

// Writes a whole new record file into `file`: the empty layout, without a
// bank, with the count 1 and the entry for `song` under `name`.
Copy write_new_record(const File& file, const Song& song, const unsigned char (&name)[kNameSize]);

// Adds the entry for `song` under `name` behind the last counted entry of
// the record file `file`, open and locked, whose directory and entries
// were read into `directory`: over whatever an add that was cut off left
// there, made durable before the count takes it in, and the count durable
// before it returns. A crash at any moment leaves every counted melody
// readable and the count naming only whole entries. A failure (the song
// not read, or the record file not written) cuts the file back to its
// counted entries.
Copy append_entry(const File& file, const Directory& directory, const Song& song,
                  const unsigned char (&name)[kNameSize]);

}  // namespace zavorin
