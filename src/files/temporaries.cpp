#include "files/temporaries.h"

namespace zavorin {

bool open_stale(const std::string& name, File& file) {
  bool created = false;
  return open_unfollowed(name.c_str(), false, 0, file, created) == Opened::regular &&
         owned_by_runner(file) && try_lock_exclusive(file) && names_file(name.c_str(), file);
}

std::vector<Leftover> leftovers_here(const std::string& path) {
  const std::string last = file_name_of(path);
  if (last.empty() || last == "." || last == "..") return {};
  return leftovers_of(path);
}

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

}  // namespace zavorin
