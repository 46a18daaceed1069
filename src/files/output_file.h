// Where a song that is taken out of a record file goes: a new file, written
// whole beside its final name and then named, never over a file that
// exists, or standard output.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "system/system.h"

namespace zavorin {

// The name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

struct OutputFile {
  std::string name;       // as given
  Kind kind = Kind::rol;  // what its error lines call it
  File file;              // the new file, until it is named
  std::string temporary;  // its name meanwhile, where it has one
  bool straight = false;  // `file` is the null device or a FIFO, written as it is
  bool replacing = false; // a forced run: renamed over a file that stands under the name
  std::string_view or_else = ", or another OUT";  // the other way on, told where it exists

  bool to_standard_output() const { return name == kStandardOutput; }
  const File& target() const { return to_standard_output() ? standard_output() : file; }
};

// What a name that stands where an output is to go is called in the line
// that refuses it: "file exists", with the way on for the one that -f
// replaces, "; give -f to replace it" and then `or` (", or another OUT").
std::string exists_line(Name name, std::string_view or_else = ", or another OUT");

// Tells that the run reads `file`, so that no output of the run takes its
// place, with -f or without: judge_output_name() refuses a name that holds
// it as "is a file this run reads".
void note_read_by_run(const File& file);

// Judges `name`, no special file (see open_output()), as the place of a new
// output file: it must be a name the system allows ("is not a name this
// system allows") and must not exist, a link that leads nowhere among them
// ("file exists", by exists_line()), nor hold a file the run reads. A forced run (-f) may replace a regular
// file or a link there, not followed, by the rule of may_replace() ("cannot
// be written" where it may not); never a folder. Prints the error line, of
// `kind`, and returns false when it cannot be written.
bool judge_output_name(const std::string& name, Kind kind,
                       std::string_view or_else = ", or another OUT");

// Makes ready to write `name`: "-" is standard output, refused as "not
// written to a terminal" on one. The null device and a FIFO are written to
// straight, with no temporary name, the FIFO once it has a reader (a wait
// of a second is told); "cannot be written" where the runner may not open
// them. Another device, a terminal among them, is refused as "is a
// device", and a socket as "is a socket". Any other name is judged by
// judge_output_name(). The stale temporary files of `name` are removed
// first, and a new file is made for it in its folder ("cannot be written"
// where the runner may not make one there, "write failed" where it cannot
// be made otherwise), locked while the run lives: in a forced run always
// under a temporary name, to be renamed over what stands there. Prints the
// error line, of `kind`, and returns false when it cannot. `or_else` is
// the other way on that a "file exists" line tells, now or when the file is
// named.
bool open_output(const std::string& name, Kind kind, OutputFile& out,
                 std::string_view or_else = ", or another OUT");

// Makes the written file durable and gives it its name, with the folder
// made durable too when `sync_folder`; "file exists" where the name
// appeared meanwhile, "write failed" otherwise. In a forced run the file is
// renamed over a regular file or a link that stands there then, judged
// again by judge_output_name(): a kill at any instant leaves the old file
// or the new one. Standard output needs
// nothing, and the null device and a FIFO only their close. Prints the
// error line and returns false when it cannot.
bool close_output(OutputFile& out, bool sync_folder);

// Gives up a file that will not be written whole: nothing of it is left.
void drop_output(OutputFile& out);

// Writes the new file `name` (or standard output) whole or not at all (the
// null device and a FIFO as far as it goes):
// opens it as open_output() does, lets `write` fill it, then names it as
// close_output() does. A stop while it is written removes its temporary
// name, where it has one; one while it is named waits for the end. Where `write` returns false (after its own error
// line), nothing of the file is left. True once the file has its name.
bool write_output(const std::string& name, Kind kind, bool sync_folder,
                  const std::function<bool(OutputFile& out)>& write);

}  // namespace zavorin
