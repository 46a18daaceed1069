// Ogg Opus through libopusenc, which encodes by libopus and lays the
// packets out in Ogg pages. It hands the pages over in order, through a
// callback, so a stream to standard output or a FIFO is the same bytes as
// a file. libopusenc is loaded by the first writer, and libopus, which
// the tool calls only for its version, with it (ZAVORIN_OPUSENC_LIBRARY and
// ZAVORIN_OPUS_LIBRARY, their files' names).
#include <opus.h>
#include <opusenc.h>

#include "audio/encoders.h"
#include "audio/loaded_library.h"
#include "audio/wav.h"

namespace zavorin::encoders {
namespace {

// The functions of libopusenc and libopus the writer calls.
struct Opusenc {
  decltype(&ope_comments_create) comments_create = nullptr;
  decltype(&ope_comments_destroy) comments_destroy = nullptr;
  decltype(&ope_comments_add) comments_add = nullptr;
  decltype(&ope_encoder_create_callbacks) encoder_create_callbacks = nullptr;
  decltype(&ope_encoder_destroy) encoder_destroy = nullptr;
  decltype(&ope_encoder_ctl) encoder_ctl = nullptr;
  decltype(&ope_encoder_write) encoder_write = nullptr;
  decltype(&ope_encoder_write_float) encoder_write_float = nullptr;
  decltype(&ope_encoder_drain) encoder_drain = nullptr;
  decltype(&ope_strerror) strerror = nullptr;
  decltype(&ope_get_version_string) get_version_string = nullptr;
  decltype(&opus_get_version_string) opus_version_string = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_OPUSENC_LIBRARY,
                        {function("ope_comments_create", comments_create),
                         function("ope_comments_destroy", comments_destroy),
                         function("ope_comments_add", comments_add),
                         function("ope_encoder_create_callbacks", encoder_create_callbacks),
                         function("ope_encoder_destroy", encoder_destroy),
                         function("ope_encoder_ctl", encoder_ctl),
                         function("ope_encoder_write", encoder_write),
                         function("ope_encoder_write_float", encoder_write_float),
                         function("ope_encoder_drain", encoder_drain),
                         function("ope_strerror", strerror),
                         function("ope_get_version_string", get_version_string)},
                        why) &&
           loaded::load(ZAVORIN_OPUS_LIBRARY,
                        {function("opus_get_version_string", opus_version_string)}, why);
  }
};

constexpr std::int32_t kRate = 48000;
constexpr opus_int32 kBitrate = 128000;  // both channels, variable

class OpusWriter final : public Writer {
 public:
  OpusWriter(const Opusenc& ope, const File& file, const Head& head)
      : ope_(ope), file_(file), head_(head) {}
  ~OpusWriter() override {
    if (encoder_ != nullptr) ope_.encoder_destroy(encoder_);
    if (comments_ != nullptr) ope_.comments_destroy(comments_);
  }

  bool start() override;
  bool write(const std::int16_t* samples, std::size_t frames) override {
    return done(ope_.encoder_write(encoder_, samples, static_cast<int>(frames)));
  }
  bool write(const float* samples, std::size_t frames) override {
    return done(ope_.encoder_write_float(encoder_, samples, static_cast<int>(frames)));
  }
  bool finish() override { return done(ope_.encoder_drain(encoder_)); }

 private:
  // The callbacks libopusenc writes through. A failed write is kept, and
  // every write after it refused, so that the stream stops there.
  static int put(void* user, const unsigned char* data, opus_int32 size);
  // The File is the caller's, and stays open.
  static int close(void*) { return 0; }

  // True where `code` is OPE_OK; else error() tells the failed write, or
  // the library's words for `code`.
  bool done(int code);

  const Opusenc& ope_;
  const File& file_;
  Head head_;  // copied: the writer outlives the call that made it
  OggOpusComments* comments_ = nullptr;
  OggOpusEnc* encoder_ = nullptr;
  bool write_failed_ = false;
  std::string reason_;  // the system's, for the write that failed
};

int OpusWriter::put(void* user, const unsigned char* data, opus_int32 size) {
  OpusWriter& writer = *static_cast<OpusWriter*>(user);
  if (writer.write_failed_) return 1;
  if (size > 0 && !write_all(writer.file_, data, static_cast<std::size_t>(size))) {
    writer.write_failed_ = true;
    writer.reason_ = last_error_text();
    return 1;
  }
  return 0;
}

bool OpusWriter::done(int code) {
  if (write_failed_) {
    error_ = reason_;
    return false;
  }
  if (code != OPE_OK) {
    error_ = std::string("libopusenc: ") + ope_.strerror(code);
    return false;
  }
  return true;
}

bool OpusWriter::start() {
  // The comments libopusenc puts in of its own (its vendor string, and
  // ENCODER), which the tags are written beside afterwards.
  comments_ = ope_.comments_create();
  if (comments_ == nullptr) return done(OPE_ALLOC_FAIL);
  for (const auto& [name, text] : head_.comments) {
    if (!done(ope_.comments_add(comments_, name.c_str(), text.c_str()))) return false;
  }
  const OpusEncCallbacks callbacks{&put, &close};
  int code = OPE_OK;
  // Mapping family 0: one stream, stereo, as every player takes it.
  encoder_ = ope_.encoder_create_callbacks(&callbacks, this, comments_, kRate, kChannels, 0, &code);
  if (encoder_ == nullptr) return done(code != OPE_OK ? code : OPE_ALLOC_FAIL);
  // The serial before any page: the headers are written with the first frames.
  return done(ope_.encoder_ctl(encoder_, OPE_SET_SERIALNO(kOggSerial))) &&
         done(ope_.encoder_ctl(encoder_, OPE_SET_HEADER_GAIN(0))) &&
         done(ope_.encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitrate))) &&
         done(ope_.encoder_ctl(encoder_, OPUS_SET_VBR(1)));
}

}  // namespace

std::string opus_unloaded() { return loaded::unloaded<Opusenc>("libopusenc"); }

std::unique_ptr<Writer> opus_writer(const File& file, const Head& head) {
  const Opusenc* const ope = loaded::functions<Opusenc>();
  if (ope == nullptr) return nullptr;
  return std::make_unique<OpusWriter>(*ope, file, head);
}

std::vector<std::string> opus_libraries() {
  const Opusenc* const ope = loaded::functions<Opusenc>();
  if (ope == nullptr) return {opus_unloaded()};
  // "libopusenc 0.2.1" and "libopus 1.3.1", as each tells it.
  return {ope->get_version_string(), ope->opus_version_string()};
}

}  // namespace zavorin::encoders
