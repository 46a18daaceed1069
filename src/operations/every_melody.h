// Writing every melody of a record file, each into a file of its own named
// NN-NAME.EXT in the working folder: the one way --extract RECORD, --render
// RECORD and every later word of that kind go about it.
//
// Every melody is judged first, and where any cannot be written, or any of
// the names exists (in a forced run, any that -f does not replace, by
// judge_output_name()), nothing is written, with one line for each cause. Then
// the melodies are written, by several threads at once where the caller
// allows it, and each file is named whole in the order of the melodies:
// as it is done, or, for a writer that seals them, once every one is.
// A name that appears meanwhile stops the run there: the files named
// before it stay, and a last line says how many (the run then exits 3). A
// stop by a signal ends every job at once: a named file is whole, one not
// yet named leaves nothing under either name. Whatever a job prints is
// printed in the order of the melodies, one melody's lines together.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/output_file.h"
#include "record/melody_choice.h"
#include "record/record_file.h"
#include "system/system.h"

namespace zavorin {

// One melody as a writer is given it.
struct MelodyJob {
  const File& record;  // open for reading; where several jobs run at once, read it only at
                       // offsets (read_at, a ByteSource): its position is shared
  const char* record_name;
  const Directory& directory;
  Melody melody;
  std::string name;  // the file it is written to, NN-NAME.EXT
};

// What writes one melody. Where several jobs run at once, both calls run
// on threads of their own, for different melodies at once: a writer keeps
// nothing that two melodies share unless it guards it.
class MelodyWriter {
 public:
  virtual ~MelodyWriter() = default;

  // Told once, before any melody, of the record file and its directory.
  virtual void begin(const File& record, const char* record_name, const Directory& directory) {
    (void)record;
    (void)record_name;
    (void)directory;
  }

  // Judges the melody before anything is written: false after the line
  // (report(), warn()) that says why it cannot be written. Its output name
  // has been judged already.
  virtual bool judge(const MelodyJob& job) = 0;

  // Writes the melody, judged good, into `out.target()`, a new file: false
  // after its own error line. `stopping` turns true when the run stops
  // before this melody: a long writer may look at it and give up, and what
  // it prints then is dropped.
  virtual bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>& stopping) = 0;

  // Whether the files wait, each open and not yet named, until every
  // melody is written, to be finished by seal() and only then named.
  // Asked once, before the first is written; `can` is false where the run
  // may not hold them all open at once.
  virtual bool seal_at_end(bool can) {
    (void)can;
    return false;
  }

  // Told once every melody is written, before the first seal().
  virtual void written_all() {}

  // Finishes a file written whole, before it is named: false after its own
  // error line. Runs as write() does, on threads of their own.
  virtual bool seal(const MelodyJob& job, OutputFile& out) {
    (void)job;
    (void)out;
    return true;
  }
};

struct EveryMelody {
  std::string_view extension;        // ".rol"
  Kind kind = Kind::rol;             // what the error lines call an output file
  const char* each_line = nullptr;   // "extracting": "extracting: 01-intro.rol" on the console
                                     // once the file is named, where the run is not quiet
  const char* progress = nullptr;    // "rendered": "zavorin: 3 of 32 melodies rendered", one
                                     // line drawn again on a terminal as they are named,
                                     // where the run is not quiet
  unsigned jobs = 1;                 // melodies at once, never more than the record file
                                     // holds; 1 writes them in turn on this thread
};

// The file a melody of the whole record file is written to: its number,
// zero-padded to the width of the count, its name made portable, and the
// extension.
std::string numbered_name(const Melody& melody, std::int16_t count, std::string_view extension);

// Writes every melody of `record` as above. True when every one was
// written, and for a record file that holds none, which a line on standard
// error tells.
bool write_every_melody(const char* record, const EveryMelody& how, MelodyWriter& writer);

}  // namespace zavorin
