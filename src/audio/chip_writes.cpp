#include "audio/chip_writes.h"

#include "audio/player_run.h"

#define stricmp strcasecmp
#include <adplug/opl.h>
#undef stricmp

namespace zavorin {
namespace {

// The registers of one OPL2 register set.
constexpr int kLastRegister = 0xFF;

// A chip that makes no sound and hands each write on, at the frame the
// render has reached.
class RecordingChip : public Copl {
 public:
  explicit RecordingChip(const WriteSink& sink) : sink_(sink) {}

  void write(int reg, int value) override {
    if (outcome_ != Playback::done) return;
    if (currChip != 0 || reg < 0 || reg > kLastRegister || value < 0 || value > 0xFF) {
      outcome_ = Playback::song_changed;
    } else if (!sink_(frame_, reg, value)) {
      outcome_ = Playback::write_failed;
    }
  }
  void init() override {}

  // The frames of a tick played: the writes of the next stand behind them.
  void advance(std::int64_t frames) { frame_ += frames; }
  std::int64_t frame() const { return frame_; }
  Playback outcome() const { return outcome_; }

 private:
  const WriteSink& sink_;
  std::int64_t frame_ = 0;
  Playback outcome_ = Playback::done;
};

}  // namespace

Playback capture_writes(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                        const WriteSink& sink) {
  if (length.outcome != Playback::done) return length.outcome;
  RecordingChip chip(sink);
  std::int64_t frames = 0;
  const Playback played = run_player(
      chip, song, bank,
      [&](std::int64_t tick_frames) {
        if (chip.outcome() != Playback::done) return chip.outcome();
        if (tick_frames > length.frames - chip.frame()) return Playback::song_changed;
        chip.advance(tick_frames);
        return Playback::done;
      },
      frames);
  // The writes of the load, and of the last tick, have no tick behind them.
  if (chip.outcome() != Playback::done) return chip.outcome();
  if (played != Playback::done) return played;
  if (frames != length.frames) return Playback::song_changed;
  return Playback::done;
}

}  // namespace zavorin
