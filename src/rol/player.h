// The tool's own model of the ROL player the render plays through (AdPlug's
// CrolPlayer): which events it takes, how long each tick lasts, when a song
// ends, and which songs it cannot play. --check, the refusals of --render
// and every writer that times a song use this one model, so that they agree.
// No system calls and no playback library: a build without one models the
// same.
//
// The player, as it plays a loaded song:
//   - it plays tick after tick from tick 0, counting them in a signed
//     16-bit counter; after each tick it adds 1 to the counter and stops
//     once the counter passes the song's length L, the largest length of
//     the voices its mode plays. It plays L + 1 ticks. At L = 32767 the
//     counter wraps to -32768 before it can pass L: the song never ends.
//   - at the start of each tick it takes the next event of a track if that
//     event's tick is the counter's: at most one event of a track a tick,
//     in file order. An event whose tick has passed when its turn comes is
//     never taken, nor is any behind it (EventTurn).
//   - its rate, ticks per second, is set from the basic tempo and the
//     multiplier of the last tempo event taken (1 before the first), in
//     single precision: min(ticks per beat, 60) x basic tempo x multiplier
//     / 60, multiplied left to right. Ticks a beat above 60 play at 60.
//   - the render makes 49716 / rate frames of the chip a tick, divided in
//     single precision; a running count in double precision carries the
//     fraction from tick to tick (FrameCount).
#pragma once

#include <cstdint>
#include <limits>

#include "rol/song.h"

namespace zavorin::rol {

// The most ticks a beat the player times a song by.
inline constexpr int kMostTicksPerBeat = 60;

// The frames a second the player's chip makes: the OPL's own rate.
inline constexpr std::int32_t kChipRate = 49716;

// The length at which the player's tick counter wraps before the song ends.
inline constexpr std::int32_t kEndlessLength = 32767;

// The player's rule for the events of one track, given them in file order:
// each is taken at its own tick if that tick is still to come when its
// turn comes; one whose tick has passed (or is below zero) is never taken,
// nor any behind it.
class EventTurn {
 public:
  // Whether the next event in file order, at `tick`, is ever taken (given
  // that the song lasts to that tick).
  bool takes(std::int32_t tick) {
    taking_ = taking_ && tick > last_;
    if (taking_) last_ = tick;
    return taking_;
  }

 private:
  std::int32_t last_ = -1;
  bool taking_ = true;
};

// The player's rule for the timbre, volume and pitch events of one voice
// of a song whose tracks parsed: EventTurn's, within the ticks it plays
// (0 to L), and only while the voice has notes to play. It takes no event
// of a voice its mode does not play or that holds no notes, and none after
// the tick at which the voice's last note ends; at that tick it still takes
// the timbre and volume events, which come before the notes in its turn,
// but not the pitch event. It holds a note of no duration for one tick, so
// that the notes end at the sum of their durations plus one tick for each
// such note.
class VoiceTurn {
 public:
  // `track` is Track::timbre, Track::volume or Track::pitch.
  VoiceTurn(const Song& song, int voice, Track track);

  // Whether the next event of the track in file order, at `tick`, is taken.
  bool takes(std::int32_t tick) { return turn_.takes(tick) && tick <= last_; }

 private:
  EventTurn turn_;
  std::int64_t last_;  // the last tick at which it takes one; -1 for none
};

// The note the player sounds for a song's note number on a melodic voice,
// 12 to 107 (60 is middle C); -1 for 0, a rest. It adds -12 to the number
// in 16 bits and holds the result to its 96 notes: 1 to 11 sound as 12,
// above 107 as 107, and below 0 as 12 (but -32768 to -32757, which wrap
// around to the top, as 107).
int played_note(std::int16_t number);

// The rate the player sets, in ticks a second, for `multiplier`: in single
// precision, as the player computes it. May be 0, below 0, not a number or
// infinite.
float tick_rate(const Head& head, float basic_tempo, float multiplier);

// Whether the player can play a tick at `rate`: above zero and finite.
bool plays_at(float rate);

// The frames of the ticks a render makes, one tick after another, within
// `most_frames` in all.
class FrameCount {
 public:
  explicit FrameCount(std::int64_t most_frames) : most_(most_frames) {}

  // Adds a tick at `rate` (one that plays_at()); the whole frames it adds,
  // or -1 where the ticks so far would pass `most_frames` (always for a
  // tick too long for a float: it never ends), and then nothing is added.
  std::int64_t add(float rate);

  std::int64_t frames() const { return frames_; }

 private:
  std::int64_t most_;
  std::int64_t frames_ = 0;
  double pending_ = 0.0;  // frames due and not yet made: the fraction carried
};

// Why the player cannot play a song through.
enum class Refusal {
  none,
  no_rate,        // a rate of zero, below zero or not a number: ticks a beat of 0, or a basic
                  // tempo or multiplier that is zero, below zero, not a number or infinite
  rate_overflow,  // finite factors whose single-precision product passes the largest float
  rate_underflow, // factors above zero whose single-precision product rounds to zero
  endless_tick,   // a rate so small that one tick lasts more frames than a float holds
  too_long,       // the ticks pass `most_frames`
  never_ends,     // L = kEndlessLength
};

// What the player makes of a song whose tracks parsed.
struct Performance {
  Refusal refusal = Refusal::none;
  std::int32_t tick = 0;   // where refused: the tick at which the refusal shows
  float multiplier = 1.0f; // where refused for its rate: the multiplier at that tick

  std::int32_t length = 0;  // L
  std::int32_t ticks = 0;   // the ticks the render plays, L + 1
  // As the player times its ticks, each 1 / rate seconds: the first L
  // ticks, and all it plays. These and `frames` are 0 where refused.
  double seconds = 0;
  double played_seconds = 0;
  // The first L ticks at the song's own ticks a beat, without the player's
  // cap; the same as `seconds` at 60 ticks a beat or fewer.
  double own_seconds = 0;
  std::int64_t frames = 0;  // made by the render, where not refused
};

// Plays the song (one that parsed) as the player does, silently, with at
// most `most_frames` frames. Never fails: a song the player cannot play
// has `refusal` set. Takes at most L + 1 steps.
Performance perform(const Song& song, std::int64_t most_frames);

}  // namespace zavorin::rol
