#include "audio/chip_writes.h"

#include "audio/player_run.h"

namespace zavorin {
namespace {

// The registers of one OPL2 register set.
constexpr int kLastRegister = 0xFF;

}  // namespace

void RecordingChip::write(int reg, int value) {
  if (outcome_ != Playback::done || !sink_) return;
  if (currChip != 0 || reg < 0 || reg > kLastRegister || value < 0 || value > 0xFF) {
    outcome_ = Playback::song_changed;
  } else if (!sink_(frame_, reg, value)) {
    outcome_ = Playback::write_failed;
  }
}

Playback RecordingChip::advance(std::int64_t frames) {
  if (outcome_ == Playback::done) frame_ += frames;
  return outcome_;
}

Playback capture_writes(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                        const WriteSink& sink) {
  if (length.outcome != Playback::done) return length.outcome;
  RecordingChip chip(sink);
  std::int64_t frames = 0;
  const Playback played = run_player(
      chip, song, bank,
      [&](std::int64_t tick_frames) {
        if (tick_frames > length.frames - chip.frame()) return Playback::song_changed;
        return chip.advance(tick_frames);
      },
      frames);
  // The writes of the load, and of the last tick, have no tick behind them.
  if (chip.outcome() != Playback::done) return chip.outcome();
  if (played != Playback::done) return played;
  if (frames != length.frames) return Playback::song_changed;
  return Playback::done;
}

}  // namespace zavorin
