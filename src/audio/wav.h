// The WAV file a render writes: RIFF/WAVE, PCM, 2 channels of 16-bit
// little-endian samples at the OPL chip's own rate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "rol/player.h"

namespace zavorin {

// The sound every render makes:
//   rate       49716 Hz, the rate the OPL chip itself runs at
//   channels   2 (left, right), interleaved
//   sample     16-bit signed, little-endian
inline constexpr std::int32_t kSampleRate = rol::kChipRate;
inline constexpr std::int16_t kChannels = 2;
inline constexpr std::int16_t kBitsPerSample = 16;
inline constexpr std::int16_t kFrameSize = kChannels * (kBitsPerSample / 8);  // bytes per frame

// The header, 44 bytes:
//    0  4  "RIFF"         20  2  format 1 (PCM)        34  2  bits per sample
//    4  4  36 + data size 22  2  channels              36  4  "data"
//    8  8  "WAVEfmt "     24  4  sample rate           40  4  data size
//   16  4  16 (fmt size)  28  4  bytes per second
//                         32  2  bytes per frame
inline constexpr std::size_t kWavHeaderSize = 44;
inline constexpr std::int64_t kRiffSizeBase = 36;  // the RIFF size without the data
inline constexpr std::int32_t kFmtSize = 16;       // the "fmt " chunk's size
inline constexpr std::int16_t kFormatPcm = 1;

// The most frames a WAV file holds: the RIFF size, 36 + data size, is a
// 32-bit field (about 6 hours at this rate).
inline constexpr std::int64_t kMaxWavFrames = (0xFFFFFFFF - kRiffSizeBase) / kFrameSize;

// The header of a WAV file of `frames` frames, 0 to kMaxWavFrames (the
// caller checks; a count outside that range gives a header of 0 frames).
std::array<unsigned char, kWavHeaderSize> wav_header(std::int64_t frames);

}  // namespace zavorin
