#include "picture/geometry.h"

namespace zavorin::picture {

Rows::Rows(std::int32_t ticks_per_beat, std::int32_t beats_per_measure)
    : ticks_(ticks_per_beat > 0 ? ticks_per_beat : 1),
      measure_(beats_per_measure > 0 ? beats_per_measure : 4),
      measures_a_row_(kMostRowBeats / measure_),
      pieces_a_measure_((measure_ + kMostRowBeats - 1) / kMostRowBeats) {}

std::int64_t Rows::row_of_beat(std::int64_t beat) const {
  if (measures_a_row_ > 0) return beat / (measures_a_row_ * measure_);
  return beat / measure_ * pieces_a_measure_ + beat % measure_ / kMostRowBeats;
}

std::int64_t Rows::first_beat(std::int64_t row) const {
  if (measures_a_row_ > 0) return row * measures_a_row_ * measure_;
  return row / pieces_a_measure_ * measure_ + row % pieces_a_measure_ * kMostRowBeats;
}

std::int64_t Rows::beats_in(std::int64_t row) const {
  if (measures_a_row_ > 0) return measures_a_row_ * measure_;
  const std::int64_t left = measure_ - row % pieces_a_measure_ * kMostRowBeats;
  return left < kMostRowBeats ? left : kMostRowBeats;
}

}  // namespace zavorin::picture
