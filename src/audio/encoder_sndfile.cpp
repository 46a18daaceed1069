// FLAC and MP3 through libsndfile, which writes each through a virtual
// file over the output's File. The library is loaded by the first writer
// (ZAVORIN_SNDFILE_LIBRARY, its file's name).
#include <sndfile.h>

#include <algorithm>

#include "audio/encoder.h"
#include "audio/encoders.h"
#include "audio/loaded_library.h"
#include "audio/wav.h"

namespace zavorin::encoders {
namespace {

// The functions of libsndfile the writer calls.
struct Sndfile {
  decltype(&sf_open_virtual) open_virtual = nullptr;
  decltype(&sf_command) command = nullptr;
  decltype(&sf_set_string) set_string = nullptr;
  decltype(&sf_writef_short) writef_short = nullptr;
  decltype(&sf_writef_float) writef_float = nullptr;
  decltype(&sf_close) close = nullptr;
  decltype(&sf_error) error = nullptr;
  decltype(&sf_strerror) strerror = nullptr;
  decltype(&sf_error_number) error_number = nullptr;
  decltype(&sf_version_string) version_string = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_SNDFILE_LIBRARY,
                        {function("sf_open_virtual", open_virtual), function("sf_command", command),
                         function("sf_set_string", set_string),
                         function("sf_writef_short", writef_short),
                         function("sf_writef_float", writef_float), function("sf_close", close),
                         function("sf_error", error), function("sf_strerror", strerror),
                         function("sf_error_number", error_number),
                         function("sf_version_string", version_string)},
                        why);
  }
};

// MP3's quality as libsndfile maps it (its SFC_SET_COMPRESSION_LEVEL, 0
// best to 1 smallest): with the variable bitrate mode, LAME's VBR quality
// = level * 10, so 0.2 gives -V 2.
constexpr double kMp3Level = 0.2;

class SndfileWriter final : public Writer {
 public:
  SndfileWriter(const Sndfile& sf, AudioFormat format, const File& file, bool seekable,
                const Head& head)
      : sf_(sf), format_(format), file_(file), seekable_(seekable), head_(head) {}
  ~SndfileWriter() override {
    if (sound_ != nullptr) sf_.close(sound_);
  }

  bool start() override;
  bool write(const std::int16_t* samples, std::size_t frames) override;
  bool write(const float* samples, std::size_t frames) override;
  bool finish() override;

 private:
  // The virtual file libsndfile writes through: the position and length it
  // sees, kept here, over the output's File.
  static SndfileWriter& of(void* user) { return *static_cast<SndfileWriter*>(user); }
  static sf_count_t length_of(void* user) { return of(user).length_; }
  static sf_count_t seek(sf_count_t offset, int whence, void* user);
  static sf_count_t read(void* data, sf_count_t count, void* user);
  static sf_count_t put(const void* data, sf_count_t count, void* user);
  static sf_count_t tell(void* user) { return of(user).position_; }

  // True where libsndfile took every frame, and none of its writes failed.
  bool wrote(sf_count_t asked, sf_count_t taken);

  const Sndfile& sf_;
  AudioFormat format_;
  const File& file_;
  bool seekable_;
  Head head_;  // copied: the writer outlives the call that made it
  sf_count_t position_ = 0;
  sf_count_t length_ = 0;
  bool away_ = false;  // a seek on a file that cannot seek failed: the encoder is
                       // elsewhere than the end of the stream, where nothing may go
  bool write_failed_ = false;
  std::string reason_;  // the system's, for the write that failed
  SNDFILE* sound_ = nullptr;
};

sf_count_t SndfileWriter::seek(sf_count_t offset, int whence, void* user) {
  SndfileWriter& state = of(user);
  const sf_count_t base =
      whence == SEEK_CUR ? state.position_ : whence == SEEK_END ? state.length_ : 0;
  const sf_count_t to = base + offset;
  if (to < 0) return -1;
  if (!state.seekable_) {
    // Where it stands already is no move; anywhere else cannot be reached.
    state.away_ = to != state.position_;
    return state.away_ ? -1 : to;
  }
  state.position_ = to;
  return to;
}

sf_count_t SndfileWriter::read(void* data, sf_count_t count, void* user) {
  SndfileWriter& state = of(user);
  if (!state.seekable_ || count <= 0 || state.position_ >= state.length_) return 0;
  const sf_count_t size = std::min(count, state.length_ - state.position_);
  if (!read_at(state.file_, state.position_, data, static_cast<std::size_t>(size))) return 0;
  state.position_ += size;
  return size;
}

sf_count_t SndfileWriter::put(const void* data, sf_count_t count, void* user) {
  SndfileWriter& state = of(user);
  // Bytes meant for a place behind the end of a stream that cannot seek
  // (FLAC's length and checksum) are refused: the stream stays as a
  // stream writer leaves it, and no failure is told.
  if (count <= 0 || state.write_failed_ || state.away_) return 0;
  const bool written =
      state.seekable_
          ? write_at(state.file_, state.position_, data, static_cast<std::size_t>(count))
          : write_all(state.file_, data, static_cast<std::size_t>(count));
  if (!written) {
    state.write_failed_ = true;
    state.reason_ = last_error_text();
    return 0;
  }
  state.position_ += count;
  state.length_ = std::max(state.length_, state.position_);
  return count;
}

bool SndfileWriter::start() {
  SF_VIRTUAL_IO io{&length_of, &seek, &read, &put, &tell};
  SF_INFO info{};
  info.samplerate = encoded_rate(format_);
  info.channels = kChannels;
  info.format = format_ == AudioFormat::flac ? SF_FORMAT_FLAC | SF_FORMAT_PCM_16
                                             : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
  // An MP3 stream's tag goes first, outside the stream libsndfile sees.
  if (!head_.id3v2.empty() && !write_all(file_, head_.id3v2.data(), head_.id3v2.size())) {
    error_ = last_error_text();
    return false;
  }
  sound_ = sf_.open_virtual(&io, SFM_WRITE, &info, this);
  if (sound_ == nullptr) {
    error_ = write_failed_ ? reason_ : sf_.strerror(nullptr);
    return false;
  }
  // libsndfile writes a FLAC stream's comments from the strings it knows,
  // under its own names: the encoder is no string of those.
  for (const auto& [name, text] : head_.comments) {
    const int type = name == "TITLE"         ? SF_STR_TITLE
                     : name == "ALBUM"       ? SF_STR_ALBUM
                     : name == "TRACKNUMBER" ? SF_STR_TRACKNUMBER
                                             : 0;
    if (type != 0 && sf_.set_string(sound_, type, text.c_str()) != 0) {
      error_ = sf_.strerror(sound_);
      return false;
    }
  }
  if (format_ != AudioFormat::mp3) return true;
  // The mode first: a level set before it would be taken for a constant
  // bitrate, which LAME then keeps as the least of a variable one. Its
  // own answer judges a level not yet given: asked back, it tells.
  int mode = SF_BITRATE_MODE_VARIABLE;
  sf_.command(sound_, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
  double level = kMp3Level;
  if (sf_.command(sound_, SFC_GET_BITRATE_MODE, nullptr, 0) != SF_BITRATE_MODE_VARIABLE ||
      sf_.command(sound_, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) != SF_TRUE) {
    error_ = sf_.strerror(sound_);
    return false;
  }
  return true;
}

bool SndfileWriter::wrote(sf_count_t asked, sf_count_t taken) {
  // libsndfile's MP3 writer does not tell a short write: the virtual file does.
  if (taken != asked || write_failed_ || sf_.error(sound_) != SF_ERR_NO_ERROR) {
    error_ = write_failed_ ? reason_ : sf_.strerror(sound_);
    return false;
  }
  return true;
}

bool SndfileWriter::write(const std::int16_t* samples, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  return wrote(count, sf_.writef_short(sound_, samples, count));
}

bool SndfileWriter::write(const float* samples, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  return wrote(count, sf_.writef_float(sound_, samples, count));
}

bool SndfileWriter::finish() {
  const int closed = sf_.close(sound_);
  sound_ = nullptr;
  if (closed != 0 || write_failed_) {
    error_ = write_failed_ ? reason_ : std::string(sf_.error_number(closed));
    return false;
  }
  return true;
}

}  // namespace

std::string sndfile_unloaded() { return loaded::unloaded<Sndfile>("libsndfile"); }

std::unique_ptr<Writer> sndfile_writer(AudioFormat format, const File& file, bool seekable,
                                       const Head& head) {
  const Sndfile* const sf = loaded::functions<Sndfile>();
  if (sf == nullptr) return nullptr;
  return std::make_unique<SndfileWriter>(*sf, format, file, seekable, head);
}

std::vector<std::string> sndfile_libraries() {
  const Sndfile* const sf = loaded::functions<Sndfile>();
  if (sf == nullptr) return {sndfile_unloaded()};
  return {spaced(sf->version_string())};
}

}  // namespace zavorin::encoders
