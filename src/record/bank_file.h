// A bank as the operations meet it: a BNK file given on the command line,
// or the bank block of a record file, judged by the rule of the player.
#pragma once

#include <cstdint>

#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "system/system.h"

namespace zavorin {

// Opens the BNK file `bnk` to read and takes its size. Prints why it did
// not open (report_not_opened()), that it is a ROL song or a record file
// (refuse_wrong_kind()), or "read failed", and returns false where it
// cannot.
bool open_bank(const char* bnk, File& file, std::int64_t& size);

// Refuses a BNK file that the player cannot read (Layout::readable()),
// with one error line: "read failed", "file too short", "name list outside
// the file" or "record of entry N outside the file". True where the player
// can read it.
bool check_readable(const bank::Layout& layout, const char* bnk);

}  // namespace zavorin
