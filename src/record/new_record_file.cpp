#include <cstring>
#include <string>

#include "record/melody_entry.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {
namespace {

// Whether the file named `record` (through links, `target`) may be
// replaced by a new record file made from the song. A missing file may be
// created where its folder takes a new file. An existing one must be a
// record file or empty, must not be the song itself, and must have no other
// name that replacing it would leave holding the old content; it must hold
// no melody unless `replace` is any. When it
// exists, `existing` holds it open, locked when `exclusive`.
bool can_replace(const char* record, const std::string& target, const Song& song, Replace replace,
                 bool exclusive, File& existing) {
  bool reopened = false;
  existing = File();
  if (name_kind(target.c_str()) == Name::missing) {
    if (folder_writable(target)) return true;
    report(Kind::rec, record, "file not found");
    return false;
  }
  if (!open_locked(target.c_str(), Access::read_write, exclusive, existing, reopened)) {
    report(Kind::rec, record, "file not found");
    return false;
  }
  if (same_file(existing, song.file)) {
    report(Kind::rec, record, "is the ROL file");
    return false;
  }
  const std::int64_t size = file_size(existing);
  unsigned char head[kSignature.size()];
  const bool whole_head = size >= static_cast<std::int64_t>(sizeof head);
  if (size < 0 || (whole_head && !read_at(existing, 0, head, sizeof head))) {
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
    if (!read_directory(existing, record, directory)) return false;
    if (directory.count != 0) {
      report(Kind::rec, record, "holds melodies, and only -n replaces it");
      return false;
    }
  }
  if (link_count(existing) > 1) {
    report(Kind::rec, record, "has other links");
    return false;
  }
  return true;
}

// Writes the new record file, the empty layout with the count 1 and the
// first entry, into `file`, and makes it durable.
Copy write_new_record(const File& file, const Song& song, const unsigned char (&name)[kNameSize]) {
  unsigned char head[kEmptyRecordSize];
  std::memcpy(head, kSignature.data(), kSignature.size());
  put_le32(head + kDirectoryOffsetAt, static_cast<std::int32_t>(kBankAt));
  put_le16(head + kBankAt, 1);
  if (!write_all(file, head, sizeof head)) return Copy::write_failed;
  const Copy written = write_entry(file, kEmptyRecordSize, song, name);
  if (written == Copy::done && !sync_all(file)) return Copy::write_failed;
  return written;
}

}  // namespace

bool new_record_file(const char* record, const char* rol, Replace replace) {
  Song song;
  if (!open_song(rol, song)) return false;
  // A link named as the record file is written through: the file it leads
  // to is the one replaced.
  const std::string target = follow_links(record);
  File existing;
  if (!can_replace(record, target, song, replace, false, existing)) return false;
  existing = File();
  unsigned char name[kNameSize];
  if (!ask_name(rol, name)) return false;
  // Judged again under the lock: the name may lead elsewhere by now.
  if (!can_replace(record, target, song, replace, true, existing)) return false;
  if (!print_count(0)) return false;

  // The new file is made whole and durable beside the old one, then renamed
  // over it: until that moment the old file (or no file) stands as it was,
  // and from then on the new one. A run cut off before leaves only the
  // temporary file.
  HoldSignals hold;
  std::string temporary;
  File file = create_beside(target, temporary);
  if (!file) {
    report(Kind::rec, record, "write failed");
    return false;
  }
  Copy written = write_new_record(file, song, name);
  if (written == Copy::done && existing && !copy_owner_and_mode(existing, file)) written = Copy::write_failed;
  if (written == Copy::done && !file.close()) written = Copy::write_failed;
  if (written == Copy::done && !replace_with(temporary, target)) written = Copy::write_failed;
  if (written != Copy::done) {
    remove_name(temporary);
    if (written == Copy::read_failed) {
      report(Kind::rol, rol, "read failed");
    } else {
      report(Kind::rec, record, "write failed");
    }
    return false;
  }
  return true;
}

}  // namespace zavorin
