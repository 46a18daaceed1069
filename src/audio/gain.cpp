// The texts and numbers of the gain tags, from a measured loudness. They are
// made of whole numbers, never by printf, so that no locale can put a comma
// where players read a point.
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "audio/loudness.h"

namespace zavorin {
namespace {

// `value` rounded to `decimals` places, as "-3.21" or "0.912345": the sign
// only where it is below zero, or always with `signed_always`. A value that
// rounds to zero has no minus.
std::string fixed(double value, int decimals, bool signed_always) {
  std::int64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const std::int64_t units = std::llround(value * static_cast<double>(scale));
  const std::int64_t magnitude = units < 0 ? -units : units;
  std::string fraction = std::to_string(magnitude % scale);
  fraction.insert(0, static_cast<std::size_t>(decimals) - fraction.size(), '0');
  std::string text = units < 0 ? "-" : (signed_always ? "+" : "");
  return text + std::to_string(magnitude / scale) + "." + fraction;
}

}  // namespace

std::string replay_gain_text(const Gain& gain) {
  return fixed(kReplayGainReference - gain.loudness, 2, true) + " dB";
}

std::string replay_peak_text(const Gain& gain) { return fixed(gain.peak, 6, false); }

std::int16_t r128_gain(const Gain& gain) {
  const double q78 = std::round((kR128Reference - gain.loudness) * 256.0);
  constexpr double lowest = std::numeric_limits<std::int16_t>::min();
  constexpr double highest = std::numeric_limits<std::int16_t>::max();
  if (q78 <= lowest) return std::numeric_limits<std::int16_t>::min();
  if (q78 >= highest) return std::numeric_limits<std::int16_t>::max();
  return static_cast<std::int16_t>(q78);
}

}  // namespace zavorin
