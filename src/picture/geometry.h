// Where a song's ticks and keys stand in its picture: 24 px a beat, rows
// of whole measures at most kMostRowWidth px wide (a measure wider than a
// row split at beat lines), and 2 px a key within a voice's lane. Pure
// arithmetic: no text, no system calls.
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

// The rows of a song: which ticks each one holds.
class Rows {
 public:
  // Beats a measure of 0 is drawn as 4; ticks a beat must be above 0.
  Rows(std::int32_t ticks_per_beat, std::int32_t beats_per_measure);

  std::int64_t beats_per_measure() const { return measure_; }
  // The row a beat (from 0) stands in, the first beat of a row, and its beats.
  std::int64_t row_of_beat(std::int64_t beat) const;
  std::int64_t first_beat(std::int64_t row) const;
  std::int64_t beats_in(std::int64_t row) const;
  // The row that holds the ticks from `tick` on, and the first tick of a row.
  std::int64_t row_of(std::int64_t tick) const { return row_of_beat(tick / ticks_); }
  std::int64_t first_tick(std::int64_t row) const { return first_beat(row) * ticks_; }
  // The tenths of a px from the start of the row at which `tick` (of that
  // row, or the tick that ends it) stands, rounded.
  std::int64_t x_of(std::int64_t row, std::int64_t tick) const {
    return ((tick - first_tick(row)) * kBeatWidth * 20 + ticks_) / (2 * ticks_);
  }
  // The rows needed for the ticks 0 to `end` (at least one row).
  std::int64_t rows_for(std::int64_t end) const { return end <= 0 ? 1 : row_of(end - 1) + 1; }
  // The most beats any row holds.
  std::int64_t widest() const { return measures_a_row_ > 0 ? measures_a_row_ * measure_ : kMostRowBeats; }

  // Calls `bar(row, x0, x1)` for each piece of the ticks [start, end) in a
  // row, row after row (x in tenths of a px, as x_of() gives them): one
  // piece where they stay within a row.
  template <typename Bar>
  void pieces(std::int64_t start, std::int64_t end, Bar&& bar) const {
    std::int64_t row = row_of(start);
    for (;;) {
      const std::int64_t row_end = first_tick(row + 1);
      const std::int64_t piece_end = end < row_end ? end : row_end;
      bar(row, x_of(row, start), x_of(row, piece_end));
      if (end <= row_end) return;
      start = row_end;
      ++row;
    }
  }

 private:
  std::int64_t ticks_;
  std::int64_t measure_;
  std::int64_t measures_a_row_;  // 0 where a measure is wider than a row
  std::int64_t pieces_a_measure_;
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
