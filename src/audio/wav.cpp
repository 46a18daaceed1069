#include "audio/wav.h"

#include <cstring>

#include "bytes/little_endian.h"

namespace zavorin {

std::array<unsigned char, kWavHeaderSize> wav_header(std::int64_t frames) {
  if (frames < 0 || frames > kMaxWavFrames) frames = 0;
  const std::int64_t data_size = frames * kFrameSize;
  // The 32-bit fields hold sizes up to 0xFFFFFFFF: their bits, as put_le32 writes them.
  const auto field = [](std::int64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  };
  std::array<unsigned char, kWavHeaderSize> h{};
  std::memcpy(&h[0], "RIFF", 4);
  put_le32(&h[4], field(kRiffSizeBase + data_size));
  std::memcpy(&h[8], "WAVEfmt ", 8);
  put_le32(&h[16], kFmtSize);
  put_le16(&h[20], kFormatPcm);
  put_le16(&h[22], kChannels);
  put_le32(&h[24], kSampleRate);
  put_le32(&h[28], kSampleRate * kFrameSize);
  put_le16(&h[32], kFrameSize);
  put_le16(&h[34], kBitsPerSample);
  std::memcpy(&h[36], "data", 4);
  put_le32(&h[40], field(data_size));
  return h;
}

}  // namespace zavorin
