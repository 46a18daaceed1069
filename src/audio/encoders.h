// The writers behind Encoder, one for each encoding library: libsndfile's
// for FLAC and MP3, libvorbis's for Ogg Vorbis, libopusenc's for Ogg Opus.
// Each writes its stream into the output's File and takes its frames at
// its format's rate; Encoder resamples those of Opus and MP3 first. A
// library the build lacks leaves its writer out: Encoder asks for none of
// it then (missing_encoder()). Each library is loaded as the run first
// needs it (its *_unloaded(), its first writer, or its *_libraries()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_format.h"
#include "system/system.h"

namespace zavorin::encoders {

// What a stream carries before its sound: the Xiph comments of its
// header, or, for MP3, the ID3v2 tag it begins with.
struct Head {
  std::vector<std::pair<std::string, std::string>> comments;
  std::string id3v2;
};

class Writer {
 public:
  Writer() = default;
  virtual ~Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

  // Makes the library ready: false, with error(), where it refuses the
  // settings or the first bytes could not be written.
  virtual bool start() = 0;

  // Encodes `frames` interleaved stereo frames, 16-bit or floats within
  // -1 to 1 (the resampler's): false, with error(), where they could not
  // be encoded or written.
  virtual bool write(const std::int16_t* samples, std::size_t frames) = 0;
  virtual bool write(const float* samples, std::size_t frames) = 0;

  // Encodes what the library holds yet and ends the stream: false, with
  // error(), where that could not be written.
  virtual bool finish() = 0;

  // The system's words for a failed write, or the library's.
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// For each library: why it does not load in this run, in one line, as
// "libsndfile does not load: libsndfile.so.1: file too short", empty where
// it loads; its writer, null where it does not load; and the lines
// --version gives of it, its name and version, or why it does not load.

// FLAC or MP3 through libsndfile; `seekable` as Encoder takes it.
std::string sndfile_unloaded();
std::unique_ptr<Writer> sndfile_writer(AudioFormat format, const File& file, bool seekable,
                                       const Head& head);
std::vector<std::string> sndfile_libraries();

// Ogg Vorbis through libvorbisenc, libvorbis and libogg, at 49716 Hz.
std::string vorbis_unloaded();
std::unique_ptr<Writer> vorbis_writer(const File& file, const Head& head);
std::vector<std::string> vorbis_libraries();

// Ogg Opus through libopusenc and libopus, at 48000 Hz.
std::string opus_unloaded();
std::unique_ptr<Writer> opus_writer(const File& file, const Head& head);
std::vector<std::string> opus_libraries();

// A library's name as its version string has it, "libsndfile-1.2.0",
// as --version gives it: "libsndfile 1.2.0".
std::string spaced(std::string name);

// The serial number of the one stream of an Ogg file. A file of one
// stream needs no number unlike any other's, and a number drawn anew for
// each render would make two renders of a melody differ: every file gets
// this one, the bytes "zavo".
constexpr int kOggSerial = 0x7a61766f;

}  // namespace zavorin::encoders
