#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "record/hold_signals.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// Writes the new record file into the scratch file: the old signature, the
// new directory offset, the bank, then the old count and entries from D on,
// and makes it durable. On failure it prints the error line.
bool assemble(const File& record, const char* record_name, const Directory& directory,
              const File& bank, const char* bank_name, std::int64_t bank_size,
              const File& scratch) {
  unsigned char offset[4];
  put_le32(offset, static_cast<std::int32_t>(bank_size + kBankAt));
  // Written over what the scratch file held, and then cut to its length:
  // reusing its blocks costs less than freeing and allocating them again.
  Copy copied = Copy::write_failed;
  Kind source = Kind::rec;
  if (seek_to(scratch, 0)) {
    copied = seek_to(record, 0) ? copy_bytes(record, scratch, 0, kDirectoryOffsetAt)
                                : Copy::read_failed;
  }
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
                 ? copy_bytes(record, scratch, directory.offset, directory.size)
                 : Copy::read_failed;
  }
  const std::int64_t end = kBankAt + bank_size + (directory.size - directory.offset);
  if (copied == Copy::done && (::ftruncate(scratch.fd(), end) != 0 || !sync_all(scratch))) {
    copied = Copy::write_failed;
  }
  if (copied == Copy::read_failed) {
    report(source, source == Kind::bnk ? bank_name : record_name, "read failed");
  }
  if (copied == Copy::write_failed) report(Kind::rec, kScratchName, "write failed");
  return copied == Copy::done;
}

}  // namespace

bool adjust_bank(const char* bnk, const char* record) {
  File bank = open_regular(bnk, O_RDONLY);
  if (!bank) {
    report(Kind::bnk, bnk, "file not found");
    return false;
  }
  // Read and write from the start: the splice never creates a record file,
  // and one it could not write back is refused before any work is done.
  File file = open_regular(record, O_RDWR);
  if (!file || !lock_exclusive(file)) {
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
  if (!read_directory(file, record, directory)) return false;

  // The scratch file is opened without truncating it: it may be the bank or
  // the record file itself under another name, or another splice in this
  // folder may hold it. Both are told apart before it is locked, so a run
  // never waits on itself. Its name is fixed and the folder may be shared:
  // a link of that name, or anything but a regular file, is refused rather
  // than followed, so that nobody can point the splice's writes elsewhere.
  File scratch(
      ::open(kScratchName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0666));
  if (!scratch && errno == ELOOP) {
    report(Kind::rec, kScratchName, "is not a regular file");
    return false;
  }
  if (!scratch) {
    report(Kind::rec, kScratchName, "write failed");
    return false;
  }
  struct stat st{};
  if (::fstat(scratch.fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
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
  if (!lock_exclusive(scratch)) {
    report(Kind::rec, kScratchName, "write failed");
    return false;
  }

  // The record file is written only once the scratch file holds the whole
  // new content and is durable; the record file is durable before success is
  // reported. A crash between the two leaves the new content in the scratch
  // file.
  HoldSignals hold;
  if (!assemble(file, record, directory, bank, bnk, bank_size, scratch)) return false;
  // The new content goes over the old from the start, and the file is then
  // cut to its new length: the same bytes as truncating first, without
  // freeing blocks only to allocate them again.
  const std::int64_t new_size = file_size(scratch);
  Copy copied = Copy::write_failed;
  if (new_size >= 0 && seek_to(file, 0) && seek_to(scratch, 0)) {
    copied = copy_bytes(scratch, file, 0, new_size);
  }
  if (copied == Copy::done && (::ftruncate(file.fd(), new_size) != 0 || !sync_all(file))) {
    copied = Copy::write_failed;
  }
  if (copied == Copy::done && !file.close()) copied = Copy::write_failed;
  if (copied != Copy::done) {
    report(Kind::rec, record, "write failed, its new content is in VESPOLIN.$$$");
    return false;
  }
  if (!scratch.close()) {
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
