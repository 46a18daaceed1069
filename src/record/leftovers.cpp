#include "record/leftovers.h"

#include "console/console.h"
#include "files/temporaries.h"
#include "record/record_file.h"

namespace zavorin {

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
