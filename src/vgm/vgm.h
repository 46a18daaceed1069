// VGM files (version 1.51) of the register writes a song makes to one
// YM3812, the OPL2 of an AdLib card, with a GD3 block of tags. The file:
//
//   0x00  4  "Vgm "                    0x1C  4  loop offset: 0, no loop
//   0x04  4  end of file, less 4       0x20  4  loop samples: 0
//   0x08  4  version 0x00000151        0x34  4  data offset, from 0x34: 0x4C
//   0x14  4  GD3 offset, from 0x14     0x50  4  YM3812 clock, 3579545 Hz
//   0x18  4  samples in all, at 44100 Hz
//
// every other header field 0, the header kHeaderSize bytes; then the data,
// `5A rr vv` for each write, waits between them (`7n` for n + 1 samples up
// to 16, `61 nn nn` for up to 65535 more), `66` at the end; then the GD3
// block. A write at frame F of the render (49716 frames a second) stands
// at sample F x 44100 / 49716, rounded half up.
//
// The data is written twice: once to count its bytes, which the header
// needs first, once to write it. No part of it is held in memory.
#pragma once

#include <cstdint>
#include <string>

#include "audio/render.h"

namespace zavorin::vgm {

inline constexpr std::uint32_t kVersion = 0x151;
inline constexpr std::size_t kHeaderSize = 0x80;
inline constexpr std::uint32_t kYm3812Clock = 3579545;
inline constexpr std::int64_t kSampleRate = 44100;

// The sample at which frame `frame` of the render stands, rounded half up.
std::int64_t sample_at(std::int64_t frame);

// The tags of the GD3 block, as UTF-8; each is written as UTF-16LE, ended
// by a NUL. The system is "AdLib"; the Japanese forms, the author and the
// date are left empty.
struct Tags {
  std::string title;      // the melody's name
  std::string game;       // the record file's name, without its folder and extension
  std::string converter;  // "zavorin 1.1.0"
  std::string notes;      // "ticks a beat: 4; bank: music.rec"
};

// The GD3 block of `tags`: "Gd3 ", version 0x00000100, the size of the
// strings, the eleven strings.
std::string gd3(const Tags& tags);

// The commands of the data, from the writes in order, to `sink` a block at
// a time; where `sink` is null, only counted.
class Data {
 public:
  explicit Data(const Sink* sink) : sink_(sink) {}

  // The write of `value` to register `reg` at `frame`, behind a wait from
  // the last write's sample. False where the sink refused bytes.
  bool write(std::int64_t frame, int reg, int value) {
    // Most writes share the frame of the last and fit the block: the
    // player makes about three a voice a tick.
    if (frame == frame_ && sample_ == target_ && sizeof block_ - used_ >= 3) {
      block_[used_] = kWriteCommand;
      block_[used_ + 1] = static_cast<unsigned char>(reg);
      block_[used_ + 2] = static_cast<unsigned char>(value);
      used_ += 3;
      size_ += 3;
      return true;
    }
    return write_later(frame, reg, value);
  }

  // The wait to the sample of the render's last frame, `frames`, the end
  // of the data, and the last block to the sink. False where the sink
  // refused bytes.
  bool end(std::int64_t frames);

  // The bytes of the commands so far.
  std::int64_t size() const { return size_; }

 private:
  static constexpr unsigned char kWriteCommand = 0x5A;  // YM3812 write: register, value

  bool write_later(std::int64_t frame, int reg, int value);
  bool wait_to(std::int64_t sample);
  bool put(const unsigned char* bytes, std::size_t count);
  bool flush();

  const Sink* sink_;
  std::int64_t frame_ = 0;   // the frame of the last write, and its sample
  std::int64_t target_ = 0;
  std::int64_t sample_ = 0;  // the sample the waits have reached
  std::int64_t size_ = 0;
  unsigned char block_[4096];
  std::size_t used_ = 0;
};

// Whether a file of this much data, these frames and a GD3 block of this
// size can be written: its offsets and its count of samples fit 32 bits.
bool fits(std::int64_t data_size, std::int64_t frames, std::size_t gd3_size);

// The header of a file of `data_size` bytes of data, `frames` frames of
// the render and a GD3 block of `gd3_size` bytes, which fits().
std::string header(std::int64_t data_size, std::int64_t frames, std::size_t gd3_size);

}  // namespace zavorin::vgm
