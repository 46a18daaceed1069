#include <string>

#include "console/console.h"
#include "files/file_sources.h"
#include "files/output_file.h"
#include "midi/midi_file.h"
#include "operations/every_melody.h"
#include "operations/operations.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "rol/player.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The file's bytes go to the output file as the writer gives them. A new
// file of the run's own takes the tracks' lengths afterwards; standard
// output, a FIFO and the null device, written straight, are written front
// to back only, each track measured first.
class FileSink : public midi::Sink {
 public:
  explicit FileSink(const OutputFile& out) : out_(out) {}
  bool write(const unsigned char* data, std::size_t size) override {
    return write_all(out_.target(), data, size);
  }
  bool rewrites() const override { return !out_.to_standard_output() && !out_.straight; }
  bool write_at(std::int64_t offset, const unsigned char* data, std::size_t size) override {
    return zavorin::write_at(out_.target(), offset, data, size);
  }

 private:
  const OutputFile& out_;
};

// Why a MIDI file cannot hold a song that the player plays, after "melody
// N NAME: "; empty where it can.
std::string why_not_midi(const rol::Song& song) {
  const midi::Judgement judged = midi::judge(song);
  const std::string tempo = "a tempo of " + printed(judged.microseconds, "%.9g") +
                            " microseconds a quarter note at tick " + std::to_string(judged.tick);
  switch (judged.refusal) {
    case midi::Refusal::none:
      break;
    case midi::Refusal::no_division:
      return "0 ticks a beat, which a MIDI file cannot hold";
    case midi::Refusal::division_too_large:
      return std::to_string(song.head.ticks_per_beat) + " ticks a beat, more than the " +
             std::to_string(midi::kMostDivision) + " a MIDI file holds";
    case midi::Refusal::tempo_too_slow:
      return tempo + ", slower than the " + printed(midi::kSlowestTempo, "%.0f") +
             " a MIDI file holds";
    case midi::Refusal::tempo_too_fast:
      return tempo + " rounds to 0, faster than a MIDI file holds";
  }
  return std::string();
}

// A melody judged and ready to be written as a MIDI file.
struct MidiSong {
  Melody melody;
  unsigned char head[rol::kHeadSize] = {};
  rol::Song song;
};

// Reads the melody and judges it: refused, with the line --render gives,
// where the player cannot play it, and where a MIDI file cannot hold it.
bool judge_melody(const File& record, const char* record_name, const Melody& melody,
                  MidiSong& out) {
  out.melody = melody;
  rol::Performance play;
  if (!read_playable(record, record_name, melody, out.head, out.song, play)) return false;
  const std::string why = why_not_midi(out.song);
  if (!why.empty()) {
    report(Kind::rec, record_name, melody_who(melody, Stream::console) + why);
    return false;
  }
  return true;
}

// Writes a judged melody into `out`, then says on standard error what the
// file leaves out or holds otherwise than the render plays it.
bool write_melody(const File& record, const char* record_name, const MidiSong& midi_song,
                  OutputFile& out) {
  const rol::Song& song = midi_song.song;
  FileTrackBytes tracks(record, tracks_at(midi_song.melody), tracks_size(midi_song.melody));
  FileSink sink(out);
  const midi::Written written = midi::write(song, midi_song.melody.stored_name(), tracks, sink);
  if (written.outcome == midi::Outcome::read_failed) report(Kind::rec, record_name, "read failed");
  if (written.outcome == midi::Outcome::write_failed) report(Kind::mid, out.name, "write failed");
  if (written.outcome != midi::Outcome::done) return false;
  const std::string name = melody_who(midi_song.melody, Stream::error);
  if (!written.time_signature) {
    warn(name + std::to_string(song.head.beats_per_measure) +
         " beats a measure, which a MIDI time signature cannot hold: the file has none");
  }
  if (song.head.ticks_per_beat > rol::kMostTicksPerBeat) {
    warn(name + std::to_string(song.head.ticks_per_beat) + " ticks a beat, above the player's cap of " +
         std::to_string(rol::kMostTicksPerBeat) + ": the render plays " +
         printed(static_cast<double>(song.head.ticks_per_beat) / rol::kMostTicksPerBeat, "%g") +
         " times slower than the MIDI file, which keeps the song's own tempo");
  }
  if (written.left_out > 0) {
    warn(name + std::to_string(written.left_out) +
         (written.left_out == 1 ? " event" : " events") +
         " left out, which the player never takes or ignores");
  }
  if (written.empty_notes > 0) {
    warn(name + std::to_string(written.empty_notes) +
         (written.empty_notes == 1 ? " note" : " notes") +
         " of no duration left out; the render holds each for a tick, and the notes behind it "
         "a tick later");
  }
  return true;
}

// Each melody of the record file as a MIDI file of its own.
class MidiWriter : public MelodyWriter {
 public:
  bool judge(const MelodyJob& job) override {
    MidiSong song;
    return judge_melody(job.record, job.record_name, job.melody, song);
  }
  bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>& /*stopping*/) override {
    // Read again: the writers keep nothing between the two calls.
    MidiSong song;
    return judge_melody(job.record, job.record_name, job.melody, song) &&
           write_melody(job.record, job.record_name, song, out);
  }
};

}  // namespace

bool midi_melody(const char* word, const char* record, const char* out) {
  File file;
  Directory directory;
  Melody melody;
  if (!open_melody(record, word, file, directory, melody)) return false;
  std::string name = out != nullptr ? std::string(out) : std::string();
  if (out == nullptr && !name_after(melody, ".mid", Kind::mid, name)) return false;
  MidiSong song;
  if (!judge_melody(file, record, melody, song)) return false;
  return write_output(name, Kind::mid, true,
                      [&](OutputFile& midi) { return write_melody(file, record, song, midi); }) &&
         close_after_reading(file, Kind::rec, record);
}

bool midi_all(const char* record) {
  MidiWriter writer;
  EveryMelody how;
  how.extension = ".mid";
  how.kind = Kind::mid;
  how.each_line = "writing";
  return write_every_melody(record, how, writer);
}

}  // namespace zavorin
