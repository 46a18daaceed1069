// -b and --bank: puts a BNK file into the record file's bank block.
#include <limits>
#include <string>

#include "bank/bank.h"
#include "console/console.h"
#include "console/progress.h"
#include "files/file_sources.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/record_file.h"
#include "record/replace.h"
#include "record/splice.h"
#include "report/problem.h"
#include "system/system.h"

namespace zavorin {
namespace {

// Refuses a bank that the player cannot read; an empty file is taken, and
// removes the bank block. A signature other than the player's, which it
// never looks at, is only told.
bool check_bank(const File& bank, const char* bnk, std::int64_t size) {
  if (size == 0) return true;
  FileBank source(bank, 0, size);
  const bank::Layout layout = bank::parse(source, size);
  if (!check_readable(layout, bnk)) return false;
  if (layout.status == bank::Status::no_signature) {
    reports::Warnings warnings;
    warnings.add({reports::Topic::bank_header, {}, {},
                  std::string(bnk) + ": no ADLIB- signature, which the player does not read"});
  }
  return true;
}

// Names each instrument the melodies use that the player will not find in
// the bank just spliced. The melodies are those of the old file, which is
// still open: the splice kept them as they were.
void warn_after_splice(const File& record, const char* record_name, Directory directory,
                       const File& bank, const char* bnk, std::int64_t bank_size) {
  Needs needs;
  const Walk walk = read_needs(record, directory, needs);
  if (walk != Walk::done) {
    report_after_change(Kind::rec, record_name,
                        walk == Walk::damaged ? "file damaged" : "read failed", record_name);
    return;
  }
  FileBank source(bank, 0, bank_size);
  const bank::Layout layout = bank::parse(source, bank_size);
  if (!warn_of_lacking(&source, layout, needs, record_name)) {
    report_after_change(Kind::bnk, bnk, "read failed", record_name);
  }
}

}  // namespace

bool adjust_bank(const char* bnk, const char* record) {
  File bank;
  std::int64_t bank_size = 0;
  if (!open_bank(bnk, bank, bank_size)) return false;
  if (bank_size + kBankAt > std::numeric_limits<std::int32_t>::max()) {
    report(Kind::bnk, bnk, "file too large");
    return false;
  }
  if (!check_bank(bank, bnk, bank_size)) return false;
  // A link named as the record file is written through: the file it leads
  // to is the one replaced. Nor may that file bear the scratch file's name,
  // in this folder or another, where splices run there would write it.
  Target target;
  if (!find_target(record, target)) return false;
  if (file_name_of(target.path) == kScratchName) {
    report(Kind::rec, record, "is the scratch file");
    return false;
  }
  // The record file and the scratch file are both locked before anything
  // changes.
  Directory directory;
  Scratch scratch;
  if (!lock_for_splice(target, bank, bnk, directory, scratch)) return false;

  // The copy in the scratch file is written last, once the record file
  // holds its new content, under the lock taken above: nothing after the
  // rename waits for anyone, nor needs a descriptor it does not hold. The
  // progress counts both copies as one.
  const CopyProgress progress(record, 2 * (kBankAt + bank_size + directory.end - directory.offset));
  const bool replaced = replace_record(
      target,
      [&](const File& to) {
        return assemble_splice(target.file, record, directory, bank, bnk, bank_size, to);
      },
      [&](const File& made) {
        if (leave_copy(made, scratch)) return true;
        report_after_change(Kind::rec, kScratchName, "write failed", record);
        return false;
      });
  // A scratch file made for a change that did not happen goes with it.
  if (!replaced) {
    drop_scratch(scratch);
    return false;
  }
  close_after_change(scratch.file, kScratchName);
  warn_after_splice(target.file, record, directory, bank, bnk, bank_size);
  close_after_change(target.file, std::string("the old ") + record);
  close_after_change(bank, bnk);
  return true;
}

}  // namespace zavorin
