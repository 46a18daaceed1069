// Writing the frames of a render as FLAC, Ogg Opus, Ogg Vorbis or MP3: the
// one place that talks to the encoding libraries (libsndfile for FLAC and
// MP3, libvorbis and libogg for Ogg Vorbis, libopusenc and libopus for Ogg
// Opus, and libsoxr for the formats that take another rate). A build
// without some of them keeps these calls: missing_encoder() then tells
// which library a format lacks, and an Encoder of such a format fails to
// start. Each library is loaded as the run first needs it, never linked:
// one that does not load leaves its formats unwritten as well, and
// unloaded_encoder() tells why.
//
// The formats, as every build that has them writes them:
//   FLAC        16-bit, at the render's own 49716 Hz: the WAV's samples
//   Ogg Vorbis  quality 6 (libvorbis -q 6, about 192 kbit/s nominal), 49716 Hz
//   Ogg Opus    128 kbit/s, variable, at 48000 Hz, output gain 0
//   MP3         VBR V2 (LAME -V 2), at 48000 Hz
// Opus and MP3 take only standard rates: their frames are resampled from
// 49716 Hz to 48000 Hz by libsoxr, a block at a time as they come.
//
// The same frames give the same bytes on every run: an Ogg file's one
// stream always has the same serial number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_format.h"
#include "audio/tags.h"
#include "system/system.h"

namespace zavorin {

// The library a format needs that this build was made without, as
// "libsndfile", "libvorbis", "libopusenc" or "libsoxr"; empty where the
// build writes it (WAV always).
std::string_view missing_encoder(AudioFormat format);

// Why this run cannot load the libraries a format needs, in one line, as
// "libsndfile does not load: libsndfile.so.1: file too short"; empty where
// they load, and where the build lacks one (missing_encoder()) or the
// format needs none (WAV). The first call for a format loads them.
std::string unloaded_encoder(AudioFormat format);

// The rate a format's file is written at: 49716 Hz, or 48000 Hz for Opus
// and MP3.
std::int32_t encoded_rate(AudioFormat format);

// The encoding libraries this build uses, one name and version each, as
// "libsndfile 1.2.0", or, for one that does not load, the line
// unloaded_encoder() gives; empty in a build without any. Loads them all.
std::vector<std::string> encoding_libraries();

// Writes one file of a format other than WAV into `file`, from the start
// of its stream. Where `seekable`, `file` is a new, empty regular file that
// it writes at offsets and may go back in, so that the encoder fills in
// what it knows only at the end (FLAC's length and checksum, MP3's LAME
// header; the Ogg formats are written in order always); elsewhere (standard output, a FIFO, the null device) it writes
// in order only: a seek there fails, and the encoder leaves those fields as
// a stream leaves them. The file stays open: once finish() is done, a
// caller may edit it further (tags) before it is named.
//
// Where `head` is given, the stream carries those tags that are known
// before its sound (head_comments(), head_id3v2()) from its start: for a
// stream that cannot be gone back in, whose tags no one can add later.
class Encoder {
 public:
  Encoder(AudioFormat format, const File& file, bool seekable, const AudioTags* head = nullptr);
  ~Encoder();
  Encoder(const Encoder&) = delete;
  Encoder& operator=(const Encoder&) = delete;

  // Makes the encoder ready. False where the build lacks the format, or its
  // library does not load or refuses it, or its first bytes could not be
  // written: error() says why.
  bool start();

  // Encodes `frames` stereo frames of interleaved 16-bit samples at 49716
  // Hz, left first: false, after which the file is of no use, when they
  // could not be encoded or written.
  bool write(const std::int16_t* samples, std::size_t frames);

  // Encodes what the encoder holds yet and ends the stream: false where a
  // write, or the library's close, failed. Called once, after the last
  // write; the destructor of one not finished closes it without a word.
  bool finish();

  // Why the last call failed: the system's words for a failed write, or
  // the library's.
  const std::string& error() const { return error_; }

 private:
  struct State;
  AudioFormat format_;
  const File& file_;
  bool seekable_;
  const AudioTags* head_;
  std::unique_ptr<State> state_;
  std::string error_;
};

}  // namespace zavorin
