// Where bytes move between files: `copy_bytes`, on top of the system's
// file helpers.
#pragma once

#include <cstdint>

#include "system/system.h"

namespace zavorin {

// Opens `path` and locks it, waiting (and saying so on standard error after
// a second), and makes sure that the name still
// leads to the file it locked: a run that waited while another replaced the
// file opens the new one and waits again. `reopened` tells whether the file
// held on entry (if any) was given up for another. False, with an empty
// File, when the name does not open.
bool open_locked(const char* path, Access access, bool exclusive, File& file, bool& reopened);

enum class Copy { done, read_failed, write_failed };

// Whether the source stays in memory once copied: a record file that the
// copy replaces need not.
enum class Cache { keep, drop };

// Copies bytes from the current position of `from` to the current position
// of `to`, one byte for each step of a counter that starts at `start` and
// rises while it is below `limit`: limit - start bytes, none when the limit
// is at or below the start. Both positions advance by the bytes copied. The
// callers compute every limit; a source that ends before it is read_failed.
Copy copy_bytes(const File& from, const File& to, std::int64_t start, std::int64_t limit,
                Cache cache = Cache::keep);

}  // namespace zavorin
