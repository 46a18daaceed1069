// Ogg Opus through libopusenc, which encodes by libopus and lays the
// packets out in Ogg pages. It hands the pages over in order, through a
// callback, so a stream to standard output or a FIFO is the same bytes as
// a file.
#include <opus.h>
#include <opusenc.h>

#include "audio/encoders.h"
#include "audio/wav.h"

namespace zavorin::encoders {
namespace {

constexpr std::int32_t kRate = 48000;
constexpr opus_int32 kBitrate = 128000;  // both channels, variable

class OpusWriter final : public Writer {
 public:
  explicit OpusWriter(const File& file) : file_(file) {}
  ~OpusWriter() override {
    if (encoder_ != nullptr) ope_encoder_destroy(encoder_);
    if (comments_ != nullptr) ope_comments_destroy(comments_);
  }

  bool start() override;
  bool write(const std::int16_t* samples, std::size_t frames) override {
    return done(ope_encoder_write(encoder_, samples, static_cast<int>(frames)));
  }
  bool write(const float* samples, std::size_t frames) override {
    return done(ope_encoder_write_float(encoder_, samples, static_cast<int>(frames)));
  }
  bool finish() override { return done(ope_encoder_drain(encoder_)); }

 private:
  // The callbacks libopusenc writes through. A failed write is kept, and
  // every write after it refused, so that the stream stops there.
  static int put(void* user, const unsigned char* data, opus_int32 size);
  // The File is the caller's, and stays open.
  static int close(void*) { return 0; }

  // True where `code` is OPE_OK; else error() tells the failed write, or
  // the library's words for `code`.
  bool done(int code);

  const File& file_;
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
    error_ = std::string("libopusenc: ") + ope_strerror(code);
    return false;
  }
  return true;
}

bool OpusWriter::start() {
  // The comments libopusenc puts in of its own (its vendor string, and
  // ENCODER), which the tags are written beside afterwards.
  comments_ = ope_comments_create();
  if (comments_ == nullptr) return done(OPE_ALLOC_FAIL);
  const OpusEncCallbacks callbacks{&put, &close};
  int code = OPE_OK;
  // Mapping family 0: one stream, stereo, as every player takes it.
  encoder_ = ope_encoder_create_callbacks(&callbacks, this, comments_, kRate, kChannels, 0, &code);
  if (encoder_ == nullptr) return done(code != OPE_OK ? code : OPE_ALLOC_FAIL);
  // The serial before any page: the headers are written with the first frames.
  return done(ope_encoder_ctl(encoder_, OPE_SET_SERIALNO(kOggSerial))) &&
         done(ope_encoder_ctl(encoder_, OPE_SET_HEADER_GAIN(0))) &&
         done(ope_encoder_ctl(encoder_, OPUS_SET_BITRATE(kBitrate))) &&
         done(ope_encoder_ctl(encoder_, OPUS_SET_VBR(1)));
}

}  // namespace

std::unique_ptr<Writer> opus_writer(const File& file) { return std::make_unique<OpusWriter>(file); }

std::vector<std::string> opus_libraries() {
  // "libopusenc 0.2.1" and "libopus 1.3.1", as each tells it.
  return {ope_get_version_string(), opus_get_version_string()};
}

}  // namespace zavorin::encoders
