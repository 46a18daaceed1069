#include <filesystem>
#include <limits>
#include <string>

#include "record/hold_signals.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// The scratch file has a fixed name in the working folder, which may be
// shared: a symbolic link under that name, or anything but a plain file, is
// refused, so that nobody can point the splice at another file. The bank and
// the record file must not be the scratch file, which the splice replaces.
// `scratch` holds the scratch file open where there is one.
bool check_scratch(const File& bank, const char* bnk, const File& file, const char* record,
                   File& scratch) {
  const Name kind = name_kind(kScratchName);
  if (kind == Name::missing) return true;
  if (kind == Name::regular) scratch = open_regular(kScratchName, Access::read);
  if (!scratch) {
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

// Writes the new record file into `scratch`: the old signature, the new
// directory offset, the bank, then the old count and the counted entries
// from D on, and makes it durable. On failure it prints the error line.
bool assemble(const File& record, const char* record_name, const Directory& directory,
              const File& bank, const char* bank_name, std::int64_t bank_size,
              const File& scratch) {
  unsigned char offset[4];
  put_le32(offset, static_cast<std::int32_t>(bank_size + kBankAt));
  Kind source = Kind::rec;
  Copy copied = seek_to(record, 0) ? copy_bytes(record, scratch, 0, kDirectoryOffsetAt)
                                   : Copy::read_failed;
  if (copied == Copy::done && !write_all(scratch, offset, sizeof offset)) {
    copied = Copy::write_failed;
  }
  if (copied == Copy::done) {
    source = Kind::bnk;
    copied = copy_bytes(bank, scratch, 0, bank_size);
  }
  if (copied == Copy::done) {
    source = Kind::rec;
    copied = seek_to(record, directory.offset)
                 ? copy_bytes(record, scratch, directory.offset, directory.end)
                 : Copy::read_failed;
  }
  if (copied == Copy::done && !sync_all(scratch)) copied = Copy::write_failed;
  if (copied == Copy::read_failed) {
    report(source, source == Kind::bnk ? bank_name : record_name, "read failed");
  }
  if (copied == Copy::write_failed) report(Kind::rec, kScratchName, "write failed");
  return copied == Copy::done;
}

// Copies the whole of `from` into `to`, gives it the mode of `model`, and
// makes it durable and closes it.
bool copy_whole(const File& from, const File& model, File& to) {
  const std::int64_t size = file_size(from);
  return size >= 0 && seek_to(from, 0) && copy_bytes(from, to, 0, size) == Copy::done &&
         copy_mode(model, to) && sync_all(to) && to.close();
}

}  // namespace

bool adjust_bank(const char* bnk, const char* record) {
  File bank = open_regular(bnk, Access::read);
  if (!bank) {
    report(Kind::bnk, bnk, "file not found");
    return false;
  }
  // A link named as the record file is written through: the file it leads
  // to is the one replaced. It is opened for writing, so that a file the
  // user may not change is refused as before, and the splice never creates
  // a record file.
  const std::string target = follow_links(record);
  // Nor may the record file bear the scratch file's name in another folder,
  // where splices run in that folder would replace it.
  if (std::filesystem::path(target).filename() == kScratchName) {
    report(Kind::rec, record, "is the scratch file");
    return false;
  }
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
  // Replacing a file that has other names would leave them holding the old
  // content: the record file is not split silently, and a hard link planted
  // as the scratch file keeps the file it shares.
  File old_scratch;
  if (!check_scratch(bank, bnk, file, record, old_scratch)) return false;
  if (link_count(file) > 1) {
    report(Kind::rec, record, "has other links");
    return false;
  }
  if (old_scratch && link_count(old_scratch) > 1) {
    report(Kind::rec, kScratchName, "has other links");
    return false;
  }
  old_scratch = File();

  // The new file is assembled in a temporary beside the scratch file, then
  // copied to a temporary beside the record file; each is durable before it
  // is renamed into place, the record file first. Until that rename the
  // record file stands as it was, from then on the new one, whole: a run
  // cut off at any moment leaves at most a temporary file behind.
  HoldSignals hold;
  std::string scratch_temporary;
  File scratch = create_beside(kScratchName, scratch_temporary);
  if (!scratch) {
    report(Kind::rec, kScratchName, "write failed");
    return false;
  }
  if (!assemble(file, record, directory, bank, bnk, bank_size, scratch)) {
    remove_name(scratch_temporary);
    return false;
  }
  std::string temporary;
  File copy = create_beside(target, temporary);
  if (!copy || !copy_whole(scratch, file, copy) || !replace_with(temporary, target)) {
    if (!temporary.empty()) remove_name(temporary);
    remove_name(scratch_temporary);
    report(Kind::rec, record, "write failed");
    return false;
  }
  if (!scratch.close() || !replace_with(scratch_temporary, kScratchName)) {
    remove_name(scratch_temporary);
    report(Kind::rec, kScratchName, "write failed");
    return false;
  }
  if (!bank.close()) {
    report(Kind::bnk, bnk, "read failed");
    return false;
  }
  return true;
}

}  // namespace zavorin
