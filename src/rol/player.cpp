#include "rol/player.h"

#include <algorithm>
#include <cmath>

namespace zavorin::rol {
namespace {

// A tick's frames, divided in single precision as the render divides them.
float tick_frames(float rate) { return static_cast<float>(kChipRate) / rate; }

bool finite_nonzero(float f) { return std::isfinite(f) && f != 0.0f; }

// Why a rate the player cannot play at came from these factors.
Refusal judge_rate(float rate, float ticks, float basic_tempo, float multiplier) {
  const bool finite = std::isfinite(ticks) && std::isfinite(basic_tempo) && std::isfinite(multiplier);
  if (rate == std::numeric_limits<float>::infinity() && finite) return Refusal::rate_overflow;
  if (rate == 0.0f && !std::signbit(rate) && finite_nonzero(ticks) &&
      finite_nonzero(basic_tempo) && finite_nonzero(multiplier)) {
    return Refusal::rate_underflow;
  }
  return Refusal::no_rate;
}

float capped_ticks(const Head& head) {
  return static_cast<float>(std::min<int>(kMostTicksPerBeat, head.ticks_per_beat));
}

}  // namespace

VoiceTurn::VoiceTurn(const Song& song, int voice, Track track) : last_(-1) {
  if (voice < 0 || voice >= song.head.played_voices()) return;
  const Voice& v = song.voices[static_cast<std::size_t>(voice)];
  if (v.notes == 0) return;
  const std::int64_t notes_end = std::int64_t{v.notes_end} + v.empty_notes;
  last_ = std::min<std::int64_t>(song.length, track == Track::pitch ? notes_end - 1 : notes_end);
}

int played_note(std::int16_t number) {
  constexpr int kSilence = -12;  // what the player makes of a rest
  constexpr int kNotes = 96;
  constexpr int kLowest = 12;
  const auto biased = static_cast<std::int16_t>(number + kSilence);
  if (biased == kSilence) return -1;
  return kLowest + std::clamp<int>(biased, 0, kNotes - 1);
}

float tick_rate(const Head& head, float basic_tempo, float multiplier) {
  // Each step is rounded to single precision, as the player's floats are.
  const float product = capped_ticks(head) * basic_tempo;
  const float scaled = product * multiplier;
  return scaled / 60.0f;
}

bool plays_at(float rate) { return rate > 0.0f && rate <= std::numeric_limits<float>::max(); }

std::int64_t FrameCount::add(float rate) {
  const double due = pending_ + static_cast<double>(tick_frames(rate));
  // Also false for an infinite tick.
  if (!(due < static_cast<double>(most_ - frames_) + 1.0)) return -1;
  const double whole = std::floor(due);
  pending_ = due - whole;
  const auto frames = static_cast<std::int64_t>(whole);
  frames_ += frames;
  return frames;
}

Performance perform(const Song& song, std::int64_t most_frames) {
  Performance play;
  play.length = song.length;
  play.ticks = song.length + 1;
  const auto refuse = [&](Refusal why, std::int32_t tick, float multiplier) {
    Performance refused;
    refused.refusal = why;
    refused.tick = tick;
    refused.multiplier = multiplier;
    refused.length = play.length;
    refused.ticks = play.ticks;
    return refused;
  };
  const double own_ticks = song.head.ticks_per_beat;
  const bool capped = song.head.ticks_per_beat > kMostTicksPerBeat;
  FrameCount frames(most_frames);
  std::size_t next = 0;
  float multiplier = 1.0f;
  for (std::int32_t tick = 0; tick <= song.length; ++tick) {
    if (next < song.tempo.size() && song.tempo[next].tick == tick) {
      multiplier = song.tempo[next++].multiplier;
    }
    const float rate = tick_rate(song.head, song.basic_tempo, multiplier);
    if (!plays_at(rate)) {
      return refuse(judge_rate(rate, capped_ticks(song.head), song.basic_tempo, multiplier), tick,
                    multiplier);
    }
    if (frames.add(rate) < 0) {
      return refuse(std::isfinite(tick_frames(rate)) ? Refusal::too_long : Refusal::endless_tick,
                    tick, multiplier);
    }
    const double seconds = 1.0 / static_cast<double>(rate);
    if (tick < song.length) {
      play.seconds += seconds;
      play.own_seconds +=
          capped ? 60.0 / (own_ticks * double{song.basic_tempo} * double{multiplier}) : seconds;
    }
    play.played_seconds += seconds;
  }
  if (song.length >= kEndlessLength) return refuse(Refusal::never_ends, song.length, multiplier);
  play.frames = frames.frames();
  return play;
}

}  // namespace zavorin::rol
