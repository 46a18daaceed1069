#include "audio/chip_writes.h"

#include <cstring>  // strcasecmp, which AdPlug's headers call by its Windows name
#include <memory>

#include "audio/player_run.h"

#define stricmp strcasecmp
#include <adplug/rol.h>
#undef stricmp

namespace zavorin {
namespace {

// The registers of one OPL2 register set.
constexpr int kLastRegister = 0xFF;

}  // namespace

void RecordingChip::write(int reg, int value) {
  if (outcome_ != Playback::done || !*sink_) return;
  if (currChip != 0 || reg < 0 || reg > kLastRegister || value < 0 || value > 0xFF) {
    outcome_ = Playback::song_changed;
  } else if (!(*sink_)(frame_, reg, value)) {
    outcome_ = Playback::write_failed;
  }
}

Playback RecordingChip::advance(std::int64_t frames) {
  if (outcome_ == Playback::done) frame_ += frames;
  return outcome_;
}

namespace {

// Plays the loaded song on `chip` as the pass of `length` it must be: its
// writes from where the player stands, each tick within the frames
// measured, and all of them.
Playback capture_loaded(CrolPlayer& player, RecordingChip& chip, const SongLength& length) {
  std::int64_t frames = 0;
  const Playback played = play_loaded(
      player,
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

}  // namespace

Playback capture_writes(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                        const WriteSink& sink) {
  if (length.outcome != Playback::done) return length.outcome;
  RecordingChip chip(sink);
  CrolPlayer player(&chip);
  const Playback loaded = load_song(player, song, bank);
  if (loaded != Playback::done) return loaded;
  return capture_loaded(player, chip, length);
}

struct ChipSession::Player {
  WriteSink none;
  RecordingChip chip{none};
  CrolPlayer player{&chip};
};

ChipSession::ChipSession() : player_(std::make_unique<Player>()) {}
ChipSession::~ChipSession() = default;

SongLength ChipSession::measure(const ByteSource& song, const ByteSource& bank,
                                const WriteSink& writes) {
  player_->chip.start(writes);
  SongLength length = measure_on(player_->player, player_->chip, song, bank);
  measured_ = length.outcome == Playback::done;
  player_->chip.start(player_->none);
  return length;
}

Playback ChipSession::capture(const SongLength& length, const WriteSink& sink) {
  if (length.outcome != Playback::done) return length.outcome;
  if (!measured_) return Playback::song_changed;
  // The rewind writes the chip's first state again, as the load did.
  player_->chip.start(sink);
  player_->player.rewind(0);
  const Playback outcome = capture_loaded(player_->player, player_->chip, length);
  player_->chip.start(player_->none);
  return outcome;
}

}  // namespace zavorin
