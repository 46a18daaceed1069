/*
 * Turns a song's register writes into the delay and index pairs of a DRO file. The same calls run
 * twice: a Pairs without a sink counts pairs and gathers the codemap, then one with a sink emits
 * the bytes. Both passes need the same writes and a closing end(), or the header's counts won't
 * match the data.
 */
#include "dro/dro.h"

#include <algorithm>

#include "bytes/little_endian.h"
#include "rol/player.h"

namespace zavorin::dro {
namespace {

// The longest wait each delay code gives.
constexpr std::int64_t kLongestShortDelay = 256;
constexpr std::int64_t kLongestLongDelay = 256 * 256;
constexpr std::int64_t kMostPairs = (std::int64_t{1} << 29) - 1;

}  // namespace

std::int64_t ms_at(std::int64_t frame) {
  // Adding half the divisor before the division rounds half up: at 49716 frames a second, frame 24
  // gives 0 and frame 25 gives 1.
  return (frame * 1000 * 2 + rol::kChipRate) / (2 * rol::kChipRate);
}

bool Pairs::flush() {
  const std::size_t size = used_;
  used_ = 0;
  return sink_ == nullptr || size == 0 || (*sink_)(block_, size);
}

bool Pairs::put(int index, int value) {
  ++pairs_;
  if (sink_ == nullptr) return true;
  // Flushes while fewer than two bytes are free, so a pair is never split between blocks.
  if (sizeof block_ - used_ < 2 && !flush()) return false;
  block_[used_++] = static_cast<unsigned char>(index);
  block_[used_++] = static_cast<unsigned char>(value);
  return true;
}

bool Pairs::delay_to(std::int64_t to) {
  while (to > ms_) {
    const std::int64_t wait = to - ms_;
    if (wait > kLongestShortDelay) {
      // Whole 256 ms blocks go first, and the short code takes the rest: a wait of 700 writes the
      // long code with 1 (512 ms), then the short code with 187 (188 ms).
      const std::int64_t blocks = std::min(wait, kLongestLongDelay) / 256;
      if (!put(long_, static_cast<int>(blocks - 1))) return false;
      ms_ += blocks * 256;
    } else {
      if (!put(short_, static_cast<int>(wait - 1))) return false;
      ms_ += wait;
    }
  }
  return true;
}

bool Pairs::end(std::int64_t frames) { return delay_to(ms_at(frames)) && flush(); }

bool Pairs::write(std::int64_t frame, int reg, int value) {
  // The writes of a tick share its frame: its millisecond is worked out once.
  if (frame != frame_) {
    frame_ = frame;
    target_ = ms_at(frame);
  }
  // A frame whose millisecond is already reached adds no delay.
  if (!delay_to(target_)) return false;
  const auto at = static_cast<std::size_t>(reg & 0xFF);
  if (index_[at] < 0) {
    if (static_cast<int>(codemap_.size()) >= kMostRegisters) return false;
    index_[at] = static_cast<int>(codemap_.size());
    codemap_ += static_cast<char>(reg);
  }
  return put(index_[at], value);
}

// Both codes lie just past the last codemap index, so they are final only once the first pass has
// ended.
int short_code(const Pairs& plan) { return static_cast<int>(plan.codemap().size()); }
int long_code(const Pairs& plan) { return static_cast<int>(plan.codemap().size()) + 1; }

bool fits(std::int64_t pairs, std::int64_t frames) {
  return pairs >= 0 && pairs <= kMostPairs && ms_at(frames) <= 0xFFFFFFFF;
}

std::string header(const Pairs& plan, std::int64_t frames) {
  std::string bytes = "DBRAWOPL";
  bytes.append(kHeaderSize - bytes.size(), '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  put_le16(p + 8, 2);
  put_le16(p + 10, 0);
  put_le32(p + 12, static_cast<std::int32_t>(plan.pairs()));
  // Going through uint32 keeps the bit pattern of lengths from 2^31 up to the limit fits() checks.
  put_le32(p + 16, static_cast<std::int32_t>(static_cast<std::uint32_t>(ms_at(frames))));
  p[20] = 0;  // an OPL2
  p[21] = 0;  // interleaved
  p[22] = 0;  // not compressed
  p[23] = static_cast<unsigned char>(short_code(plan));
  p[24] = static_cast<unsigned char>(long_code(plan));
  p[25] = static_cast<unsigned char>(plan.codemap().size());
  return bytes + plan.codemap();
}

}  // namespace zavorin::dro
