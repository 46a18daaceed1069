#include "record/leftovers.h"

#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// A leftover is stale once nobody holds its lock: every run holds the lock
// of its own temporary file for as long as it lives. Only the runner's own
// files are judged; another user's are left alone. Opened without
// following a link, it is judged and removed by the descriptor and the name
// that still leads to it.
bool open_stale(const std::string& name, File& file) {
  bool created = false;
  return open_unfollowed(name.c_str(), false, 0, file, created) == Opened::regular &&
         owned_by_runner(file) && try_lock_exclusive(file) && names_file(name.c_str(), file);
}

// A name whose last part is a folder's ("sub/", ".", "..") names no file
// that the tool writes, and has no leftovers: what lies in that folder is
// someone else's.
std::vector<Leftover> leftovers_here(const std::string& path) {
  const std::string last = file_name_of(path);
  if (last.empty() || last == "." || last == "..") return {};
  return leftovers_of(path);
}

}  // namespace

File create_locked(const std::string& path, std::string& temporary) {
  // A run that repairs may take the new file in the moment between making
  // it and locking it, and remove it: the name then no longer leads to the
  // file, and another is made. A file whose lock fails for any other
  // reason (ENOLCK, where the file system keeps none for the moment) is
  // removed at once, and another tried, a few times.
  for (int attempt = 0; attempt < 10; ++attempt) {
    HoldSignals hold;
    File made = create_beside(path, temporary);
    if (!made) return made;
    if (try_lock_exclusive(made) && names_file(temporary.c_str(), made)) {
      remove_on_stop(temporary);
      return made;
    }
    if (names_file(temporary.c_str(), made)) remove_name(temporary);
  }
  temporary.clear();
  return File();
}

void drop_temporary(std::string& temporary) {
  HoldSignals hold;
  if (!temporary.empty()) remove_name(temporary);
  stop_removing(temporary);
  temporary.clear();
}

void remove_stale_temporaries(const std::string& path) {
  for (const Leftover& leftover : leftovers_here(path)) {
    File file;
    if (!leftover.moved_aside && open_stale(leftover.name, file)) remove_name(leftover.name);
  }
}

std::string cut_off_old_file(const std::string& path, File& file) {
  if (!replace_moves_aside() || name_kind(path.c_str()) != Name::missing) return {};
  for (const Leftover& leftover : leftovers_here(path)) {
    unsigned char head[kSignature.size()];
    if (leftover.moved_aside && open_stale(leftover.name, file) && link_count(file) == 1 &&
        read_at(file, 0, head, sizeof head) && has_signature(head, sizeof head)) {
      return leftover.name;
    }
    file = File();
  }
  return {};
}

void repair(const std::string& path) {
  remove_stale_temporaries(path);
  File file;
  const std::string aside = cut_off_old_file(path, file);
  if (!aside.empty() && rename_if_free(aside, path)) {
    // The folder changed: a run that fails from here on does not exit 1.
    note_change_made();
    warn(path + " was missing: put back from " + aside + ", left by a run that was cut off");
    (void)sync_folder_of(path);
  }
}

}  // namespace zavorin
