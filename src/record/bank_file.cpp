/*
 * Opens a BNK file for its caller and turns a layout the player cannot read into one error line.
 * Both functions report the failure themselves before returning false.
 */
#include "record/bank_file.h"

#include <string>

#include "files/copy.h"
#include "files/output_file.h"
#include "record/file_kind.h"
#include "record/record_file.h"

namespace zavorin {

bool open_bank(const char* bnk, File& file, std::int64_t& size) {
  file = open_regular(bnk, Access::read);
  if (!file) {
    report_not_opened(Kind::bnk, bnk, Access::read);
    return false;
  }
  if (!refuse_wrong_kind(file, Kind::bnk, bnk)) return false;
  note_read_by_run(file);
  size = file_size(file);
  // An empty file passes with size 0; only a negative size is a failed read.
  if (size >= 0) return true;
  report(Kind::bnk, bnk, "read failed");
  return false;
}

bool check_readable(const bank::Layout& layout, const char* bnk) {
  if (layout.readable()) return true;
  switch (layout.status) {
    case bank::Status::read_failed:
      report(Kind::bnk, bnk, "read failed");
      return false;
    case bank::Status::too_short:
      report(Kind::bnk, bnk, "file too short");
      return false;
    // With these statuses the fault lies in the name list or a record, told apart below.
    case bank::Status::ok:
    case bank::Status::no_signature:
      break;
  }
  if (!layout.names_inside) {
    report(Kind::bnk, bnk, "name list outside the file");
  } else {
    // record_outside counts from 0: 2 is printed as entry 3.
    report(Kind::bnk, bnk,
           "record of entry " + std::to_string(layout.record_outside + 1) + " outside the file");
  }
  return false;
}

}  // namespace zavorin
