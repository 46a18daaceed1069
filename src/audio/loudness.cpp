// The loudness meter over libebur128: integrated loudness by its histogram,
// so that the memory stays the same for any length, and the true peak.
//
// The peak is the true peak, the highest level between the samples as well
// as at them (the library oversamples the track 4 times): ReplayGain 2.0
// asks for it where it can be had, as a player that raises a track by its
// gain, and a lossy decoder, both rebuild the wave between the samples,
// where it may rise above every sample.
#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "audio/wav.h"

namespace zavorin {
namespace {

constexpr unsigned kMeterChannels = static_cast<unsigned>(kChannels);
constexpr unsigned long kMeterRate = static_cast<unsigned long>(kSampleRate);
constexpr int kMeterMode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;

// libebur128 fills tables of its own, shared by every meter, each time a
// meter is made, and reads them as meters measure: a meter is made while no
// other measures, so that renders on several threads never race on them.
std::shared_mutex& library_tables() {
  static std::shared_mutex tables;
  return tables;
}

}  // namespace

struct Loudness::Meter {
  ebur128_state* state = nullptr;
  bool failed = false;
  ~Meter() {
    if (state != nullptr) ebur128_destroy(&state);
  }
};

Loudness::Loudness() : meter_(std::make_unique<Meter>()) {
  const std::unique_lock<std::shared_mutex> made_alone(library_tables());
  meter_->state = ebur128_init(kMeterChannels, kMeterRate, kMeterMode);
  meter_->failed = meter_->state == nullptr;
}

Loudness::~Loudness() = default;
Loudness::Loudness(Loudness&&) noexcept = default;
Loudness& Loudness::operator=(Loudness&&) noexcept = default;

bool Loudness::add(const std::int16_t* samples, std::size_t frames) {
  if (!meter_ || meter_->failed) return false;
  const std::shared_lock<std::shared_mutex> reading(library_tables());
  if (ebur128_add_frames_short(meter_->state, samples, frames) != EBUR128_SUCCESS) {
    meter_->failed = true;
  }
  return !meter_->failed;
}

namespace {

// The largest true peak of the meter's channels; false where the library
// cannot tell one.
bool true_peak(ebur128_state* state, double& peak) {
  peak = 0;
  for (unsigned channel = 0; channel < kMeterChannels; ++channel) {
    double level = 0;
    if (ebur128_true_peak(state, channel, &level) != EBUR128_SUCCESS) return false;
    peak = std::max(peak, level);
  }
  return true;
}

}  // namespace

std::optional<Gain> Loudness::gain() const {
  if (!meter_ || meter_->failed) return std::nullopt;
  const std::shared_lock<std::shared_mutex> reading(library_tables());
  Gain gain;
  if (ebur128_loudness_global(meter_->state, &gain.loudness) != EBUR128_SUCCESS ||
      !std::isfinite(gain.loudness) || !true_peak(meter_->state, gain.peak)) {
    return std::nullopt;
  }
  return gain;
}

std::optional<Gain> album_gain(const std::vector<const Loudness*>& tracks) {
  std::vector<ebur128_state*> states;
  Gain album;
  const std::shared_lock<std::shared_mutex> reading(library_tables());
  for (const Loudness* track : tracks) {
    if (!track->meter_ || track->meter_->failed) return std::nullopt;
    double peak = 0;
    if (!true_peak(track->meter_->state, peak)) return std::nullopt;
    album.peak = std::max(album.peak, peak);
    states.push_back(track->meter_->state);
  }
  if (states.empty() ||
      ebur128_loudness_global_multiple(states.data(), states.size(), &album.loudness) !=
          EBUR128_SUCCESS ||
      !std::isfinite(album.loudness)) {
    return std::nullopt;
  }
  return album;
}

std::string loudness_library() {
  int major = 0, minor = 0, patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  return "libebur128 " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(patch);
}

}  // namespace zavorin
