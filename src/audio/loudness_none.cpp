// The loudness meter of a build without libebur128: it measures nothing,
// and no track or album has a gain.
#include "audio/loudness.h"

namespace zavorin {

struct Loudness::Meter {};

Loudness::Loudness(Of) {}
Loudness::~Loudness() = default;
Loudness::Loudness(Loudness&&) noexcept = default;
Loudness& Loudness::operator=(Loudness&&) noexcept = default;

bool Loudness::add(const std::int16_t*, std::size_t) { return true; }

bool Loudness::next_track() { return true; }

bool Loudness::failed() const { return false; }

std::optional<Gain> Loudness::gain() const { return std::nullopt; }

std::optional<Gain> album_gain(const std::vector<const Loudness*>&, double) { return std::nullopt; }

std::string loudness_library() { return ""; }

}  // namespace zavorin
