// The encoder in a build without libsndfile: WAV alone is written, and
// every other format says so.
#include "audio/encoder.h"

#include "audio/wav.h"

namespace zavorin {

struct Encoder::State {};

std::string_view missing_encoder(AudioFormat format) {
  return format == AudioFormat::wav ? std::string_view() : "libsndfile";
}

std::int32_t encoded_rate(AudioFormat format) {
  return format == AudioFormat::opus || format == AudioFormat::mp3 ? 48000 : kSampleRate;
}

std::vector<std::string> encoding_libraries() { return {}; }

Encoder::Encoder(AudioFormat format, const File& file, bool seekable)
    : format_(format), file_(file), seekable_(seekable) {}

Encoder::~Encoder() = default;

bool Encoder::start() {
  (void)file_;
  (void)seekable_;
  error_ = "this build cannot write it";
  return false;
}

bool Encoder::write(const std::int16_t*, std::size_t) { return false; }

bool Encoder::finish() { return false; }

}  // namespace zavorin
