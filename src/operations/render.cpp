#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/render.h"
#include "audio/loudness.h"
#include "audio/source.h"
#include "audio/tags.h"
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

// Every melody of the record file as NN-NAME.EXT of one format, with its
// own bank: each judged and measured first, the lengths kept for the
// renders. A format with tags waits for the album's gain: every file is
// written and measured, then tagged and named once all are.
class AudioWriter : public PlayedMelodies {
 public:
  explicit AudioWriter(AudioFormat format) : format_(format) {}

  void begin(const File& record, const char* record_name, const Directory& directory) override {
    PlayedMelodies::begin(record, record_name, directory);
    gains_.assign(static_cast<std::size_t>(directory.count) + 1, std::nullopt);
  }

  bool seal_at_end(bool can) override {
    if (format_ == AudioFormat::wav || tags_library().empty()) return false;
    if (!can) {
      warn("the files carry no album gain: this run may not hold every one of them open until "
           "the last is measured");
    }
    sealing_ = can;
    return can;
  }

  bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>& stopping) override {
    MelodyPlay play(job.record, job.record_name, job.melody, bank());
    if (!ready(job, play)) return false;
    const AudioTags tags = play.tags(job.directory.count);
    if (!sealing_) return play.render(out, format_, {}, &stopping, &tags);
    // Measured, and tagged once all are, but where it is a stream.
    TrackMeasure measure;
    measure.album = take_meter();
    const bool rendered = play.render(out, format_, {}, &stopping, &tags, &measure);
    give_back(measure.album);
    if (rendered) {
      gains_[static_cast<std::size_t>(job.melody.number)] = measure.gain;
      if (measure.failed) unmeasured_.store(true);
    }
    return rendered;
  }

  void written_all() override {
    double peak = 0;
    for (const std::optional<Gain>& gain : gains_) {
      if (gain.has_value()) peak = std::max(peak, gain->peak);
    }
    std::vector<const Loudness*> parts;
    for (const Loudness& meter : meters_) parts.push_back(&meter);
    if (!unmeasured_.load()) album_ = album_gain(parts, peak);
  }

  bool seal(const MelodyJob& job, OutputFile& out) override {
    // A file written straight has gone by in order: it takes no tags.
    if (out.straight || out.to_standard_output()) return true;
    AudioTags tags = melody_tags(job.melody, job.record_name, job.directory.count);
    tags.track_gain = gains_[static_cast<std::size_t>(job.melody.number)];
    tags.album_gain = album_;
    return tag_file(out, format_, tags);
  }

 private:
  // A meter of the album's parts for one render at a time: as many are
  // made as renders run at once, and each takes the tracks of its renders
  // in turn.
  Loudness* take_meter() {
    const std::lock_guard<std::mutex> lock(meters_mutex_);
    if (free_meters_.empty()) return &meters_.emplace_back(Loudness::Of::album_part);
    Loudness* const meter = free_meters_.back();
    free_meters_.pop_back();
    return meter;
  }

  void give_back(Loudness* meter) {
    const std::lock_guard<std::mutex> lock(meters_mutex_);
    free_meters_.push_back(meter);
  }

  AudioFormat format_;
  bool sealing_ = false;
  std::vector<std::optional<Gain>> gains_;  // each melody's, by its number
  std::atomic<bool> unmeasured_{false};     // a track's meter failed
  std::optional<Gain> album_;
  std::mutex meters_mutex_;
  std::deque<Loudness> meters_;  // stays in place as it grows
  std::vector<Loudness*> free_meters_;
};

}  // namespace

bool render_melody(const char* word, const char* bnk, const char* record, const char* out,
                   std::optional<AudioFormat> format) {
  const AudioFormat chosen = format.has_value() ? *format
                             : out != nullptr && std::string_view(out) != kStandardOutput
                                 ? format_of_name(out)
                                 : AudioFormat::wav;
  if (!can_write(chosen)) return false;
  const Kind kind = kind_of(chosen);
  OpenMelody opened;
  if (!opened.open(word, bnk, record, out, format_extension(chosen), kind)) return false;
  MelodyPlay play(opened.file, record, opened.melody, opened.bank);
  if (!play.read() || !play.measure()) return false;
  const bool written = write_output(opened.out, kind, true, [&](OutputFile& sound) {
    ProgressLine progress;
    const AudioTags tags = play.tags(opened.directory.count);
    const bool rendered = play.render(sound, chosen, progress.told(), nullptr, &tags);
    progress.end();
    return rendered;
  });
  return written && opened.close(record);
}

bool render_all(const char* record, unsigned jobs, std::optional<AudioFormat> format) {
  const AudioFormat chosen = format.value_or(AudioFormat::wav);
  if (!can_write(chosen)) return false;
  AudioWriter writer(chosen);
  // Unless asked, as many at once as the processors this run may use, up
  // to 32.
  if (jobs == 0) jobs = std::min(usable_processors(), kMostJobsByDefault);
  const bool written = write_every_melody(
      record, EveryMelody{format_extension(chosen), kind_of(chosen), "writing", "rendered", jobs},
      writer);
  if (writer.cannot_play()) say_cannot_render();
  return written;
}

}  // namespace zavorin
