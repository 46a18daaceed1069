// The temporary files a run leaves beside a file it writes while it writes
// it (see system/leftover_names.h): made and locked by the run, and judged
// by the next run that writes the same file. Only the runner's own, of the
// exact shapes, whose lock nobody holds, are ever removed.
#pragma once

#include <string>
#include <vector>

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

// A leftover is stale once nobody holds its lock: every run holds the lock
// of its own temporary file for as long as it lives. Only the runner's own
// files are judged; another user's are left alone. Opened without
// following a link, it is judged (the lock taken, in `file`) and removed by
// the descriptor and the name that still leads to it.
bool open_stale(const std::string& name, File& file);

// The leftovers beside `path`. A name whose last part is a folder's ("sub/",
// ".", "..") names no file that the tool writes, and has none: what lies in
// that folder is someone else's.
std::vector<Leftover> leftovers_here(const std::string& path);

// Removes the stale temporary files of `path`: the runner's own, whose
// lock is free. Moved-aside files are left as they are.
void remove_stale_temporaries(const std::string& path);

}  // namespace zavorin
