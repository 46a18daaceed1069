// DRO 2.0 files, the register writes a song makes to one OPL2, as AdPlug's
// DRO 2 player reads them. The file:
//
//    0  8  "DBRAWOPL"                  21  1  format: 0, pairs interleaved
//    8  2  major version 2             22  1  compression: 0, none
//   10  2  minor version 0             23  1  the short delay's code
//   12  4  pairs of the data           24  1  the long delay's code
//   16  4  length in milliseconds      25  1  codemap length N, at most 127
//   20  1  hardware: 0, an OPL2        26  N  codemap: the registers written
//
// then the pairs: a codemap index and the byte written to its register, or
// the short delay's code and n for a wait of n + 1 milliseconds, or the
// long delay's code and n for (n + 1) x 256 milliseconds. The codemap holds
// each register once, in the order of its first write; the delay codes are
// N and N + 1. A write at frame F of
// the render (49716 frames a second) stands at millisecond F x 1000 /
// 49716, rounded half up.
//
// The codemap comes before the data: a first pass through the writes finds
// it and counts the pairs (a Pairs without a sink), a second writes them
// (a Pairs with the sink and the delay codes). No part of
// the data is held in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "audio/render.h"

namespace zavorin::dro {

// The most registers a codemap holds: the high bit of an index marks the
// second chip of a dual OPL2.
inline constexpr int kMostRegisters = 127;
inline constexpr std::size_t kHeaderSize = 26;  // before the codemap

// The millisecond at which frame `frame` of the render stands, rounded
// half up.
std::int64_t ms_at(std::int64_t frame);

// The codemap and the pairs of the writes, as they come.
class Pairs {
 public:
  // Gives the pairs to `sink` a block at a time, where one is given; a
  // first pass gives none. `short_code` and `long_code` are the delay codes.
  Pairs(const Sink* sink, int short_code, int long_code)
      : sink_(sink), short_(short_code), long_(long_code) {}

  // The write of `value` to register `reg` (0 to 255) at `frame`, behind
  // the delays from the last write's millisecond. False where the sink
  // refused bytes or the codemap would pass kMostRegisters.
  bool write(std::int64_t frame, int reg, int value);

  // The delays to the millisecond of the render's last frame, `frames`,
  // and the last block to the sink.
  bool end(std::int64_t frames);

  std::int64_t pairs() const { return pairs_; }
  // The registers in the order of their first write.
  const std::string& codemap() const { return codemap_; }

 private:
  bool put(int index, int value);
  bool delay_to(std::int64_t ms);
  bool flush();

  const Sink* sink_;
  int short_;
  int long_;
  std::array<int, 256> index_ = make_unused();
  std::string codemap_;
  std::int64_t frame_ = 0;  // the frame of the last write, and its millisecond
  std::int64_t target_ = 0;
  std::int64_t ms_ = 0;     // the millisecond the delays have reached
  std::int64_t pairs_ = 0;
  unsigned char block_[4096];
  std::size_t used_ = 0;

  static std::array<int, 256> make_unused() {
    std::array<int, 256> unused{};
    unused.fill(-1);
    return unused;
  }
};

// Whether a file of these pairs and frames can be written: its counts fit
// 32 bits, as the player wants them (pairs below 2^29).
bool fits(std::int64_t pairs, std::int64_t frames);

// The header and codemap of the file whose first pass is `plan`, of
// `frames` frames of the render; the delay codes are plan.codemap().size()
// and one more.
std::string header(const Pairs& plan, std::int64_t frames);

// The delay codes of the file whose first pass is `plan`.
int short_code(const Pairs& plan);
int long_code(const Pairs& plan);

}  // namespace zavorin::dro
