#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/render.h"
#include "audio/source.h"
#include "audio/wav.h"
#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "files/output_file.h"
#include "operations/every_melody.h"
#include "operations/melody_play.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "report/problem.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The jobs of a render of every melody where -j does not say: the
// processors the run may use, up to this many.
constexpr unsigned kMostJobsByDefault = 32;

// The progress of a render on a terminal: one line, drawn again with a
// carriage return after each second of sound, ended by a line end.
class ProgressLine {
 public:
  ProgressLine() : shown_(shows_progress()) {}
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Nothing where standard error is not a terminal.
  Progress told() {
    if (!shown_) return {};
    return [](double rendered, double length) {
      char line[96];
      std::snprintf(line, sizeof line, "zavorin: %.1f of %.1f seconds rendered", rendered, length);
      draw_status_line(line);
    };
  }

  // Ends the line, so that what follows stands on a line of its own.
  void end() { keep_status_line(); }

 private:
  bool shown_;
};

// Every melody of the record file as NN-NAME.wav, with its own bank: each
// judged and measured first, the lengths kept for the renders.
class WavWriter : public PlayedMelodies {
 public:
  bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>& stopping) override {
    MelodyPlay play(job.record, job.record_name, job.melody, bank());
    return ready(job, play) && play.render(out, {}, &stopping);
  }
};

}  // namespace

bool render_melody(const char* word, const char* bnk, const char* record, const char* out) {
  OpenMelody opened;
  if (!opened.open(word, bnk, record, out, ".wav", Kind::wav)) return false;
  MelodyPlay play(opened.file, record, opened.melody, opened.bank);
  if (!play.read() || !play.measure()) return false;
  const bool written = write_output(opened.out, Kind::wav, true, [&](OutputFile& wav) {
    ProgressLine progress;
    const bool rendered = play.render(wav, progress.told(), nullptr);
    progress.end();
    return rendered;
  });
  return written && opened.close(record);
}

bool render_all(const char* record, unsigned jobs) {
  WavWriter writer;
  // Unless asked, as many at once as the processors this run may use, up
  // to 32.
  if (jobs == 0) jobs = std::min(usable_processors(), kMostJobsByDefault);
  const bool written =
      write_every_melody(record, EveryMelody{".wav", Kind::wav, "writing", "rendered", jobs}, writer);
  if (writer.cannot_play()) say_cannot_render();
  return written;
}

}  // namespace zavorin
