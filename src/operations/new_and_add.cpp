// The words that put a song into a record file: --new (and -n) makes a
// record file of it, --add (and -a) adds it behind the last melody.
#include <string>

#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "operations/operations.h"
#include "record/file_kind.h"
#include "record/instrument_needs.h"
#include "record/melody_entry.h"
#include "record/melody_name.h"
#include "record/record_file.h"
#include "record/replace.h"
#include "system/system.h"

namespace zavorin {
namespace {

std::string counted(std::int64_t count, const char* one, const char* more) {
  return std::to_string(count) + " " + (count == 1 ? one : more);
}

// What a record file holds, for the lines that tell of it: "3 melodies and
// a bank", and with `entries` "3 melodies and a bank of 10363 entries" (of
// its size in bytes where it holds no whole header).
std::string holdings(const File& file, const Directory& directory, bool entries) {
  std::string text = counted(directory.count, "melody", "melodies");
  const std::int64_t size = directory.offset - kBankAt;
  if (size <= 0) return text + " and no bank";
  text += " and a bank";
  if (!entries) return text;
  FileBank bank(file, kBankAt, size);
  const bank::Layout layout = bank::parse(bank, size);
  const bool has_header = layout.status == bank::Status::ok || layout.status == bank::Status::no_signature;
  return text + " of " + (has_header ? counted(layout.entries(), "entry", "entries") : counted(size, "byte", "bytes"));
}

// Whether the file `target` names may be replaced by a new record file
// made from the song. A missing file may be created where its folder takes
// a new file. An existing one must be a record file or empty, and must not
// be the song itself; it must hold no melody unless `replace` lets it, and
// then `held` tells what it holds. When it exists, `target.file` holds it
// open, locked when `exclusive`.
bool can_replace(Target& target, const Song& song, Replace replace, bool exclusive, std::string& held) {
  const char* record = target.record;
  bool reopened = false;
  held.clear();
  target.file = File();
  if (name_kind(target.path.c_str()) == Name::missing) {
    if (folder_writable(target.path)) return true;
    report_not_opened(Kind::rec, record, Access::read_write);
    return false;
  }
  if (!open_locked(target.path.c_str(), Access::read_write, exclusive, target.file, reopened)) {
    report_not_opened(Kind::rec, record, Access::read_write);
    return false;
  }
  if (same_file(target.file, song.file)) {
    report(Kind::rec, record, "is the ROL file");
    return false;
  }
  if (!refuse_wrong_kind(target.file, Kind::rec, record)) return false;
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
  // exact word may throw melodies away, and the long one only in a forced
  // run. A file whose melodies cannot be counted is not thrown away either.
  Directory directory;
  if (size > 0 && (replace == Replace::without_melodies || (replace == Replace::when_forced && !forced()))) {
    if (!read_directory(target.file, record, directory)) return false;
    if (directory.count != 0) {
      report(Kind::rec, record,
             replace == Replace::without_melodies
                 ? "holds melodies, and only -n replaces it"
                 : "holds " + holdings(target.file, directory, false) + "; give -f to replace them, or add with --add");
      return false;
    }
  } else if (size > 0 && find_directory(target.file, directory) == Found::ok && directory.count > 0) {
    held = holdings(target.file, directory, true);
  }
  return check_one_name(target);
}

// What both words take first: the melody name given on the command line,
// where one is, the song, and the record file a link named as it leads to.
bool take_song(const char* record, const char* rol, const char* given,
               unsigned char (&name)[kNameSize], Song& song, Target& target) {
  return (given == nullptr || take_name(record, given, name)) && open_song(rol, song) &&
         find_target(record, target);
}

}  // namespace

namespace {

// Makes the record file, or replaces the one `target` names, with the song
// named `name`, once it is judged again under the lock: the name may lead
// elsewhere by now. Where `adding`, only where no file stands, and says so.
// The melodies it replaces hold no name the new one could clash with; what
// they were is told.
bool make_record(Target& target, const char* rol, Replace replace, const unsigned char (&name)[kNameSize],
                 Song& song, bool adding) {
  const char* record = target.record;
  if (adding && name_kind(target.path.c_str()) != Name::missing) {
    report(Kind::rec, record, "was made by another run meanwhile");
    return false;
  }
  std::string held;
  if (!can_replace(target, song, replace, true, held)) return false;
  if (!print_count(0)) return false;
  if (!replace_record(target, [&](const File& to) {
        const Copy written = write_new_record(to, song, name);
        if (written == Copy::read_failed) report(Kind::rol, rol, "read failed");
        return written;
      })) {
    return false;
  }
  if (adding) warn("made " + shown_name(record, Stream::error));
  if (!held.empty()) warn("replaced " + shown_name(record, Stream::error) + ": " + held);
  // A new record file holds no bank.
  Needs needs;
  if (song.parsed.parsed) needs.add(song.parsed, 1);
  (void)warn_of_lacking(nullptr, bank::Layout(), needs, record);
  close_after_change(song.file, rol);
  close_after_change(target.file, std::string("the old ") + record);
  return true;
}

}  // namespace

bool new_record_file(const char* record, const char* rol, Replace replace, const char* given) {
  // A link named as the record file is written through: the file it leads
  // to is the one replaced.
  unsigned char name[kNameSize];
  Song song;
  Target target;
  std::string held;
  if (!take_song(record, rol, given, name, song, target)) return false;
  if (!can_replace(target, song, replace, false, held)) return false;
  target.file = File();
  if (given == nullptr && !ask_name(rol, name)) return false;
  return make_record(target, rol, replace, name, song, false);
}

namespace {

// Whether the record file takes one more melody: the directory and every
// counted entry whole, and room in the count.
bool can_add(const File& file, const char* record, Directory& directory) {
  if (!read_directory(file, record, directory)) return false;
  if (directory.count == kMaxMelodies) {
    report(Kind::rec, record, "file full");
    return false;
  }
  return check_entries(file, record, directory);
}

}  // namespace

bool add_melody(const char* record, const char* rol, const char* given, bool make_missing) {
  unsigned char name[kNameSize];
  Song song;
  Target target;
  if (!take_song(record, rol, given, name, song, target)) return false;
  const char* path = target.path.c_str();
  // A record file that does not exist is made holding the one melody, as
  // --new makes it; one that another run made while the user typed takes
  // the melody behind its own.
  bool named = false;
  if (make_missing && name_kind(path) == Name::missing) {
    std::string held;
    if (!can_replace(target, song, Replace::without_melodies, false, held)) return false;
    if (given == nullptr && !ask_name(rol, name)) return false;
    if (name_kind(path) == Name::missing) {
      return make_record(target, rol, Replace::without_melodies, name, song, true);
    }
    named = true;
  }
  File file;
  bool reopened = false;
  if (!open_locked(path, Access::read_write, false, file, reopened)) {
    report_not_opened(Kind::rec, record, Access::read_write);
    return false;
  }
  // The files decide the refusals before the name is asked for; the lock
  // is given back while the user types, so that a listing never waits on a
  // prompt.
  Directory seen;
  if (!can_add(file, record, seen)) return false;
  if (!unlock(file)) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  if (given == nullptr && !named && !ask_name(rol, name)) return false;

  // Whatever changed while the user typed is judged again under the lock.
  // Only a run that changed the file changes its size, and one that
  // replaced it replaces the file itself: where neither happened the walk
  // stands as it was.
  if (!open_locked(path, Access::read_write, true, file, reopened)) {
    report_not_opened(Kind::rec, record, Access::read_write);
    return false;
  }
  Directory directory;
  if (!read_directory(file, record, directory)) return false;
  if (!reopened && directory.size == seen.size && directory.offset == seen.offset &&
      directory.count == seen.count) {
    directory.end = seen.end;
  } else if (!can_add(file, record, directory)) {
    return false;
  }
  // A name given on the command line chooses its melody later: no other
  // may hold it.
  if (given != nullptr) {
    const std::int32_t holder = melody_named(file, record, directory, given);
    if (holder < 0) return false;
    if (holder > 0) {
      report(Kind::rec, record,
             "melody name " + shown_name(given, Stream::error_lines) + " is held by melody " +
                 std::to_string(holder));
      return false;
    }
  }
  if (!print_count(directory.count)) return false;

  // No stop lands between the new count and the end of the run, which
  // tells of it.
  HoldSignals hold;
  const Copy written = append_entry(file, directory, song, name);
  if (written != Copy::done) {
    if (written == Copy::read_failed) {
      report(Kind::rol, rol, "read failed");
    } else {
      report(Kind::rec, record, "write failed");
    }
    return false;
  }
  note_change_made();
  // The song is read whole: its descriptor goes back before the warnings.
  close_after_change(song.file, rol);
  warn_after_add(file, record, directory, song.parsed, directory.count + 1);
  // The entry and the count are durable: a close that reports an error now
  // changes nothing of that, and a script that retried would add the
  // melody twice.
  close_after_change(file, record);
  return true;
}

}  // namespace zavorin
