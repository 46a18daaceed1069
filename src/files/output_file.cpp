#include "files/output_file.h"

#include "console/console.h"
#include "files/temporaries.h"

namespace zavorin {

namespace {

enum class Straight { no, opened, refused };

// The names that are no file of the tool's making: the null device and a
// FIFO, opened to be written as they are, and the kinds that are refused.
Straight open_straight(const std::string& name, Kind kind, OutputFile& out) {
  const Special special = special_kind(name.c_str());
  switch (special) {
    case Special::none:
      return Straight::no;
    case Special::device:
      report(kind, name, "is a device");
      return Straight::refused;
    case Special::socket:
      report(kind, name, "is a socket");
      return Straight::refused;
    case Special::null_device:
    case Special::fifo:
      break;
  }
  out.file = open_special(name.c_str(), special, say_waiting_for_reader);
  out.straight = static_cast<bool>(out.file);
  if (out.straight) return Straight::opened;
  report(kind, name, "cannot be written");
  return Straight::refused;
}

}  // namespace

bool open_output(const std::string& name, Kind kind, OutputFile& out) {
  out.name = name;
  out.kind = kind;
  if (out.to_standard_output()) {
    if (!is_terminal(standard_output())) return true;
    report(kind, name, "not written to a terminal");
    return false;
  }
  // The null device and a FIFO are no files of the tool's making: nothing
  // is made or removed beside them.
  const Straight straight = open_straight(name, kind, out);
  if (straight != Straight::no) return straight == Straight::opened;
  // What a run cut off while it wrote this name left, the runner's own
  // whose lock is free, goes first, even where the name is then refused.
  remove_stale_temporaries(name);
  const Name kind_of_name = name_kind(name.c_str());
  if (kind_of_name == Name::invalid) {
    report(kind, name, "is not a name this system allows");
    return false;
  }
  if (kind_of_name != Name::missing) {
    // A folder the runner may not enter hides whether the name is there.
    report(kind, name, kind_of_name == Name::denied ? "cannot be written" : "file exists");
    return false;
  }
  out.file = create_unnamed(name);
  if (!out.file) out.file = create_locked(name, out.temporary);
  if (out.file) return true;
  // A folder the runner may not write takes no new file.
  report(kind, name, last_error_cause() == Cause::denied ? "cannot be written" : "write failed");
  return false;
}

bool close_output(OutputFile& out, bool sync_folder) {
  if (out.to_standard_output()) return true;
  if (out.straight) {
    if (out.file.close()) return true;
    report(out.kind, out.name, "write failed");
    return false;
  }
  Naming named = Naming::failed;
  // Made durable first, which may take long on a slow disk: a stop then
  // still ends the run at once and leaves nothing. Signals that stop a run
  // wait only while the file gets its name and is made sure: a stop leaves
  // the whole file under its name, or none.
  // A file written under a temporary name, readable by the runner alone
  // meanwhile, gets the mode of any new file first, as one made without a
  // name has.
  const bool durable = (out.temporary.empty() || give_new_mode(out.file)) && sync_all(out.file);
  HoldSignals hold;
  if (durable) {
    named = give_name(out.file, out.temporary, out.name);
    stop_removing(out.temporary);
    out.temporary.clear();  // give_name() removed it
  }
  // A file that was named but is not sure to be whole loses its name again.
  if (named == Naming::named && (!out.file.close() || (sync_folder && !sync_folder_of(out.name)))) {
    remove_name(out.name);
    named = Naming::failed;
  }
  // A file that has its name is a change of the folder: a failure after
  // it, the console's among them, no longer ends the run with status 1.
  if (named == Naming::named) {
    note_change_made();
    return true;
  }
  drop_output(out);
  report(out.kind, out.name, named == Naming::exists ? "file exists" : "write failed");
  return false;
}

void drop_output(OutputFile& out) {
  drop_temporary(out.temporary);
  out.file = File();
}

bool write_output(const std::string& name, Kind kind, bool sync_folder,
                  const std::function<bool(OutputFile& out)>& write) {
  OutputFile out;
  if (!open_output(name, kind, out)) return false;
  if (!write(out)) {
    drop_output(out);
    return false;
  }
  return close_output(out, sync_folder);
}

}  // namespace zavorin
