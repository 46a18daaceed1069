#include <string>

#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/output_file.h"
#include "record/record_file.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

bool open_record(const char* record, File& file, Directory& directory) {
  return open_to_read(record, file) && read_directory(file, record, directory);
}

// Writes `melody` as a ROL file into `out`. Tracks that do not parse are
// written all the same, with zero counts, and a warning says so.
bool write_song(const File& record, const char* record_name, const Melody& melody,
                OutputFile& out) {
  if (!holds_a_song(melody)) {
    report(Kind::rec, record_name, "file damaged");
    return false;
  }
  unsigned char head[rol::kHeadSize];
  rol::Song song;
  if (!read_song(record, record_name, melody, head, song) ||
      !write_rol(record, record_name, melody, head, song, out.target(), out.name)) {
    return false;
  }
  if (!song.parsed) {
    warn((out.to_standard_output() ? std::string("standard output") : out.name) + ": melody " +
         std::to_string(melody.number) + " " + shown_name(melody.stored_name(), Stream::error) +
         ": the tracks do not parse (" + rol::describe(song.failure) +
         "): written whole, with zero counts");
  }
  return true;
}

// Takes `melody` out into a new file `name` (or standard output): refused
// where the name exists, written whole beside it and then named.
bool extract_to(const File& record, const char* record_name, const Melody& melody,
                const std::string& name, bool sync_folder) {
  return write_output(name, Kind::rol, sync_folder, [&](OutputFile& out) {
    return write_song(record, record_name, melody, out);
  });
}

// The file a melody of the whole record file is written to: its number,
// zero-padded to the width of the count, and its name made portable.
std::string numbered_name(const Melody& melody, std::int16_t count) {
  const std::string width = std::to_string(count);
  std::string number = std::to_string(melody.number);
  number.insert(0, width.size() - number.size(), '0');
  return number + "-" + portable_bytes(melody.stored_name()) + ".rol";
}

}  // namespace

bool extract_melody(const char* word, const char* record, const char* out) {
  File file;
  Directory directory;
  Melody melody;
  if (!open_melody(record, word, file, directory, melody)) return false;
  std::string name = out != nullptr ? std::string(out) : std::string();
  if (out == nullptr && !name_after(melody, ".rol", Kind::rol, name)) return false;
  return extract_to(file, record, melody, name, true) &&
         close_after_reading(file, Kind::rec, record);
}

bool extract_all(const char* record) {
  File file;
  Directory directory;
  if (!open_record(record, file, directory)) return false;
  // First every name is judged, so that where any exists nothing at all is
  // written; then each melody is written in turn.
  bool free = true;
  Walk walk = walk_heads(file, directory, [&](const EntryHead& entry) {
    const std::string name = numbered_name(melody_of(entry), directory.count);
    if (name_kind(name.c_str()) != Name::missing) {
      report(Kind::rol, name, "file exists");
      free = false;
    }
    return true;
  });
  std::string last;
  int written = 0;
  if (walk == Walk::done && free) {
    walk = walk_heads(file, directory, [&](const EntryHead& entry) {
      const Melody melody = melody_of(entry);
      last = numbered_name(melody, directory.count);
      if (!extract_to(file, record, melody, last, false)) return false;
      ++written;
      return true;
    });
  }
  if (walk == Walk::damaged || walk == Walk::read_failed) {
    report(Kind::rec, record, walk == Walk::damaged ? "file damaged" : "read failed");
  }
  // The names are made durable once, for all of them.
  bool done = walk == Walk::done && free;
  if (done && written > 0 && !sync_folder_of(last)) {
    report(Kind::rol, last, "write failed");
    done = false;
  }
  done = close_after_reading(file, Kind::rec, record) && done;
  // A run that stops after writing some files keeps them: it says how many,
  // last, and exits 3, as 1 would say that it wrote none.
  if (!done && written > 0) {
    warn("stopped after writing " + std::to_string(written) + " of " +
         std::to_string(directory.count) + " files");
    note_stopped_partway();
  }
  return done;
}

}  // namespace zavorin
