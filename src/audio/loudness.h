// The loudness of a render, measured as EBU R128 measures it (ITU-R
// BS.1770), and the gains the tags of its audio file carry: ReplayGain 2.0
// for FLAC, Ogg Vorbis and MP3, the R128 gains of Ogg Opus (RFC 7845). The
// one place that talks to the loudness library (libebur128), which the
// first meter loads; a build without it keeps these calls, and its tracks
// then have no gain, as a run where it does not load has none.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zavorin {

// What the tags of a track, or of an album, say of its loudness.
struct Gain {
  double loudness = 0;  // integrated loudness in LUFS, finite
  double peak = 0;      // true peak, as a ratio to full scale (1 is full scale; may exceed it)
};

// ReplayGain 2.0 plays a track at -18 LUFS; an Opus file's R128 gains aim
// at -23 LUFS, EBU R128's own target.
inline constexpr double kReplayGainReference = -18.0;
inline constexpr double kR128Reference = -23.0;

// The gain a player applies to bring the track to -18 LUFS, as
// REPLAYGAIN_TRACK_GAIN and REPLAYGAIN_ALBUM_GAIN give it: two decimals, the
// sign always shown, then " dB": "-3.21 dB", "+2.10 dB", "+0.00 dB" (never
// "-0.00 dB"). The usual form, the one players parse.
std::string replay_gain_text(const Gain& gain);

// The peak as REPLAYGAIN_TRACK_PEAK and REPLAYGAIN_ALBUM_PEAK give it: the
// ratio to full scale with six decimals, "0.912345", "1.023457".
std::string replay_peak_text(const Gain& gain);

// The gain to -23 LUFS as R128_TRACK_GAIN and R128_ALBUM_GAIN give it: a
// Q7.8 fixed-point number of dB, round((-23 - L) * 256), held within a
// 16-bit signed integer.
std::int16_t r128_gain(const Gain& gain);

// Measures one track as its frames come, stereo at the render's rate
// (49,716 Hz), in the order FrameSink gives them. The meter keeps a
// histogram of the loudness of its blocks, in steps of 0.1 LU, never the
// samples: its memory stays the same however long the song is, and the
// loudness it tells is within 0.05 LU of the blocks' own. Tracks measured on several
// threads at once each have a meter of their own.
//
// A meter of an album's part measures no peak, and takes several tracks in
// turn: each begins with next_track(), and its blocks are those a meter of
// its own would measure. The album's loudness is then told from the parts
// together, as from a meter of each track.
class Loudness {
 public:
  enum class Of { track, album_part };

  explicit Loudness(Of of = Of::track);
  ~Loudness();
  Loudness(Loudness&&) noexcept;
  Loudness& operator=(Loudness&&) noexcept;
  Loudness(const Loudness&) = delete;
  Loudness& operator=(const Loudness&) = delete;

  // Measures `frames` stereo frames of interleaved 16-bit samples, left
  // first. False when the meter has failed (it could not be made, or ran out
  // of memory), and from then on: the track then has no gain.
  bool add(const std::int16_t* samples, std::size_t frames);

  // Begins a new track in a meter of an album's part: the block under way
  // is dropped, and the filter forgets what it heard, as in a new meter;
  // the blocks measured stay. False when the meter has failed.
  bool next_track();

  // True once the meter has failed, or where it was never made.
  bool failed() const;

  // The track's loudness and true peak. None for a meter that failed, in a
  // build without the library, for a meter of an album's part, and for silence: a track with no block
  // louder than EBU R128's absolute gate (-70 LUFS) has no loudness, and
  // any gain a tag gave it would be made up; players then play it as it is.
  std::optional<Gain> gain() const;

  struct Meter;  // the library's state, the samples' peak among it

 private:
  friend std::optional<Gain> album_gain(const std::vector<const Loudness*>& meters, double peak);
  std::unique_ptr<Meter> meter_;
};

// The album's loudness over the blocks of every track together (not the
// mean of the tracks' loudness), gated as EBU R128 gates a programme's,
// from the meters of its tracks or of its parts: the blocks of each track,
// none across two, as the library's own album measure takes them. With
// `peak`, the largest of the
// tracks' peaks. None where no block is loud enough (all silent), where a
// meter failed, and where there is no library.
std::optional<Gain> album_gain(const std::vector<const Loudness*>& meters, double peak);

// The loudness library this build measures with, as "libebur128 1.2.6",
// or "libebur128 does not load: " and why, where it does not load (the
// call loads it); empty in a build without one.
std::string loudness_library();

}  // namespace zavorin
