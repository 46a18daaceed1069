// The loudness meter over libebur128: integrated loudness by its histogram,
// so that the memory stays the same for any length, and the true peak.
//
// The peak is the true peak, the highest level between the samples as well
// as at them (the library oversamples the track 4 times): ReplayGain 2.0
// asks for it where it can be had, as a player that raises a track by its
// gain, and a lossy decoder, both rebuild the wave between the samples,
// where it may rise above every sample.
//
// The library is loaded by the first meter (ZAVORIN_EBUR128_LIBRARY, its
// file's name); where it does not load, every meter fails, and no track
// has a gain.
#include "audio/loudness.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "audio/loaded_library.h"
#include "audio/wav.h"

namespace zavorin {
namespace {

constexpr unsigned kMeterChannels = static_cast<unsigned>(kChannels);
constexpr unsigned long kMeterRate = static_cast<unsigned long>(kSampleRate);
constexpr int kTrackMode = EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
constexpr int kAlbumPartMode = EBUR128_MODE_I | EBUR128_MODE_HISTOGRAM;

// The functions of libebur128 the meter calls.
struct Ebur128 {
  decltype(&ebur128_init) init = nullptr;
  decltype(&ebur128_destroy) destroy = nullptr;
  decltype(&ebur128_add_frames_short) add_frames_short = nullptr;
  decltype(&ebur128_loudness_global) loudness_global = nullptr;
  decltype(&ebur128_loudness_global_multiple) loudness_global_multiple = nullptr;
  decltype(&ebur128_true_peak) true_peak = nullptr;
  decltype(&ebur128_change_parameters) change_parameters = nullptr;
  decltype(&ebur128_get_version) get_version = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_EBUR128_LIBRARY,
                        {function("ebur128_init", init), function("ebur128_destroy", destroy),
                         function("ebur128_add_frames_short", add_frames_short),
                         function("ebur128_loudness_global", loudness_global),
                         function("ebur128_loudness_global_multiple", loudness_global_multiple),
                         function("ebur128_true_peak", true_peak),
                        function("ebur128_change_parameters", change_parameters),
                         function("ebur128_get_version", get_version)},
                        why);
  }
};


// libebur128 fills tables of its own, shared by every meter, each time a
// meter is made, and reads them as meters measure: a meter is made while no
// other measures, so that renders on several threads never race on them.
std::shared_mutex& library_tables() {
  static std::shared_mutex tables;
  return tables;
}

}  // namespace

struct Loudness::Meter {
  const Ebur128* ebur128 = nullptr;
  ebur128_state* state = nullptr;
  bool failed = false;
  ~Meter() {
    if (state != nullptr) ebur128->destroy(&state);
  }
};

Loudness::Loudness(Of of) : meter_(std::make_unique<Meter>()) {
  meter_->ebur128 = loaded::functions<Ebur128>();
  meter_->failed = meter_->ebur128 == nullptr;
  if (meter_->failed) return;
  const std::unique_lock<std::shared_mutex> made_alone(library_tables());
  meter_->state = meter_->ebur128->init(kMeterChannels, kMeterRate,
                                        of == Of::track ? kTrackMode : kAlbumPartMode);
  meter_->failed = meter_->state == nullptr;
}

Loudness::~Loudness() = default;
Loudness::Loudness(Loudness&&) noexcept = default;
Loudness& Loudness::operator=(Loudness&&) noexcept = default;

bool Loudness::add(const std::int16_t* samples, std::size_t frames) {
  if (!meter_ || meter_->failed) return false;
  const std::shared_lock<std::shared_mutex> reading(library_tables());
  if (meter_->ebur128->add_frames_short(meter_->state, samples, frames) != EBUR128_SUCCESS) {
    meter_->failed = true;
  }
  return !meter_->failed;
}

bool Loudness::next_track() {
  if (failed()) return false;
  // A change of rate drops the block under way and makes the filter anew,
  // and keeps the blocks measured: there and back again, the meter goes on
  // as a new one would begin. The rate moved to is never measured at.
  const std::unique_lock<std::shared_mutex> made_alone(library_tables());
  for (const unsigned long rate : {kMeterRate - 1, kMeterRate}) {
    if (meter_->ebur128->change_parameters(meter_->state, kMeterChannels, rate) !=
        EBUR128_SUCCESS) {
      // The state may now be unfit to read: it is no longer measured by.
      meter_->failed = true;
      return false;
    }
  }
  return true;
}

bool Loudness::failed() const { return !meter_ || meter_->failed; }

namespace {

// The largest true peak of the meter's channels; false where the library
// cannot tell one.
bool true_peak(const Ebur128& ebur128, ebur128_state* state, double& peak) {
  peak = 0;
  for (unsigned channel = 0; channel < kMeterChannels; ++channel) {
    double level = 0;
    if (ebur128.true_peak(state, channel, &level) != EBUR128_SUCCESS) return false;
    peak = std::max(peak, level);
  }
  return true;
}

}  // namespace

std::optional<Gain> Loudness::gain() const {
  if (!meter_ || meter_->failed) return std::nullopt;
  const std::shared_lock<std::shared_mutex> reading(library_tables());
  Gain gain;
  if (meter_->ebur128->loudness_global(meter_->state, &gain.loudness) != EBUR128_SUCCESS ||
      !std::isfinite(gain.loudness) || !true_peak(*meter_->ebur128, meter_->state, gain.peak)) {
    return std::nullopt;
  }
  return gain;
}

std::optional<Gain> album_gain(const std::vector<const Loudness*>& meters, double peak) {
  std::vector<ebur128_state*> states;
  const std::shared_lock<std::shared_mutex> reading(library_tables());
  for (const Loudness* meter : meters) {
    if (meter->failed()) return std::nullopt;
    states.push_back(meter->meter_->state);
  }
  Gain album{0, peak};
  if (states.empty() ||
      meters.front()->meter_->ebur128->loudness_global_multiple(states.data(), states.size(),
                                                               &album.loudness) !=
          EBUR128_SUCCESS ||
      !std::isfinite(album.loudness)) {
    return std::nullopt;
  }
  return album;
}

std::string loudness_library() {
  const std::string unloaded = loaded::unloaded<Ebur128>("libebur128");
  if (!unloaded.empty()) return unloaded;
  const Ebur128* const ebur128 = loaded::functions<Ebur128>();
  int major = 0, minor = 0, patch = 0;
  ebur128->get_version(&major, &minor, &patch);
  return "libebur128 " + std::to_string(major) + "." + std::to_string(minor) + "." +
         std::to_string(patch);
}

}  // namespace zavorin
