// The ROL player driven on a chip the caller gives, and the chip that takes
// its writes without a sound: what the render, its silent pass and the
// capture of the register writes share, so that all play a song the one
// way. Within audio/ only, in a build with AdPlug.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/render.h"
#include "audio/source.h"

#include <adplug/opl.h>

class CrolPlayer;

namespace zavorin {

// A chip that makes no sound and hands each write on, where it has a sink,
// at the frame the render has reached.
class RecordingChip : public Copl {
 public:
  explicit RecordingChip(const WriteSink& sink) : sink_(&sink) {}

  // Starts a pass again from frame 0, its writes to `sink`.
  void start(const WriteSink& sink) {
    sink_ = &sink;
    frame_ = 0;
    outcome_ = Playback::done;
  }

  void write(int reg, int value) override;
  void init() override {}

  // The frames of a tick played: the writes of the next stand behind them.
  // Done, or the failure of a write the tick made.
  Playback advance(std::int64_t frames);

  std::int64_t frame() const { return frame_; }
  // Done, or write_failed where the sink refused a write, or song_changed
  // for a write to a second chip or outside the registers, which the ROL
  // player never makes.
  Playback outcome() const { return outcome_; }

 private:
  const WriteSink* sink_;
  std::int64_t frame_ = 0;
  Playback outcome_ = Playback::done;
};

// Called after each tick the player played, with the whole frames of the
// render that tick lasts; done to go on, anything else to stop with it.
using TickFrames = std::function<Playback(std::int64_t frames)>;

// Loads the song with the bank into AdPlug's ROL player, as the render
// loads it: done, or why it cannot be played.
Playback load_song(CrolPlayer& player, const ByteSource& song, const ByteSource& bank);

// Plays the song loaded into `player` tick by tick from where it stands to
// its end as play_song() does, telling each tick to `tick_frames`. Returns
// done, or why the song was not played through; `frames` gets the frames
// of every tick played.
Playback play_loaded(CrolPlayer& player, const TickFrames& tick_frames, std::int64_t& frames);

// The silent pass of measure_song() on `player`, whose chip is `chip`:
// loads the song, looks its instruments up and plays it through.
SongLength measure_on(CrolPlayer& player, RecordingChip& chip, const ByteSource& song,
                      const ByteSource& bank);

}  // namespace zavorin
