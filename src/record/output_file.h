// Where a song that is taken out of a record file goes: a new file, written
// whole beside its final name and then named, never over a file that
// exists, or standard output.
#pragma once

#include <string>

#include "system/system.h"

namespace zavorin {

// The name that stands for standard output.
inline constexpr const char* kStandardOutput = "-";

struct OutputFile {
  std::string name;       // as given
  File file;              // the new file, until it is named
  std::string temporary;  // its name meanwhile, where it has one

  bool to_standard_output() const { return name == kStandardOutput; }
  const File& target() const { return to_standard_output() ? standard_output() : file; }
};

// Makes ready to write `name`: "-" is standard output, refused as "not
// written to a terminal" on one; any other name must not exist ("file
// exists"), and a new file is made for it in its folder ("write failed"
// where it cannot be). Prints the ROL error line and returns false when it
// cannot.
bool open_output(const std::string& name, OutputFile& out);

// Makes the written file durable and gives it its name, with the folder
// made durable too when `sync_folder`; "file exists" where the name
// appeared meanwhile, "write failed" otherwise. Standard output needs
// nothing. Prints the ROL error line and returns false when it cannot.
bool close_output(OutputFile& out, bool sync_folder);

// Gives up a file that will not be written whole: nothing of it is left.
void drop_output(OutputFile& out);

}  // namespace zavorin
