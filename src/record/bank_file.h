// A bank as the operations meet it: a BNK file given on the command line,
// or the bank block of a record file, judged by the rule of the player.
#pragma once

#include <cstdint>

#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "system/system.h"

namespace zavorin {

// Opens the BNK file `bnk` to read and takes its size. Prints "file not
// found" or "read failed" and returns false where it cannot.
bool open_bank(const char* bnk, File& file, std::int64_t& size);

// Refuses a BNK file that the player cannot read (Layout::readable()),
// with one error line: "read failed", "file too short", "name list outside
// the file" or "record of entry N outside the file". True where the player
// can read it.
bool check_readable(const bank::Layout& layout, const char* bnk);

// Whether `file`, given to a word that takes either kind, is a BNK file:
// one that does not begin with the record file signature, and bears
// "ADLIB-" at bytes 2 to 7; any other is a record file. Prints "read
// failed", naming it as a record file, and returns false where its first
// bytes cannot be read.
bool tell_bank_file(const File& file, const char* name, bool& bank);

}  // namespace zavorin
