// The files a run leaves beside a file it writes while it writes it (see
// system/leftover_names.h): made and locked by the run, and judged by the
// next run that writes the same file. Only the runner's own, of the exact
// shapes, whose lock nobody holds, are ever removed or put back.
#pragma once

#include <string>

#include "system/system.h"

namespace zavorin {

// Makes a new temporary file beside `path` and takes its lock, which tells
// every other run that it lives, and names it for removal on a stop. A
// file whose lock cannot be taken is removed at once. Fails with an empty
// File and an empty `temporary`.
File create_locked(const std::string& path, std::string& temporary);

// Removes `temporary` (where it is not empty) and gives up its removal on a
// stop; the file stays open where `file` holds it.
void drop_temporary(std::string& temporary);

// Removes the stale temporary files of `path`: the runner's own, whose
// lock is free. Moved-aside files are left as they are.
void remove_stale_temporaries(const std::string& path);

// Where `path` is missing and this build's replace can move an old file
// aside, the moved-aside file that the next change puts back: the
// runner's, a regular file with one name, its lock free (taken, in `file`),
// beginning with the record file signature. Empty where there is none.
std::string cut_off_old_file(const std::string& path, File& file);

// What a cut-off change left beside the record file `path`: a cut-off old
// file is put back where the record file is missing, and said so (a run
// that then fails exits 3, not 1); stale temporary files are removed.
void repair(const std::string& path);

}  // namespace zavorin
