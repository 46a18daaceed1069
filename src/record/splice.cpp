#include "record/splice.h"

#include "bytes/little_endian.h"
#include "console/console.h"
#include "files/copy.h"

namespace zavorin {
namespace {

enum class Taken { ready, refused, busy };

// Opens, judges and locks the scratch file, as lock_for_splice() says, for
// a run that holds the record file's lock: `busy` where another run holds
// the scratch file's.
Taken take_scratch(const File& bank, const char* bnk, const Target& target, Scratch& taken) {
  File& scratch = taken.file;
  bool& created = taken.created;
  File& folder = taken.folder;
  const Opened opened = open_unfollowed(kScratchName, true, 0600, scratch, created);
  const auto drop = [&] {
    drop_scratch(taken);
    scratch = File();
    return Taken::refused;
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
    return Taken::busy;
  }
  // Its folder too, for the sync that makes a new scratch file durable.
  folder = open_folder_of(kScratchName);
  if (!folder) return refuse(Kind::rec, kScratchName, "cannot be written");
  return Taken::ready;
}

// Waits, holding no other lock, until the run that holds the scratch file
// lets it go; a signal that stops the run ends the wait.
bool wait_for_scratch() {
  File scratch;
  bool created = false;
  if (open_unfollowed(kScratchName, false, 0, scratch, created) != Opened::regular) return true;
  return lock_exclusive(scratch, say_waiting, kScratchName) && scratch.close();
}

}  // namespace

void drop_scratch(Scratch& scratch) {
  if (scratch.created && names_file(kScratchName, scratch.file)) remove_name(kScratchName);
}

bool lock_for_splice(Target& target, const File& bank, const char* bnk, Directory& directory,
                     Scratch& scratch) {
  // A run never waits for one lock while it holds the other: where another
  // run holds the scratch file, the record file is let go, the run waits
  // for the scratch file alone, and starts again.
  for (;;) {
    // Opened for writing, so that a file the user may not change is refused
    // as before, and the splice never creates a record file.
    if (!lock_target(target)) return false;
    if (!read_directory(target.file, target.record, directory) ||
        !check_entries(target.file, target.record, directory)) {
      return false;
    }
    const Taken taken = take_scratch(bank, bnk, target, scratch);
    if (taken == Taken::refused) return false;
    if (taken == Taken::ready) return true;
    target.file = File();
    if (!wait_for_scratch()) {
      report(Kind::rec, kScratchName, "read failed");
      return false;
    }
  }
}

// Writes the new record file into `to`: the old signature, the new
// directory offset, the bank, then the old count and the counted entries
// from D on. Reports a failed read; a failed write is the caller's to name.
Copy assemble_splice(const File& record, const char* record_name, const Directory& directory,
                     const File& bank, const char* bank_name, std::int64_t bank_size,
                     const File& to) {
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
bool leave_copy(const File& from, const Scratch& scratch) {
  const std::int64_t size = file_size(from);
  return size >= 0 && limit_mode(from, scratch.file, scratch.created) && seek_to(from, 0) &&
         seek_to(scratch.file, 0) && copy_bytes(from, scratch.file, 0, size) == Copy::done &&
         cut(scratch.file, size) && sync_all(scratch.file) && sync_all(scratch.folder);
}

}  // namespace zavorin
