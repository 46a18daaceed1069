#include <limits>
#include <string>

#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The scratch file has a fixed name in the working folder, which may be
// shared: a symbolic link under that name, or anything but a plain file, is
// refused, so that nobody can point the splice's writes at another file. It
// is opened here, without following a link, and this same descriptor is
// judged and later written. The bank and the record file must not be the
// scratch file. `scratch` stays empty where there is no scratch file yet.
bool open_scratch(const File& bank, const char* bnk, const File& file, const char* record,
                  File& scratch) {
  const Name kind = open_unfollowed(kScratchName, false, scratch);
  if (kind == Name::missing) return true;
  if (kind != Name::regular) {
    report(Kind::rec, kScratchName, "is not a regular file");
    return false;
  }
  if (same_file(scratch, bank)) {
    report(Kind::bnk, bnk, "is the scratch file");
    return false;
  }
  if (same_file(scratch, file)) {
    report(Kind::rec, record, "is the scratch file");
    return false;
  }
  return true;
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
    copied = copy_bytes(bank, to, 0, bank_size);
  }
  if (copied == Copy::done) {
    source = Kind::rec;
    copied = seek_to(record, directory.offset)
                 ? copy_bytes(record, to, directory.offset, directory.end)
                 : Copy::read_failed;
  }
  if (copied == Copy::read_failed) {
    report(source, source == Kind::bnk ? bank_name : record_name, "read failed");
  }
  return copied;
}

// Leaves a copy of the new record file `from` in the scratch file, written
// over its old content and cut to length. Where the run found no scratch
// file it makes one; one that appeared meanwhile is judged as before. A run
// holds the scratch file's lock only while it copies, and waits for nothing
// else meanwhile, so that no two splices can wait on each other.
bool leave_copy(const File& from, const File& bank, File& scratch) {
  for (;;) {
    if (!scratch && (open_unfollowed(kScratchName, true, scratch) != Name::regular ||
                     same_file(scratch, bank) || same_file(scratch, from) ||
                     link_count(scratch) > 1)) {
      return false;
    }
    if (!lock_exclusive(scratch)) return false;
    if (names_file(kScratchName, scratch)) break;
    scratch = File();
  }
  const std::int64_t size = file_size(from);
  // The folder is made durable too, for a scratch file made by this run.
  return size >= 0 && seek_to(from, 0) && seek_to(scratch, 0) &&
         copy_bytes(from, scratch, 0, size) == Copy::done && cut(scratch, size) &&
         sync_all(scratch) && scratch.close() && sync_folder_of(kScratchName);
}

}  // namespace

bool adjust_bank(const char* bnk, const char* record) {
  File bank = open_regular(bnk, Access::read);
  if (!bank) {
    report(Kind::bnk, bnk, "file not found");
    return false;
  }
  // A link named as the record file is written through: the file it leads
  // to is the one replaced. Nor may that file bear the scratch file's name,
  // in this folder or another, where splices run there would write it.
  const std::string target = follow_links(record);
  if (file_name_of(target) == kScratchName) {
    report(Kind::rec, record, "is the scratch file");
    return false;
  }
  // Opened for writing, so that a file the user may not change is refused
  // as before, and the splice never creates a record file.
  File file;
  bool reopened = false;
  if (!open_locked(target.c_str(), Access::read_write, true, file, reopened)) {
    report(Kind::rec, record, "file not found");
    return false;
  }

  const std::int64_t bank_size = file_size(bank);
  if (bank_size < 0) {
    report(Kind::bnk, bnk, "read failed");
    return false;
  }
  if (bank_size + kBankAt > std::numeric_limits<std::int32_t>::max()) {
    report(Kind::bnk, bnk, "file too large");
    return false;
  }
  Directory directory;
  if (!read_directory(file, record, directory) || !check_entries(file, record, directory)) {
    return false;
  }
  File scratch;
  if (!open_scratch(bank, bnk, file, record, scratch)) return false;
  // Replacing a file that has other names would leave them holding the old
  // content: the record file is not split silently, and a hard link planted
  // as the scratch file never leads the copy into the file it shares.
  if (link_count(file) > 1) {
    report(Kind::rec, record, "has other links");
    return false;
  }
  if (scratch && link_count(scratch) > 1) {
    report(Kind::rec, kScratchName, "has other links");
    return false;
  }

  // The new record file is made whole and durable beside the old one, with
  // its mode, and renamed over it: until that moment the old file stands as
  // it was, from then on the new one. It is locked before anyone can open
  // it, so that an add waits until the copy in the scratch file is done. A
  // run cut off before the rename leaves only the temporary file.
  HoldSignals hold;
  std::string temporary;
  File made = create_beside(target, temporary);
  if (!made) {
    report(Kind::rec, record, "write failed");
    return false;
  }
  Copy written = assemble(file, record, directory, bank, bnk, bank_size, made);
  if (written == Copy::done &&
      (!copy_owner_and_mode(file, made) || !sync_all(made) || !lock_exclusive(made) ||
       !replace_with(temporary, target))) {
    written = Copy::write_failed;
  }
  if (written != Copy::done) {
    remove_name(temporary);
    if (written == Copy::write_failed) report(Kind::rec, record, "write failed");
    return false;
  }
  if (!file.close()) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  if (!leave_copy(made, bank, scratch)) {
    report(Kind::rec, kScratchName, "write failed");
    return false;
  }
  if (!made.close()) {
    report(Kind::rec, record, "write failed");
    return false;
  }
  if (!bank.close()) {
    report(Kind::bnk, bnk, "read failed");
    return false;
  }
  return true;
}

}  // namespace zavorin
