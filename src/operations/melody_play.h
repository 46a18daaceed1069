// A melody made ready to play, for every word that plays one: its song
// read from the record file and judged as the player would, the bank it
// plays with, and the render of its frames.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "audio/audio_format.h"
#include "audio/render.h"
#include "audio/tags.h"
#include "audio/source.h"
#include "console/console.h"
#include "files/output_file.h"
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

// Says, once, that this build cannot render.
void say_cannot_render();

// What the error lines call a file of the format: WAV, FLAC, OPUS, OGG, MP3.
Kind kind_of(AudioFormat format);

// True where this build writes `format`; false after the one line that
// says which library it was built without.
bool can_write(AudioFormat format);

// Prints the line of a render that did not happen, or stopped, for the
// melody `who` ("melody N NAME: "); `out` names the file a write failure
// is told of, and its kind (standard output, as WAV, where null).
void report_outcome(Playback outcome, const char* record, const Bank& bank, const std::string& who,
                    const OutputFile* out);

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
  // instrument the bank cannot give on standard error.
  bool measure();

  const SongLength& length() const { return length_; }
  void measured(const SongLength& length) { length_ = length; }

  // Gives the song's frames to `sink` as the render makes them: done, or
  // the outcome that report_outcome() tells.
  Playback play(const FrameSink& sink, const Progress& progress) const;

  // Renders the song into `out` as a file of `format`, which this build
  // writes (can_write()): false after the line that says why not, a
  // failed write as one of out.kind. Where `tags` are given and the
  // format has them, they go into the file once its stream is whole, with
  // the track's ReplayGain measured as the song is made (the sound at
  // 49716 Hz, before any resampling): only where the file can be gone
  // back in, not standard output, a FIFO or the null device, which are
  // written in order. On true the file is complete, out.file still open
  // and not yet named.
  bool render(OutputFile& out, AudioFormat format, const Progress& progress,
              const std::atomic<bool>* stopping, const AudioTags* tags = nullptr);

  // The tags of the melody's audio file: its name, the record file's name
  // without its folder and extension (both by the JSON rule for text),
  // its number among `count` melodies and this tool with its version.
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
};

}  // namespace zavorin
