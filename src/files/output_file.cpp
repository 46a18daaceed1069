#include "files/output_file.h"

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "files/temporaries.h"

namespace zavorin {

namespace {

// The files this run reads; an output never takes the place of one.
std::vector<FileIdentity>& read_by_run() {
  static std::vector<FileIdentity> files;
  return files;
}

bool holds_file_read(const std::string& name) {
  if (read_by_run().empty()) return false;
  const File file = open_regular(name.c_str(), Access::read);
  if (!file) return false;
  const FileIdentity identity = identity_of(file);
  return identity != FileIdentity{} &&
         std::find(read_by_run().begin(), read_by_run().end(), identity) != read_by_run().end();
}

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

std::string exists_line(Name name, std::string_view or_else) {
  // A folder, or anything else that is no regular file nor a link, is
  // never replaced: -f is no way on there.
  if (name != Name::regular && name != Name::link) return "file exists";
  return std::string("file exists; give -f to replace it").append(or_else);
}

namespace {

// What stands under `name`, as -f judges it: a link that leads to a
// folder, a device, a FIFO or a socket (/dev/stdout among them) counts as
// what it leads to, and a name -f may not replace in a shared folder as
// one it never replaces, so that no line offers -f where it would not
// help, nor -f takes a system's link away.
Name as_forced_sees(const std::string& name, Name kind_of_name) {
  if (kind_of_name == Name::link && target_kind(name.c_str()) == Name::other) return Name::other;
  if ((kind_of_name == Name::regular || kind_of_name == Name::link) && !may_replace(name)) {
    return Name::denied;
  }
  return kind_of_name;
}

}  // namespace

void note_read_by_run(const File& file) {
  const FileIdentity identity = identity_of(file);
  if (identity != FileIdentity{}) read_by_run().push_back(identity);
}

bool judge_output_name(const std::string& name, Kind kind, std::string_view or_else) {
  const Name kind_of_name = name_kind(name.c_str());
  // Replaced, the file would be lost to the run that reads it, and to its
  // owner: a slip -f must not turn into the loss of a collection.
  if (kind_of_name == Name::regular && holds_file_read(name)) {
    report(kind, name, "is a file this run reads");
    return false;
  }
  // A name of standard output (/dev/stdout, /dev/fd/1, or the file it is
  // sent to) is what "-" is for: it is never made anew nor replaced.
  if ((kind_of_name == Name::regular || kind_of_name == Name::link) &&
      names_file(name.c_str(), standard_output())) {
    report(kind, name, "is standard output; give - to write there");
    return false;
  }
  const Name seen = as_forced_sees(name, kind_of_name);
  switch (kind_of_name) {
    case Name::missing:
      return true;
    case Name::invalid:
      report(kind, name, "is not a name this system allows");
      return false;
    case Name::denied:
      // A folder the runner may not enter hides whether the name is there.
      report(kind, name, "cannot be written");
      return false;
    case Name::regular:
    case Name::link:
      if (!forced() || seen == Name::other) break;
      if (seen != Name::denied) return true;
      report(kind, name, "cannot be written");
      return false;
    case Name::other:
      break;
  }
  report(kind, name, exists_line(seen, or_else));
  return false;
}

bool open_output(const std::string& name, Kind kind, OutputFile& out, std::string_view or_else) {
  out.name = name;
  out.kind = kind;
  out.or_else = or_else;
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
  if (!judge_output_name(name, kind, or_else)) return false;
  // A forced run renames its file over what stands there, which a file
  // without a name cannot be.
  out.replacing = forced();
  if (!out.replacing) out.file = create_unnamed(name);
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
  if (durable && out.replacing) {
    // What stands under the name now is judged again, as a folder or
    // another user's file may have taken its place meanwhile; the rename
    // then puts the new file, whole and durable, in its place in one step.
    if (!judge_output_name(out.name, out.kind, out.or_else)) {
      drop_output(out);
      return false;
    }
    if (rename_over(out.temporary, out.name)) {
      named = Naming::named;
      stop_removing(out.temporary);
      out.temporary.clear();
    }
  } else if (durable) {
    named = give_name(out.file, out.temporary, out.name);
    stop_removing(out.temporary);
    out.temporary.clear();  // give_name() removed it
  }
  const bool closed = named == Naming::named && out.file.close() &&
                      (!sync_folder || sync_folder_of(out.name));
  // A file that replaced another stays under its name: the old one is
  // gone, and the new one is whole on the disk, if not yet its name.
  if (named == Naming::named && !closed && out.replacing) {
    note_change_made();
    report(out.kind, out.name, "write failed");
    return false;
  }
  // A file that was named but is not sure to be whole loses its name again.
  if (named == Naming::named && !closed) {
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
  report(out.kind, out.name,
         named == Naming::exists ? exists_line(name_kind(out.name.c_str()), out.or_else)
                                  : "write failed");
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
