// A melody made ready to play, for every word that plays one: its song
// read from the record file and judged as the player would, the bank it
// plays with, and the render of its frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_format.h"
#include "audio/chip_writes.h"
#include "audio/render.h"
#include "audio/tags.h"
#include "audio/source.h"
#include "console/console.h"
#include "files/output_file.h"
#include "operations/every_melody.h"
#include "record/melody_choice.h"
#include "record/record_file.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {

// The bank a melody plays with: the record file's own bank block, or a BNK
// file given in its place.
struct Bank {
  File file;  // the BNK file, where one is given
  const File* record = nullptr;  // the record file, where its bank block plays
  std::int64_t at = 0;           // where the bank stands in its file, and its size
  std::int64_t size = 0;
  Kind kind = Kind::rec;
  const char* name = nullptr;
  std::optional<FileRegion> bytes;
};

// Takes the bank a melody of `record` (open as `file`, its directory read)
// plays with: the BNK file `bnk`, opened, where one is given, or else the
// record file's own bank block. False after the line that says why not.
bool take_bank(const char* bnk, const char* record, const File& file, const Directory& directory,
               Bank& bank);

// A melody a word plays, opened with the bank it plays with, and the name
// of the file it is written to. Kept in place: the bank reads its files.
struct OpenMelody {
  File file;
  Directory directory;
  Melody melody;
  Bank bank;
  std::string out;  // the output's name

  OpenMelody() = default;
  OpenMelody(const OpenMelody&) = delete;
  OpenMelody& operator=(const OpenMelody&) = delete;

  // Opens the melody `word` names in `record` as open_melody() does, takes
  // its bank as take_bank() does, and names the output `out`, or where it
  // is null NAME`extension` as name_after() does; false after the line
  // that says why not.
  bool open(const char* word, const char* bnk, const char* record, const char* out_name,
            std::string_view extension, Kind kind);

  // The same for a word that writes no output: the melody and its bank.
  bool open(const char* word, const char* bnk, const char* record);

  // Closes the files read, after a run that wrote its output; false after
  // the line that says a read failed.
  bool close(const char* record);
};

// Says, once, that this build cannot render.
void say_cannot_render();

// What the error lines call a file of the format: WAV, FLAC, OPUS, OGG, MP3.
Kind kind_of(AudioFormat format);

// True where this run writes `format` (loading its libraries); false after
// the one line that says which library the build lacks, or which does not
// load and why.
bool can_write(AudioFormat format);

// Prints the line of a render that did not happen, or stopped, for the
// melody `who` ("melody N NAME: "); `out` names the file a write failure
// is told of, and its kind (standard output, as WAV, where null).
void report_outcome(Playback outcome, const char* record, const Bank& bank, const std::string& who,
                    const OutputFile* out);

// The tags of a melody's audio file: its name, the record file's name
// without its folder and extension (both by the JSON rule for text), its
// number among `count` melodies and this tool with its version.
AudioTags melody_tags(const Melody& melody, const char* record_name, std::int16_t count);

// Writes `tags` into the finished file `out` of `format`, by write_tags():
// false after the line that says they could not be written.
bool tag_file(const OutputFile& out, AudioFormat format, const AudioTags& tags);

// What a render measures for tags that wait for the album's: the track's
// gain, and its blocks in the meter of the album's part that `album` is.
struct TrackMeasure {
  Loudness* album = nullptr;
  std::optional<Gain> gain;
  bool failed = false;  // a meter failed: the album has no gain
};

// A melody made ready to play: its song read and rebuilt as the ROL file
// --extract writes (the header in memory, then the tracks where they stand
// in the record file), judged by the model and measured by the silent pass.
class MelodyPlay {
 public:
  MelodyPlay(const File& record, const char* record_name, const Melody& melody, const Bank& bank);
  MelodyPlay(const MelodyPlay&) = delete;
  MelodyPlay& operator=(const MelodyPlay&) = delete;

  // The melody as the lines name it: in error lines, and in warnings.
  std::string who_on(Stream stream) const;

  // Reads the song and gives every refusal of the player, as the model
  // foretells them (the same in a build without the playback library, and
  // the same as --check says): false after the line that says why.
  bool read();

  // The silent pass: every refusal comes before the output file is made,
  // that of a render the bank would leave silent first. Names each
  // instrument the bank cannot give on standard error. The player's writes
  // to the chip go to `writes`, where given, which must take them all; the
  // song then stays loaded for capture().
  bool measure(const WriteSink& writes = {});

  // The song as read() read it.
  const rol::Song& parsed() const { return song_; }

  const SongLength& length() const { return length_; }
  void measured(const SongLength& length) { length_ = length; }

  // Gives the song's frames to `sink` as the render makes them: done, or
  // the outcome that report_outcome() tells.
  Playback play(const FrameSink& sink, const Progress& progress) const;

  // Gives the player's writes to the chip to `sink` as it plays the song,
  // kept loaded where measure() was given writes: done, or the outcome
  // that report_outcome() tells.
  Playback capture(const WriteSink& sink) const;

  // Renders the song into `out` as a file of `format`, which this build
  // writes (can_write()): false after the line that says why not, a
  // failed write as one of out.kind. Where `tags` are given and the
  // format has them, they go into the file once its stream is whole, with
  // the track's ReplayGain measured as the song is made (the sound at
  // 49716 Hz, before any resampling): only where the file can be gone
  // back in. Standard output, a FIFO and the null device are written in
  // order, and carry from their start the tags known before the sound.
  // Where `measure` is given, the track is measured into it, and the tags
  // of a file are left to the caller. On true the file is complete,
  // out.file still open and not yet named.
  bool render(OutputFile& out, AudioFormat format, const Progress& progress,
              const std::atomic<bool>* stopping, const AudioTags* tags = nullptr,
              TrackMeasure* measure = nullptr);

  // The tags of the melody's audio file, by melody_tags().
  AudioTags tags(std::int16_t count) const;

  // Tells the outcome of play() where it is not done, a write failure as
  // one of `out` (standard output where null).
  void report(Playback outcome, const OutputFile* out) const;

 private:
  JoinedSource song() const { return JoinedSource(header_bytes_, tracks_); }

  const File& record_;
  const char* record_name_;
  const Melody& melody_;
  const Bank& bank_;
  rol::Song song_;
  unsigned char header_[rol::kHeaderSize] = {};
  const MemorySource header_bytes_{
      std::string_view(reinterpret_cast<const char*>(header_), sizeof header_)};
  const FileRegion tracks_;
  SongLength length_;
  std::unique_ptr<ChipSession> session_;  // the song kept loaded for capture()
};

// A writer of every melody of a record file that plays each with the
// record file's own bank: judge() reads, judges and measures the melody as
// --render does and keeps its length, which ready() gives the melody again
// for write().
class PlayedMelodies : public MelodyWriter {
 public:
  void begin(const File& record, const char* record_name, const Directory& directory) override;
  bool judge(const MelodyJob& job) override;

  // Whether a melody was refused only because this build cannot play: the
  // caller says so once, after the run.
  bool cannot_play() const { return cannot_play_.load(); }

 protected:
  const Bank& bank() const { return bank_; }

  // The silent pass of judge(), read and judged: play.measure() unless a
  // writer takes more of it.
  virtual bool measure(const MelodyJob& job, MelodyPlay& play);

  // Reads the melody into `play`, made of `job` and bank(), and gives it
  // the length judge() measured; false after the line that says why not.
  bool ready(const MelodyJob& job, MelodyPlay& play) const;

 private:
  Bank bank_;
  std::vector<SongLength> lengths_;
  std::atomic<bool> cannot_play_{false};
};

}  // namespace zavorin
