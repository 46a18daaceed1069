#include "record/output_file.h"

#include <optional>

#include "record/output.h"

namespace zavorin {

bool open_output(const std::string& name, Kind kind, OutputFile& out) {
  out.name = name;
  out.kind = kind;
  if (out.to_standard_output()) {
    if (!is_terminal(standard_output())) return true;
    report(kind, name, "not written to a terminal");
    return false;
  }
  if (name_kind(name.c_str()) != Name::missing) {
    report(kind, name, "file exists");
    return false;
  }
  out.file = create_unnamed(name, out.temporary);
  if (out.file) return true;
  report(kind, name, "write failed");
  return false;
}

bool close_output(OutputFile& out, bool sync_folder) {
  if (out.to_standard_output()) return true;
  Naming named = Naming::failed;
  if (sync_all(out.file)) {
    named = give_name(out.file, out.temporary, out.name);
    out.temporary.clear();  // give_name() removed it
  }
  // A file that was named but is not sure to be whole loses its name again.
  if (named == Naming::named && (!out.file.close() || (sync_folder && !sync_folder_of(out.name)))) {
    remove_name(out.name);
    named = Naming::failed;
  }
  if (named == Naming::named) return true;
  drop_output(out);
  report(out.kind, out.name, named == Naming::exists ? "file exists" : "write failed");
  return false;
}

void drop_output(OutputFile& out) {
  if (!out.temporary.empty()) remove_name(out.temporary);
  out.temporary.clear();
  out.file = File();
}

bool write_output(const std::string& name, Kind kind, bool sync_folder,
                  const std::function<bool(OutputFile& out)>& write) {
  OutputFile out;
  if (!open_output(name, kind, out)) return false;
  std::optional<HoldSignals> hold;
  if (!out.temporary.empty()) hold.emplace();
  if (!write(out)) {
    drop_output(out);
    return false;
  }
  return close_output(out, sync_folder);
}

}  // namespace zavorin
