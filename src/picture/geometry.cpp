/*
 * Works out a row's beats and the reciprocal that x_at multiplies by.
 */
#include "picture/geometry.h"

namespace zavorin::picture {

// Measures of 4 beats give rows of 60, not 62.
Rows::Rows(std::int32_t ticks_per_beat, std::int32_t beats_per_measure)
    : ticks_(ticks_per_beat > 0 ? ticks_per_beat : 1),
      measure_(beats_per_measure > 0 ? beats_per_measure : 4),
      beats_(measure_ <= kMostRowBeats ? kMostRowBeats / measure_ * measure_ : kMostRowBeats) {
  const auto divisor = static_cast<std::uint64_t>(2 * ticks_);
  int bits = 0;
  while ((std::uint64_t{1} << bits) < divisor) ++bits;
  shift_ = kExactBits + bits;
  // Rounding up adds less than 1/divisor to the quotient of a dividend below 2^30, so truncation
  // stays exact.
  reciprocal_ = ((std::uint64_t{1} << shift_) + divisor - 1) / divisor;
}

}  // namespace zavorin::picture
