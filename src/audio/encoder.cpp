// The encoder through libsndfile, which writes each format through a
// virtual file over the output's File, and libsoxr, which resamples the
// frames of Opus and MP3 to 48000 Hz.
#include "audio/encoder.h"

#include <sndfile.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "audio/wav.h"

#if ZAVORIN_SOXR
#include <soxr.h>
#endif

namespace zavorin {
namespace {

constexpr std::int32_t kStandardRate = 48000;

// The settings that give each format its quality, as libsndfile maps
// them (its SFC_SET_COMPRESSION_LEVEL, 0 best to 1 smallest):
//   Vorbis  quality = 1 - level: 0.4 gives libvorbis quality 0.6, -q 6
//   Opus    bitrate = ((1 - level) * 250000 + 6000) per channel: 0.768
//           gives 64000 per channel, 128 kbit/s for the two
//   MP3     with the variable bitrate mode, LAME's VBR quality = level *
//           10: 0.2 gives -V 2
constexpr double kVorbisLevel = 0.4;
constexpr double kOpusLevel = 0.768;
constexpr double kMp3Level = 0.2;

int sndfile_format(AudioFormat format) {
  switch (format) {
    case AudioFormat::flac: return SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    case AudioFormat::ogg: return SF_FORMAT_OGG | SF_FORMAT_VORBIS;
    case AudioFormat::opus: return SF_FORMAT_OGG | SF_FORMAT_OPUS;
    case AudioFormat::mp3: return SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
    case AudioFormat::wav: break;
  }
  return 0;
}

bool resampled(AudioFormat format) {
  return format == AudioFormat::opus || format == AudioFormat::mp3;
}

}  // namespace

// The virtual file libsndfile writes through: the position and length it
// sees, kept here, over the output's File.
struct Encoder::State {
  const File* file = nullptr;
  bool seekable = false;
  sf_count_t position = 0;
  sf_count_t length = 0;
  bool away = false;         // a seek on a file that cannot seek failed: the encoder is
                             // elsewhere than the end of the stream, where nothing may go
  bool write_failed = false;
  std::string reason;        // the system's, for the write that failed
  SNDFILE* sound = nullptr;
#if ZAVORIN_SOXR
  soxr_t resampler = nullptr;
  std::vector<float> out;  // resampled frames, a block's worth
#endif

  ~State() {
    if (sound != nullptr) sf_close(sound);
#if ZAVORIN_SOXR
    if (resampler != nullptr) soxr_delete(resampler);
#endif
  }

  static State& of(void* user) { return *static_cast<State*>(user); }

  static sf_count_t length_of(void* user) { return of(user).length; }

  static sf_count_t seek(sf_count_t offset, int whence, void* user) {
    State& state = of(user);
    const sf_count_t base =
        whence == SEEK_CUR ? state.position : whence == SEEK_END ? state.length : 0;
    const sf_count_t to = base + offset;
    if (to < 0) return -1;
    if (!state.seekable) {
      // Where it stands already is no move; anywhere else cannot be reached.
      state.away = to != state.position;
      return state.away ? -1 : to;
    }
    state.position = to;
    return to;
  }

  static sf_count_t read(void* data, sf_count_t count, void* user) {
    State& state = of(user);
    if (!state.seekable || count <= 0 || state.position >= state.length) return 0;
    const sf_count_t size = std::min(count, state.length - state.position);
    if (!read_at(*state.file, state.position, data, static_cast<std::size_t>(size))) return 0;
    state.position += size;
    return size;
  }

  static sf_count_t write(const void* data, sf_count_t count, void* user) {
    State& state = of(user);
    // Bytes meant for a place behind the end of a stream that cannot seek
    // (FLAC's length and checksum) are refused: the stream stays as a
    // stream writer leaves it, and no failure is told.
    if (count <= 0 || state.write_failed || state.away) return 0;
    const bool written =
        state.seekable ? write_at(*state.file, state.position, data, static_cast<std::size_t>(count))
                       : write_all(*state.file, data, static_cast<std::size_t>(count));
    if (!written) {
      state.write_failed = true;
      state.reason = last_error_text();
      return 0;
    }
    state.position += count;
    state.length = std::max(state.length, state.position);
    return count;
  }

  static sf_count_t tell(void* user) { return of(user).position; }
};

std::string_view missing_encoder(AudioFormat format) {
  if (format == AudioFormat::wav) return {};
#if !ZAVORIN_SOXR
  if (resampled(format)) return "libsoxr";
#endif
  return {};
}

std::int32_t encoded_rate(AudioFormat format) {
  return resampled(format) ? kStandardRate : kSampleRate;
}

std::vector<std::string> encoding_libraries() {
  // "libsndfile-1.2.0": the name, then its version.
  std::string sndfile = sf_version_string();
  const std::size_t dash = sndfile.find('-');
  if (dash != std::string::npos) sndfile[dash] = ' ';
  std::vector<std::string> names{sndfile};
#if ZAVORIN_SOXR
  // "libsoxr-0.1.3" likewise.
  std::string soxr = soxr_version();
  const std::size_t soxr_dash = soxr.find('-');
  if (soxr_dash != std::string::npos) soxr[soxr_dash] = ' ';
  names.push_back(soxr);
#endif
  return names;
}

Encoder::Encoder(AudioFormat format, const File& file, bool seekable)
    : format_(format), file_(file), seekable_(seekable) {}

Encoder::~Encoder() = default;

bool Encoder::start() {
  if (format_ == AudioFormat::wav || !missing_encoder(format_).empty()) {
    error_ = "this build cannot write it";
    return false;
  }
  state_ = std::make_unique<State>();
  state_->file = &file_;
  state_->seekable = seekable_;
#if ZAVORIN_SOXR
  if (resampled(format_)) {
    soxr_error_t failure = nullptr;
    // Floats out: libsndfile 1.2.0 hands LAME 16-bit frames so that every
    // VBR quality comes out near 320 kbit/s; its floats give LAME's own
    // bitrates (V2 about 150 to 190 kbit/s).
    const soxr_io_spec_t io = soxr_io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    // One thread: the same frames on every run, however many run at once.
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
    state_->resampler =
        soxr_create(kSampleRate, kStandardRate, kChannels, &failure, &io, &quality, &runtime);
    if (failure != nullptr) {
      error_ = failure;
      return false;
    }
  }
#endif
  SF_VIRTUAL_IO io{&State::length_of, &State::seek, &State::read, &State::write, &State::tell};
  SF_INFO info{};
  info.samplerate = encoded_rate(format_);
  info.channels = kChannels;
  info.format = sndfile_format(format_);
  state_->sound = sf_open_virtual(&io, SFM_WRITE, &info, state_.get());
  if (state_->sound == nullptr) {
    error_ = state_->write_failed ? state_->reason : sf_strerror(nullptr);
    return false;
  }
  double level = -1;
  if (format_ == AudioFormat::ogg) level = kVorbisLevel;
  if (format_ == AudioFormat::opus) level = kOpusLevel;
  if (format_ == AudioFormat::mp3) level = kMp3Level;
  bool set = true;
  if (format_ == AudioFormat::mp3) {
    // The mode first: a level set before it would be taken for a constant
    // bitrate, which LAME then keeps as the least of a variable one. Its
    // own answer judges a level not yet given: asked back, it tells.
    int mode = SF_BITRATE_MODE_VARIABLE;
    sf_command(state_->sound, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
    set = sf_command(state_->sound, SFC_GET_BITRATE_MODE, nullptr, 0) == SF_BITRATE_MODE_VARIABLE;
  }
  if (set && level >= 0) {
    set = sf_command(state_->sound, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
  }
  if (!set) {
    error_ = sf_strerror(state_->sound);
    return false;
  }
  return true;
}

namespace {

// Gives `frames` frames to libsndfile; false where it took fewer.
bool put_frames(SNDFILE* sound, const std::int16_t* samples, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  return frames == 0 || sf_writef_short(sound, samples, count) == count;
}

[[maybe_unused]] bool put_frames(SNDFILE* sound, const float* samples, std::size_t frames) {
  const auto count = static_cast<sf_count_t>(frames);
  return frames == 0 || sf_writef_float(sound, samples, count) == count;
}

}  // namespace

bool Encoder::write(const std::int16_t* samples, std::size_t frames) {
  if (!state_ || state_->sound == nullptr) return false;
  bool written = true;
#if ZAVORIN_SOXR
  if (state_->resampler != nullptr) {
    // A block in gives about 48000/49716 of it out; room for a little more.
    const std::size_t room = frames + 64;
    state_->out.resize(room * kChannels);
    std::size_t done = 0;
    while (written && done < frames) {
      std::size_t taken = 0;
      std::size_t made = 0;
      const soxr_error_t failure =
          soxr_process(state_->resampler, samples + done * kChannels, frames - done, &taken,
                       state_->out.data(), room, &made);
      if (failure != nullptr) {
        error_ = failure;
        return false;
      }
      written = put_frames(state_->sound, state_->out.data(), made);
      done += taken;
    }
  } else {
    written = put_frames(state_->sound, samples, frames);
  }
#else
  written = put_frames(state_->sound, samples, frames);
#endif
  // libsndfile's MP3 writer does not tell a short write: the virtual file does.
  if (!written || state_->write_failed || sf_error(state_->sound) != SF_ERR_NO_ERROR) {
    error_ = state_->write_failed ? state_->reason : sf_strerror(state_->sound);
    return false;
  }
  return true;
}

bool Encoder::finish() {
  if (!state_ || state_->sound == nullptr) return false;
  bool flushed = true;
#if ZAVORIN_SOXR
  if (state_->resampler != nullptr) {
    // The frames the resampler holds back, given out as the input ends.
    const std::size_t room = 4096;
    state_->out.resize(room * kChannels);
    for (;;) {
      std::size_t made = 0;
      const soxr_error_t failure =
          soxr_process(state_->resampler, nullptr, 0, nullptr, state_->out.data(), room, &made);
      if (failure != nullptr) {
        error_ = failure;
        return false;
      }
      if (made == 0) break;
      if (!put_frames(state_->sound, state_->out.data(), made)) flushed = false;
    }
  }
#endif
  const int closed = sf_close(state_->sound);
  state_->sound = nullptr;
  if (!flushed || closed != 0 || state_->write_failed) {
    error_ = state_->write_failed ? state_->reason : std::string(sf_error_number(closed));
    return false;
  }
  return true;
}

}  // namespace zavorin
