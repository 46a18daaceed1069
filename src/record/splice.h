// The bank splice of -b: the new record file with another bank block, and
// the copy of it that the scratch file keeps (kScratchName, in the working
// folder).
#pragma once

#include <cstdint>

#include "files/copy.h"
#include "record/record_file.h"
#include "record/replace.h"
#include "system/system.h"

namespace zavorin {

// The scratch file, open and locked, and its folder.
struct Scratch {
  File file;
  File folder;           // for the sync that makes a new scratch file durable
  bool created = false;  // made by this run
};

// Locks the record file `target` names, reads its directory and checks its
// entries, then takes the scratch file. The scratch file has a fixed name
// in the working folder, which may be shared: it is opened without
// following a link, made where it is missing, and this same descriptor is
// judged, locked and later written. It must be the runner's own plain file
// with no other name, and neither the bank nor the record file, which must
// have no other name either. Its lock is only tried while the record
// file's is held: where another run holds it, the record file is let go,
// the run waits for the scratch file alone, and starts again. A scratch
// file this run made and then refused is removed. Prints the error line
// and returns false where it cannot.
bool lock_for_splice(Target& target, const File& bank, const char* bnk, Directory& directory,
                     Scratch& scratch);

// Removes the scratch file where this run made it: for a change that did
// not happen.
void drop_scratch(Scratch& scratch);

// Writes the new record file into `to`: the old signature, the new
// directory offset, the bank, then the old count and the counted entries
// from D on. Reports a failed read; a failed write is the caller's to name.
Copy assemble_splice(const File& record, const char* record_name, const Directory& directory,
                     const File& bank, const char* bank_name, std::int64_t bank_size,
                     const File& to);

// Leaves a copy of the new record file `from` in the scratch file, written
// over its old content and cut to length, then durable with its folder.
// The copy never lets anyone read what the record file keeps from them: a
// scratch file made by this run takes the record file's permission bits,
// and one that was there loses those the record file lacks.
bool leave_copy(const File& from, const Scratch& scratch);

}  // namespace zavorin
