#include "record/replace.h"

#include <optional>

#include "console/console.h"
#include "console/progress.h"
#include "files/temporaries.h"
#include "record/leftovers.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {
bool find_target(const char* record, Target& target) {
  target.record = record;
  if (!follow_links(record, target.path)) {
    report_not_opened(Kind::rec, record, Access::read_write);
    return false;
  }
  repair(target.path);
  return true;
}

bool lock_target(Target& target) {
  bool reopened = false;
  if (!open_locked(target.path.c_str(), Access::read_write, true, target.file, reopened)) {
    report_not_opened(Kind::rec, target.record, Access::read_write);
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

namespace {

// Gives the new file `temporary` the name of the record file: over the old
// one, or where none stood only while the name is free, as a record file
// that another run made meanwhile was never judged. A file system that
// takes no second name for a file (FAT) is renamed onto, as long as the
// name is free.
bool put_in_place(const Target& target, const std::string& temporary) {
  if (target.file) return rename_over(temporary, target.path);
  if (rename_if_free(temporary, target.path)) return true;
  return name_kind(target.path.c_str()) == Name::missing && rename_over(temporary, target.path);
}

}  // namespace

bool replace_record(Target& target, const Content& content, const After& after) {
  const char* record = target.record;
  if (!check_one_name(target)) return false;
  // Everything the change needs is taken before it begins: the folder, for
  // the sync that makes the new name durable, and the new file, locked,
  // which a stop removes until the rename. A caller that knows what the
  // copies move in all counts them; else the new file is about the size of
  // the old one.
  std::optional<CopyProgress> progress;
  if (!CopyProgress::counting()) progress.emplace(record, target.file ? file_size(target.file) : 0);
  File folder = open_folder_of(target.path);
  std::string temporary;
  File made = folder ? create_locked(target.path, temporary) : File();
  if (!made) {
    // A folder the runner may not write takes no new file.
    report(Kind::rec, record, last_error_cause() == Cause::denied ? "cannot be written" : "write failed");
    return false;
  }
  // The new file has its mode before any byte goes in (without the group's
  // bits where its group is not yet the old file's); made readable by the
  // runner alone, it never opens to anyone the old file kept out, even for
  // a moment. It gets the old file's owner and group only once it is
  // written and durable: until then it is the runner's, so that what a run
  // cut off meanwhile leaves is removed by the runner's next change.
  Copy written = (target.file ? limit_mode(target.file, made, true) : give_new_mode(made))
                     ? content(made)
                     : Copy::write_failed;
  if (written == Copy::done && !sync_all(made)) written = Copy::write_failed;
  if (written == Copy::done && target.file &&
      !(copy_owner_and_mode(target.file, made) && sync_all(made))) {
    written = Copy::write_failed;
  }
  // Made whole and durable beside the old file, then renamed over it:
  // until that moment the old file (or no file) stands as it was, and from
  // then on the new one. Signals that stop a run wait from the rename to
  // the end, so that a stop lands before the change or after it is told.
  HoldSignals hold;
  if (written == Copy::done && !put_in_place(target, temporary)) written = Copy::write_failed;
  if (written != Copy::done) {
    if (written == Copy::write_failed) report(Kind::rec, record, "write failed");
    drop_temporary(temporary);
    return false;
  }
  stop_removing(temporary);
  temporary.clear();
  // The change is made: what fails from here on is told as such, and a
  // close after the syncs never turns it into a failure.
  note_change_made();
  if (!sync_all(folder)) {
    report_after_change(Kind::rec, record, "folder sync failed", record);
  }
  close_after_change(folder, std::string("the folder of ") + record);
  if (after && !after(made)) return true;
  close_after_change(made, record);
  return true;
}

}  // namespace zavorin
