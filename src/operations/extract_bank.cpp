// --extract-bank: the bank block of a record file written out as a BNK
// file, byte for byte as it was spliced.
#include <string>

#include "console/console.h"
#include "files/copy.h"
#include "files/output_file.h"
#include "operations/operations.h"
#include "record/melody_choice.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {

// The bank block has no stored length here: it runs from kBankAt up to the directory, so the
// directory's offset serves as its end.
bool extract_bank(const char* record, const char* out) {
  File file;
  Directory directory;
  if (!open_to_read(record, file) || !read_directory(file, record, directory)) return false;
  // A directory that begins at kBankAt leaves a block of zero bytes, refused before an output is
  // named or opened.
  if (directory.offset == kBankAt) {
    report(Kind::rec, record, "holds no bank");
    return false;
  }
  std::string name = out != nullptr ? std::string(out) : std::string();
  if (out == nullptr && !name_after(stem_of(record), ".bnk", Kind::bnk, name)) return false;
  const bool written = write_output(name, Kind::bnk, true, [&](OutputFile& bnk) {
    // A failed seek counts as a failed read, so both are told against the record file.
    const Copy copied = seek_to(file, kBankAt)
                            ? copy_bytes(file, bnk.target(), kBankAt, directory.offset)
                            : Copy::read_failed;
    if (copied == Copy::read_failed) report(Kind::rec, record, "read failed");
    if (copied == Copy::write_failed) report(Kind::bnk, bnk.name, "write failed");
    return copied == Copy::done;
  });
  return written && close_after_reading(file, Kind::rec, record);
}

}  // namespace zavorin
