// What a change of a record file that was cut off leaves beside it, and
// its repair: the old file moved aside is put back where the record file is
// missing. Only the runner's own, of the exact shapes, whose lock nobody
// holds, are ever removed or put back.
#pragma once

#include <string>

#include "system/system.h"

namespace zavorin {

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
