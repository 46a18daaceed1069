#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "record/hold_signals.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {

bool record_is_rol(const char* record, const char* rol) {
  const File song = open_regular(rol, O_RDONLY);
  const File existing = open_regular(record, O_RDONLY);
  if (!song || !existing || !same_file(song, existing)) return false;
  report(Kind::rec, record, "is the ROL file");
  return true;
}

Created new_record_file(const char* record) {
  bool created = true;
  File file(::open(record, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666));
  if (!file && errno == EEXIST) {
    created = false;
    file = open_regular(record, O_RDWR);
  }
  // The old content goes only once this run holds the file.
  if (!file || !lock_exclusive(file)) return Created::not_opened;

  unsigned char empty[kEmptyRecordSize];
  std::memcpy(empty, kSignature.data(), kSignature.size());
  put_le32(empty + kDirectoryOffsetAt, static_cast<std::int32_t>(kBankAt));
  put_le16(empty + kBankAt, 0);

  // The first bytes are kept, so that a write that fails part way can put
  // them back: a file too short to be a record file is left as it was.
  HoldSignals hold;
  const std::int64_t old_size = file_size(file);
  unsigned char old_head[kEmptyRecordSize];
  const auto kept = static_cast<std::size_t>(old_size < kEmptyRecordSize ? old_size : kEmptyRecordSize);
  bool ok = old_size >= 0 && read_at(file, 0, old_head, kept);
  if (ok && !write_at(file, 0, empty, sizeof empty)) {
    ok = false;
    (void)write_at(file, 0, old_head, kept);
    (void)::ftruncate(file.fd(), old_size);
    if (created) (void)::unlink(record);
  }
  ok = ok && ::ftruncate(file.fd(), kEmptyRecordSize) == 0 && sync_data(file);
  ok = file.close() && ok;
  if (ok) return Created::yes;
  report(Kind::rec, record, "write failed");
  return Created::write_failed;
}

}  // namespace zavorin
