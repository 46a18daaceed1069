// The four operations on a record file. Each opens, locks and closes its own
// files, prints its own messages and returns whether it did its job: false
// after it printed an error line. No file changes when one refuses its input.
#pragma once

namespace zavorin {

enum class Created { yes, not_opened, write_failed };

// Creates `record`, or replaces the file of that name, as the 16-byte empty
// record file. Prints nothing when the file cannot be opened (the melody
// import that follows reports it); prints "write failed" and leaves the file
// as it was when the new content cannot be written.
Created new_record_file(const char* record);

// Refuses, with an error line, a new record file that would be the ROL file
// itself: creating it would destroy the song. True when refused.
bool record_is_rol(const char* record, const char* rol);

// Asks for a melody name and appends one melody entry, made from the ROL
// file, to the record file; the melody count rises only once the entry is
// complete and durable.
bool add_melody(const char* record, const char* rol);

// Prints the number and name of every whole melody entry in the record file.
bool list_melodies(const char* record);

// Puts the BNK file into the record file's bank block, keeping the melody
// count and every entry; the new file is assembled in the scratch file first.
bool adjust_bank(const char* bnk, const char* record);

}  // namespace zavorin
