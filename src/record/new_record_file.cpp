#include <cstring>
#include <string>

#include "bytes/little_endian.h"
#include "record/instrument_needs.h"
#include "record/melody_entry.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"
#include "record/replace.h"
#include "system/system.h"

namespace zavorin {
namespace {

// Whether the file `target` names may be replaced by a new record file
// made from the song. A missing file may be created where its folder takes
// a new file. An existing one must be a record file or empty, and must not
// be the song itself; it must hold no melody unless `replace` is any. When
// it exists, `target.file` holds it open, locked when `exclusive`.
bool can_replace(Target& target, const Song& song, Replace replace, bool exclusive) {
  const char* record = target.record;
  bool reopened = false;
  target.file = File();
  if (name_kind(target.path.c_str()) == Name::missing) {
    if (folder_writable(target.path)) return true;
    report(Kind::rec, record, "file not found");
    return false;
  }
  if (!open_locked(target.path.c_str(), Access::read_write, exclusive, target.file, reopened)) {
    report(Kind::rec, record, "file not found");
    return false;
  }
  if (same_file(target.file, song.file)) {
    report(Kind::rec, record, "is the ROL file");
    return false;
  }
  const std::int64_t size = file_size(target.file);
  unsigned char head[kSignature.size()];
  const bool whole_head = size >= static_cast<std::int64_t>(sizeof head);
  if (size < 0 || (whole_head && !read_at(target.file, 0, head, sizeof head))) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  if (size > 0 && !(whole_head && has_signature(head, sizeof head))) {
    report(Kind::rec, record, "is not a record file");
    return false;
  }
  // The letter search finds an n in "-bank" and in "songs.rec": only the
  // exact word may throw melodies away.
  if (replace == Replace::without_melodies && size > 0) {
    Directory directory;
    if (!read_directory(target.file, record, directory)) return false;
    if (directory.count != 0) {
      report(Kind::rec, record, "holds melodies, and only -n replaces it");
      return false;
    }
  }
  return check_one_name(target);
}

// Writes the new record file, the empty layout with the count 1 and the
// first entry, into `file`.
Copy write_new_record(const File& file, const Song& song, const unsigned char (&name)[kNameSize]) {
  unsigned char head[kEmptyRecordSize];
  std::memcpy(head, kSignature.data(), kSignature.size());
  put_le32(head + kDirectoryOffsetAt, static_cast<std::int32_t>(kBankAt));
  put_le16(head + kBankAt, 1);
  if (!write_all(file, head, sizeof head)) return Copy::write_failed;
  return write_entry(file, kEmptyRecordSize, song, name);
}

}  // namespace

bool new_record_file(const char* record, const char* rol, Replace replace, const char* given) {
  // The melodies it replaces hold no name the new one could clash with.
  unsigned char name[kNameSize];
  if (given != nullptr && !take_name(record, given, name)) return false;
  Song song;
  if (!open_song(rol, song)) return false;
  // A link named as the record file is written through: the file it leads
  // to is the one replaced.
  Target target;
  if (!find_target(record, target)) return false;
  if (!can_replace(target, song, replace, false)) return false;
  target.file = File();
  if (given == nullptr && !ask_name(rol, name)) return false;
  // Judged again under the lock: the name may lead elsewhere by now.
  if (!can_replace(target, song, replace, true)) return false;
  if (!print_count(0)) return false;
  if (!replace_record(target, [&](const File& to) {
        const Copy written = write_new_record(to, song, name);
        if (written == Copy::read_failed) report(Kind::rol, rol, "read failed");
        return written;
      })) {
    return false;
  }
  // A new record file holds no bank.
  Needs needs;
  if (song.parsed.parsed) needs.add(song.parsed, 1);
  (void)warn_of_lacking(nullptr, bank::Layout(), needs, record);
  return true;
}

}  // namespace zavorin
