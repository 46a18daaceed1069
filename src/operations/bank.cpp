#include <limits>
#include <string>

#include "bank/bank.h"
#include "bytes/little_endian.h"
#include "console/console.h"
#include "console/progress.h"
#include "files/file_sources.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/record_file.h"
#include "record/replace.h"
#include "report/problem.h"
#include "system/system.h"

namespace zavorin {
namespace {

enum class Scratch { ready, refused, busy };

// The scratch file has a fixed name in the working folder, which may be
// shared: it is opened here without following a link, made where it is
// missing, and this same
// descriptor is judged, locked and later written. It must be the runner's
// own plain file with no other name, and neither the bank nor the record
// file, which must have no other name either. Its lock is only tried,
// never waited for, as the run holds the record file's: `busy` where
// another run holds it. `folder` is opened for the sync of a new scratch
// file. A scratch file this run made (`created`) and then refused is
// removed.
Scratch take_scratch(const File& bank, const char* bnk, const Target& target, File& scratch,
                     bool& created, File& folder) {
  const Opened opened = open_unfollowed(kScratchName, true, 0600, scratch, created);
  const auto drop = [&] {
    if (created && names_file(kScratchName, scratch)) remove_name(kScratchName);
    scratch = File();
    return Scratch::refused;
  };
  const auto refuse = [&](Kind kind, const char* name, const char* what) {
    report(kind, name, what);
    return drop();
  };
  if (opened == Opened::denied || opened == Opened::missing) {
    return refuse(Kind::rec, kScratchName, "cannot be written");
  }
  if (opened != Opened::regular) return refuse(Kind::rec, kScratchName, "is not a regular file");
  if (same_file(scratch, bank)) return refuse(Kind::bnk, bnk, "is the scratch file");
  if (same_file(scratch, target.file)) return refuse(Kind::rec, target.record, "is the scratch file");
  if (!check_one_name(target)) return drop();
  if (!owned_by_runner(scratch)) return refuse(Kind::rec, kScratchName, "belongs to another user");
  if (link_count(scratch) > 1) return refuse(Kind::rec, kScratchName, "has other links");
  if (!try_lock_exclusive(scratch) || !names_file(kScratchName, scratch)) {
    scratch = File();
    return Scratch::busy;
  }
  // Its folder too, for the sync that makes a new scratch file durable.
  folder = open_folder_of(kScratchName);
  if (!folder) return refuse(Kind::rec, kScratchName, "cannot be written");
  return Scratch::ready;
}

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

// Waits, holding no other lock, until the run that holds the scratch file
// lets it go; a signal that stops the run ends the wait.
bool wait_for_scratch() {
  File scratch;
  bool created = false;
  if (open_unfollowed(kScratchName, false, 0, scratch, created) != Opened::regular) return true;
  return lock_exclusive(scratch, say_waiting, kScratchName) && scratch.close();
}

// Writes the new record file into `to`: the old signature, the new
// directory offset, the bank, then the old count and the counted entries
// from D on. Reports a failed read; a failed write is the caller's to name.
Copy assemble(const File& record, const char* record_name, const Directory& directory,
              const File& bank, const char* bank_name, std::int64_t bank_size, const File& to) {
  unsigned char offset[4];
  put_le32(offset, static_cast<std::int32_t>(bank_size + kBankAt));
  Kind source = Kind::rec;
  Copy copied = seek_to(record, 0) ? copy_bytes(record, to, 0, kDirectoryOffsetAt)
                                   : Copy::read_failed;
  if (copied == Copy::done && !write_all(to, offset, sizeof offset)) copied = Copy::write_failed;
  if (copied == Copy::done) {
    source = Kind::bnk;
    copied = seek_to(bank, 0) ? copy_bytes(bank, to, 0, bank_size) : Copy::read_failed;
  }
  if (copied == Copy::done) {
    source = Kind::rec;
    copied = seek_to(record, directory.offset)
                 ? copy_bytes(record, to, directory.offset, directory.end, Cache::drop)
                 : Copy::read_failed;
  }
  if (copied == Copy::read_failed) {
    report(source, source == Kind::bnk ? bank_name : record_name, "read failed");
  }
  return copied;
}

// Leaves a copy of the new record file `from` in the scratch file, written
// over its old content and cut to length, then durable with its folder.
// The copy never lets anyone read what the record file keeps from them: a
// scratch file made by this run takes the record file's permission bits,
// and one that was there loses those the record file lacks.
bool leave_copy(const File& from, File& scratch, bool created, const File& folder) {
  const std::int64_t size = file_size(from);
  return size >= 0 && limit_mode(from, scratch, created) && seek_to(from, 0) && seek_to(scratch, 0) &&
         copy_bytes(from, scratch, 0, size) == Copy::done && cut(scratch, size) &&
         sync_all(scratch) && sync_all(folder);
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
  // changes. A run never waits for one lock while it holds the other: where
  // another run holds the scratch file, the record file is let go, the run
  // waits for the scratch file alone, and starts again.
  Directory directory;
  File scratch;
  File folder;
  bool created = false;
  for (;;) {
    // Opened for writing, so that a file the user may not change is refused
    // as before, and the splice never creates a record file.
    if (!lock_target(target)) return false;
    if (!read_directory(target.file, record, directory) ||
        !check_entries(target.file, record, directory)) {
      return false;
    }
    const Scratch taken = take_scratch(bank, bnk, target, scratch, created, folder);
    if (taken == Scratch::refused) return false;
    if (taken == Scratch::ready) break;
    target.file = File();
    if (!wait_for_scratch()) {
      report(Kind::rec, kScratchName, "read failed");
      return false;
    }
  }

  // The copy in the scratch file is written last, once the record file
  // holds its new content, under the lock taken above: nothing after the
  // rename waits for anyone, nor needs a descriptor it does not hold. The
  // progress counts both copies as one.
  const CopyProgress progress(record, 2 * (kBankAt + bank_size + directory.end - directory.offset));
  const bool replaced = replace_record(
      target,
      [&](const File& to) { return assemble(target.file, record, directory, bank, bnk, bank_size, to); },
      [&](const File& made) {
        if (leave_copy(made, scratch, created, folder)) return true;
        report_after_change(Kind::rec, kScratchName, "write failed", record);
        return false;
      });
  // A scratch file made for a change that did not happen goes with it.
  if (!replaced && created && names_file(kScratchName, scratch)) remove_name(kScratchName);
  (void)scratch.close();
  if (replaced) warn_after_splice(target.file, record, directory, bank, bnk, bank_size);
  return replaced;
}

}  // namespace zavorin
