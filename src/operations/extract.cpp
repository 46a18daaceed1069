#include <string>

#include "console/console.h"
#include "files/output_file.h"
#include "operations/every_melody.h"
#include "operations/operations.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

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

// Each melody of the whole record file as a ROL file: a melody whose data
// cannot hold a song is refused before anything is written.
class RolWriter : public MelodyWriter {
 public:
  bool judge(const MelodyJob& job) override {
    if (holds_a_song(job.melody)) return true;
    report(Kind::rec, job.record_name, "file damaged");
    return false;
  }

  bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>&) override {
    return write_song(job.record, job.record_name, job.melody, out);
  }
};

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
  RolWriter writer;
  return write_every_melody(record, EveryMelody{".rol", Kind::rol, "extracting", nullptr, 1}, writer);
}

}  // namespace zavorin
