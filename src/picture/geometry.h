// Where a song's ticks and keys stand in its picture: 24 px a beat, rows
// of whole measures at most kMostRowBeats beats wide (where a measure is
// wider than that, rows of kMostRowBeats beats each, the measures split at
// beat lines wherever a row ends), all rows alike, and 2 px a key within a
// voice's lane. Pure arithmetic: no text, no system calls.
#pragma once

#include <cstdint>

namespace zavorin::picture {

inline constexpr int kBeatWidth = 24;   // px a beat
inline constexpr int kKeyStep = 2;      // px a key
inline constexpr int kKeyRoom = 2;      // keys of room above and below a lane's range
inline constexpr int kLeastLane = 18;   // px: the height of a lane with few keys or none
inline constexpr int kGutter = 96;      // px left of the rows, for the lanes' labels
inline constexpr int kMargin = 8;       // px right of the rows
inline constexpr int kMostWidth = 1600; // px: the widest picture
inline constexpr int kMostRowBeats = (kMostWidth - kGutter - kMargin) / kBeatWidth;

// The rows of a song: which ticks each one holds. Every row holds the
// same beats.
class Rows {
 public:
  // Beats a measure of 0 is drawn as 4; ticks a beat must be above 0.
  Rows(std::int32_t ticks_per_beat, std::int32_t beats_per_measure);

  std::int64_t beats_per_measure() const { return measure_; }
  // Whether each row holds whole measures.
  bool whole_measures() const { return measure_ <= kMostRowBeats; }
  // The beats of every row, and their width in px.
  std::int64_t widest() const { return beats_; }
  std::int64_t row_width() const { return beats_ * kBeatWidth; }
  std::int64_t ticks_a_row() const { return beats_ * ticks_; }
  // The row a beat (from 0) stands in, the first beat of a row, and its beats.
  std::int64_t row_of_beat(std::int64_t beat) const { return beat / beats_; }
  std::int64_t first_beat(std::int64_t row) const { return row * beats_; }
  std::int64_t beats_in(std::int64_t) const { return beats_; }
  // The row that holds the ticks from `tick` on, and the first tick of a row.
  std::int64_t row_of(std::int64_t tick) const { return tick / (beats_ * ticks_); }
  std::int64_t first_tick(std::int64_t row) const { return row * beats_ * ticks_; }
  // The tenths of a px from the start of its row at which `tick` stands,
  // given the first tick of that row (or the tick that ends it), rounded.
  std::int64_t x_at(std::int64_t first, std::int64_t tick) const {
    const std::int64_t scaled = (tick - first) * kBeatWidth * 20 + ticks_;
    // Within a row and at its end, below 2^30: a multiply by the reciprocal
    // gives the quotient exactly.
    if (scaled >= 0 && scaled < (std::int64_t{1} << kExactBits)) {
      return static_cast<std::int64_t>((static_cast<std::uint64_t>(scaled) * reciprocal_) >> shift_);
    }
    return scaled / (2 * ticks_);
  }
  std::int64_t x_of(std::int64_t row, std::int64_t tick) const { return x_at(first_tick(row), tick); }
  // The rows needed for the ticks 0 to `end` (at least one row).
  std::int64_t rows_for(std::int64_t end) const { return end <= 0 ? 1 : row_of(end - 1) + 1; }


 private:
  static constexpr int kExactBits = 30;
  std::int64_t ticks_;
  std::int64_t measure_;
  std::int64_t beats_;         // a row's
  int shift_;                  // kExactBits + bits of 2 x ticks a beat
  std::uint64_t reciprocal_;   // 2^shift_ / (2 x ticks a beat), rounded up
};

// The keys a lane spans: from `lowest` to `highest`, with room either side;
// a lane of no notes spans none.
struct Lane {
  int lowest = 0;
  int highest = -1;

  void take(int key) {
    if (highest < lowest) {
      lowest = highest = key;
    } else {
      lowest = key < lowest ? key : lowest;
      highest = key > highest ? key : highest;
    }
  }
  int height() const {
    const int keys = highest < lowest ? 0 : highest - lowest + 1 + 2 * kKeyRoom;
    return keys * kKeyStep > kLeastLane ? keys * kKeyStep : kLeastLane;
  }
  // The px from the lane's top to the top of a bar of `key`, one key step high.
  int y_of(int key) const { return height() - (key - lowest + kKeyRoom + 1) * kKeyStep; }
};

}  // namespace zavorin::picture
