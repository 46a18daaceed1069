// The encoder's front: which writer takes a format (encoders.h), and
// libsoxr, which resamples the frames of Opus and MP3 to 48000 Hz before
// their writer sees them, loaded by the first Encoder of either
// (ZAVORIN_SOXR_LIBRARY, its file's name).
#include "audio/encoder.h"

#include "audio/encoders.h"
#include "audio/loaded_library.h"
#include "audio/wav.h"

#if ZAVORIN_SOXR
#include <soxr.h>
#endif

namespace zavorin {
namespace {

#if ZAVORIN_SOXR
// The functions of libsoxr the resampler calls.
struct Soxr {
  // Each pointer takes its type from the declaration in soxr.h. The operand of decltype is not
  // evaluated, so naming the functions here does not make the program link against libsoxr.
  decltype(&soxr_io_spec) io_spec = nullptr;
  decltype(&soxr_quality_spec) quality_spec = nullptr;
  decltype(&soxr_runtime_spec) runtime_spec = nullptr;
  decltype(&soxr_create) create = nullptr;
  decltype(&soxr_process) process = nullptr;
  decltype(&soxr_delete) destroy = nullptr;
  decltype(&soxr_version) version = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_SOXR_LIBRARY,
                        {function("soxr_io_spec", io_spec),
                         function("soxr_quality_spec", quality_spec),
                         function("soxr_runtime_spec", runtime_spec),
                         function("soxr_create", create), function("soxr_process", process),
                         function("soxr_delete", destroy), function("soxr_version", version)},
                        why);
  }
};

// Empty when the library is loaded, otherwise the reason it is not. Test this before any call
// through soxr(), which dereferences the table unchecked.
std::string soxr_unloaded() { return loaded::unloaded<Soxr>("libsoxr"); }

// The resampler's functions, once soxr_unloaded() has found them loaded.
const Soxr& soxr() { return *loaded::functions<Soxr>(); }
#endif

constexpr std::int32_t kStandardRate = 48000;

// Must name the same formats for which missing_encoder() asks for libsoxr. Otherwise a build
// without it would pass frames to the writer at a rate other than the one encoded_rate() reports.
bool resampled(AudioFormat format) {
  return format == AudioFormat::opus || format == AudioFormat::mp3;
}

// The writer of a format this build has a library for.
std::unique_ptr<encoders::Writer> writer_of(AudioFormat format, [[maybe_unused]] const File& file,
                                            [[maybe_unused]] bool seekable,
                                            [[maybe_unused]] const encoders::Head& head) {
  // A case exists only where its library is built in. WAV and the formats left out reach the
  // default and give null, which start() reports as an error.
  switch (format) {
#if ZAVORIN_SNDFILE
    case AudioFormat::flac:
    case AudioFormat::mp3: return encoders::sndfile_writer(format, file, seekable, head);
#endif
#if ZAVORIN_VORBIS
    case AudioFormat::ogg: return encoders::vorbis_writer(file, head);
#endif
#if ZAVORIN_OPUSENC
    case AudioFormat::opus: return encoders::opus_writer(file, head);
#endif
    default: break;
  }
  return nullptr;
}

}  // namespace

// Only the first dash is replaced: "name-1-2" becomes "name 1-2".
std::string encoders::spaced(std::string name) {
  const std::size_t dash = name.find('-');
  if (dash != std::string::npos) name[dash] = ' ';
  return name;
}

// Exists only after a start() that succeeded; write() and finish() return false without it. The
// destructor's body runs before the members are destroyed, so the resampler goes before the
// writer.
struct Encoder::State {
  std::unique_ptr<encoders::Writer> writer;
#if ZAVORIN_SOXR
  soxr_t resampler = nullptr;
  std::vector<float> out;  // resampled frames, a block's worth

  ~State() {
    if (resampler != nullptr) soxr().destroy(resampler);
  }
#endif
};

// An empty result means that nothing is missing. Where two libraries are needed the writer's is
// named first, so Opus without either reports libopusenc. The macros stand in plain conditions and
// so need a value, 0 included, in every build.
std::string_view missing_encoder(AudioFormat format) {
  switch (format) {
    case AudioFormat::wav: break;
    case AudioFormat::flac:
      if (!ZAVORIN_SNDFILE) return "libsndfile";
      break;
    case AudioFormat::ogg:
      if (!ZAVORIN_VORBIS) return "libvorbis";
      break;
    case AudioFormat::opus:
      if (!ZAVORIN_OPUSENC) return "libopusenc";
      if (!ZAVORIN_SOXR) return "libsoxr";
      break;
    case AudioFormat::mp3:
      if (!ZAVORIN_SNDFILE) return "libsndfile";
      if (!ZAVORIN_SOXR) return "libsoxr";
      break;
  }
  return {};
}

// Also empty for a format the build lacks, so an empty result alone does not mean the format can
// be written; ask missing_encoder() as well, as start() does.
std::string unloaded_encoder(AudioFormat format) {
  if (!missing_encoder(format).empty()) return {};
  std::string why;
  switch (format) {
#if ZAVORIN_SNDFILE
    case AudioFormat::flac:
    case AudioFormat::mp3: why = encoders::sndfile_unloaded(); break;
#endif
#if ZAVORIN_VORBIS
    case AudioFormat::ogg: why = encoders::vorbis_unloaded(); break;
#endif
#if ZAVORIN_OPUSENC
    case AudioFormat::opus: why = encoders::opus_unloaded(); break;
#endif
    default: break;
  }
#if ZAVORIN_SOXR
  // The resampler is tried only once the writer's library has loaded, so the first failure is the
  // one told.
  if (why.empty() && resampled(format)) why = soxr_unloaded();
#endif
  return why;
}

std::int32_t encoded_rate(AudioFormat format) {
  return resampled(format) ? kStandardRate : kSampleRate;
}

std::vector<std::string> encoding_libraries() {
  std::vector<std::string> names;
  // Which calls to this are compiled depends on the build; the cast to void below keeps a build
  // with none of them from warning about an unused variable.
  const auto add = [&names](const std::vector<std::string>& more) {
    names.insert(names.end(), more.begin(), more.end());
  };
#if ZAVORIN_SNDFILE
  add(encoders::sndfile_libraries());
#endif
#if ZAVORIN_SOXR
  const std::string soxr_why = soxr_unloaded();
  names.push_back(soxr_why.empty() ? encoders::spaced(soxr().version()) : soxr_why);
#endif
#if ZAVORIN_VORBIS
  add(encoders::vorbis_libraries());
#endif
#if ZAVORIN_OPUSENC
  add(encoders::opus_libraries());
#endif
  (void)add;
  return names;
}

// Only keeps its arguments. Loading libraries and creating the writer wait for start(), which can
// report a failure.
Encoder::Encoder(AudioFormat format, const File& file, bool seekable, const AudioTags* head)
    : format_(format), file_(file), seekable_(seekable), head_(head) {}

Encoder::~Encoder() = default;

bool Encoder::start() {
  std::unique_ptr<encoders::Writer> writer;
  if (format_ != AudioFormat::wav && missing_encoder(format_).empty()) {
    error_ = unloaded_encoder(format_);
    if (!error_.empty()) return false;
    encoders::Head head;
    if (head_ != nullptr) {
      head.comments = head_comments(*head_, format_);
      if (format_ == AudioFormat::mp3) head.id3v2 = head_id3v2(*head_);
    }
    writer = writer_of(format_, file_, seekable_, head);
  }
  if (!writer) {
    error_ = "this build cannot write it";
    return false;
  }
  // The state is set before the resampler is created, so that its destructor frees whatever was
  // made. Each failure below resets it, which leaves the encoder as if never started.
  state_ = std::make_unique<State>();
  state_->writer = std::move(writer);
#if ZAVORIN_SOXR
  if (resampled(format_)) {
    soxr_error_t failure = nullptr;
    // Floats out: libsndfile 1.2.0 hands LAME 16-bit frames so that every
    // VBR quality comes out near 320 kbit/s; its floats give LAME's own
    // bitrates (V2 about 150 to 190 kbit/s). libopus takes them as well.
    const soxr_io_spec_t io = soxr().io_spec(SOXR_INT16_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr().quality_spec(SOXR_HQ, 0);
    // One thread: the same frames on every run, however many run at once.
    const soxr_runtime_spec_t runtime = soxr().runtime_spec(1);
    state_->resampler =
        soxr().create(kSampleRate, kStandardRate, kChannels, &failure, &io, &quality, &runtime);
    // A soxr error is a C string, null on success, so it can serve as the message directly.
    if (failure != nullptr) {
      error_ = failure;
      state_.reset();
      return false;
    }
  }
#endif
  if (!state_->writer->start()) {
    error_ = state_->writer->error();
    state_.reset();
    return false;
  }
  return true;
}

// A frame is kChannels interleaved samples, so offsets and buffer sizes are frame counts
// multiplied by kChannels.
bool Encoder::write(const std::int16_t* samples, std::size_t frames) {
  if (!state_) return false;
  encoders::Writer& writer = *state_->writer;
  bool written = true;
#if ZAVORIN_SOXR
  if (state_->resampler != nullptr) {
    // A block in gives about 48000/49716 of it out; room for a little more.
    const std::size_t room = frames + 64;
    // For 1000 frames in, about 965 come out and there is room for 1064.
    state_->out.resize(room * kChannels);
    std::size_t done = 0;
    // One call may take fewer frames than offered, so the loop moves on by the number taken until
    // the block is used up.
    while (written && done < frames) {
      std::size_t taken = 0;
      std::size_t made = 0;
      const soxr_error_t failure =
          soxr().process(state_->resampler, samples + done * kChannels, frames - done, &taken,
                       state_->out.data(), room, &made);
      if (failure != nullptr) {
        error_ = failure;
        return false;
      }
      // The resampler may take input and give nothing yet; the writer is then not called, and that
      // counts as success.
      written = made == 0 || writer.write(state_->out.data(), made);
      done += taken;
    }
  } else {
    written = frames == 0 || writer.write(samples, frames);
  }
#else
  written = frames == 0 || writer.write(samples, frames);
#endif
  if (!written) {
    error_ = writer.error();
    return false;
  }
  return true;
}

// Call it once, after the last write(). The resampler is drained before the writer finishes, or
// the end of the song would be lost.
bool Encoder::finish() {
  if (!state_) return false;
  encoders::Writer& writer = *state_->writer;
#if ZAVORIN_SOXR
  if (state_->resampler != nullptr) {
    // The frames the resampler holds back, given out as the input ends.
    const std::size_t room = 4096;
    // The buffer has the size of the last block, or none if nothing was written, so it is sized
    // again for this loop.
    state_->out.resize(room * kChannels);
    for (;;) {
      std::size_t made = 0;
      // A null input tells soxr that no more will come. Each call then gives up to 4096 of the
      // frames held back, and a call that gives none ends the loop.
      const soxr_error_t failure =
          soxr().process(state_->resampler, nullptr, 0, nullptr, state_->out.data(), room, &made);
      if (failure != nullptr) {
        error_ = failure;
        return false;
      }
      if (made == 0) break;
      if (!writer.write(state_->out.data(), made)) {
        error_ = writer.error();
        return false;
      }
    }
  }
#endif
  if (!writer.finish()) {
    error_ = writer.error();
    return false;
  }
  return true;
}

}  // namespace zavorin
