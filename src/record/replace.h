// Changing a record file: finding the file a name leads to, repairing what
// a run that was cut off left beside it, and the one path that puts a new
// record file in the place of the old one.
#pragma once

#include <functional>
#include <string>

#include "console/console.h"
#include "files/copy.h"

namespace zavorin {

// The record file a change works on: the name as typed, for the lines; the
// file it leads to through links; and that file, open and locked
// exclusively, or empty where none exists yet.
struct Target {
  const char* record = nullptr;
  std::string path;
  File file;
};

// Follows the links of `record` by the rule of a hardened kernel and
// repairs what a cut-off change left beside the file it leads to. Prints
// "cannot be written" (with the reason) for a link the rule refuses.
bool find_target(const char* record, Target& target);

// Opens and exclusively locks the file `target.path`, making sure that the
// name still leads to it. Prints why (report_not_opened()) when it does
// not open.
bool lock_target(Target& target);

// Whether the record file has one name only: replacing a file that has
// other names would leave them holding the old content, so the record file
// is not split silently. Prints "has other links" when not.
bool check_one_name(const Target& target);

// What the new record file holds: written into `to` by the caller, who
// prints the line for a failed read; a failed write is the replace's.
using Content = std::function<Copy(const File& to)>;

// Runs once the new record file stands under its name, before anyone may
// read it: false, with the line printed, when what it does failed.
using After = std::function<bool(const File& made)>;

// Replaces the record file `target.file` (or creates the one `target.path`
// names) whole with `content`: written beside it, readable by nobody the
// old file kept out, with its owner and mode, made durable, renamed over it
// and the folder made durable; where none stood, it takes the name only
// while it is free. Everything it needs is taken first, so that
// a failure before the rename leaves the old file as it was (false, exit 1)
// and a failure after it is told as such (report_after_change); a close
// that fails then is a warning (close_after_change). `target.file` stays
// open, for the caller to close once it has read what it needs. A record
// file with other names is refused. A stop while the new file is written
// removes it; from the rename on, a stop waits for the end.
bool replace_record(Target& target, const Content& content, const After& after = nullptr);

}  // namespace zavorin
