#include "record/record_file.h"

#include "record/output.h"

namespace zavorin {
namespace {

enum class Found { ok, damaged, read_failed };

Found find_directory(const File& record, Directory& directory) {
  directory.size = file_size(record);
  if (directory.size < 0) return Found::read_failed;
  if (directory.size < kBankAt) return Found::damaged;
  unsigned char field[4];
  if (!read_at(record, kDirectoryOffsetAt, field, sizeof field)) return Found::read_failed;
  directory.offset = get_le32(field);
  if (directory.offset < kBankAt || directory.offset + kCountSize > directory.size) {
    return Found::damaged;
  }
  unsigned char count[kCountSize];
  if (!read_at(record, directory.offset, count, sizeof count)) return Found::read_failed;
  directory.count = get_le16(count);
  return Found::ok;
}

}  // namespace

bool read_directory(const File& record, const char* name, Directory& directory) {
  const Found found = find_directory(record, directory);
  if (found != Found::ok) {
    report(Kind::rec, name, found == Found::damaged ? "file damaged" : "read failed");
  }
  return found == Found::ok;
}

}  // namespace zavorin
