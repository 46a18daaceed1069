#include "record/replace.h"

#include "record/output.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {
namespace {

// A file a run made beside the record file is stale once nobody holds its
// lock: every run holds the lock of its own temporary file for as long as
// it lives. Only the runner's own files are judged; another user's are
// left alone. Opened without following a link, it is judged and removed
// by the descriptor and the name that still leads to it.
bool open_stale(const std::string& name, File& file) {
  bool created = false;
  return open_unfollowed(name.c_str(), false, 0, file, created) == Opened::regular &&
         owned_by_runner(file) && try_lock_exclusive(file) && names_file(name.c_str(), file);
}

// Where the record file is missing, a change cut off between moving the
// old file aside and renaming the new one into its place left the old file
// aside: it is put back, and said so. Stale temporary files are removed;
// an old file set aside that is stale while the record file stands is the
// remains of a change that completed.
void repair(const std::string& path) {
  for (const std::string& name : temporaries_of(path)) {
    File file;
    if (!open_stale(name, file)) continue;
    if (is_moved_aside(name) && name_kind(path.c_str()) == Name::missing) {
      if (rename_if_free(name, path)) {
        warn(path + " was missing: put back from " + name + ", left by a run that was cut off");
        (void)sync_folder_of(path);
      }
      continue;
    }
    remove_name(name);
  }
}

// Makes the temporary file and takes its lock, which tells every other run
// that it lives. A run that repairs may take a file in the moment between
// the two and remove it: the name then no longer leads to the file, and
// another is made.
File create_locked(const std::string& path, std::string& temporary) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    File made = create_beside(path, temporary);
    if (!made) return made;
    if (try_lock_exclusive(made) && names_file(temporary.c_str(), made)) return made;
  }
  temporary.clear();
  return File();
}

}  // namespace

bool find_target(const char* record, Target& target) {
  target.record = record;
  if (!follow_links(record, target.path)) {
    report(Kind::rec, record, "file not found");
    return false;
  }
  repair(target.path);
  return true;
}

bool lock_target(Target& target) {
  bool reopened = false;
  if (!open_locked(target.path.c_str(), Access::read_write, true, target.file, reopened)) {
    report_missing(Kind::rec, target.record);
    return false;
  }
  return true;
}

bool check_one_name(const Target& target) {
  if (target.file && link_count(target.file) > 1) {
    report(Kind::rec, target.record, "has other links");
    return false;
  }
  return true;
}

bool replace_record(Target& target, const Content& content, const After& after) {
  const char* record = target.record;
  if (!check_one_name(target)) return false;
  // Everything the change needs is taken before it begins: the folder, for
  // the sync that makes the new name durable, and the new file, locked.
  // Signals that stop a run wait from here on, so that a stop never leaves
  // the temporary file behind.
  HoldSignals hold;
  File folder = open_folder_of(target.path);
  std::string temporary;
  File made = folder ? create_locked(target.path, temporary) : File();
  if (!made) {
    report(Kind::rec, record, "write failed");
    return false;
  }
  // The new file has its owner and mode before any byte goes in; made
  // readable by the runner alone, it never opens to anyone the old file
  // kept out, even for a moment.
  Copy written = (target.file ? copy_owner_and_mode(target.file, made) : give_new_mode(made))
                     ? content(made)
                     : Copy::write_failed;
  // Made whole and durable beside the old file, then renamed over it:
  // until that moment the old file (or no file) stands as it was, and from
  // then on the new one.
  if (written == Copy::done && (!sync_all(made) || !rename_over(temporary, target.path))) {
    written = Copy::write_failed;
  }
  if (written != Copy::done) {
    if (written == Copy::write_failed) report(Kind::rec, record, "write failed");
    remove_name(temporary);
    return false;
  }
  // The change is made: what fails from here on is told as such, and a
  // close after the syncs never turns it into a failure.
  note_change_made();
  if (!sync_all(folder)) {
    report_after_change(Kind::rec, record, "folder sync failed", record);
  }
  (void)folder.close();
  if (after && !after(made)) return true;
  (void)made.close();
  return true;
}

}  // namespace zavorin
