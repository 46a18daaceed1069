// The register writes AdPlug's ROL player makes to its chip, one by one, as
// it plays a song for the render: what a VGM or DRO file holds. They are
// taken through the very interface the render's emulator is driven by, from
// the load of the song (its rewind writes the chip's first state) to the
// last tick the render plays; no chip is emulated.
#pragma once

#include <memory>

#include "audio/render.h"
#include "audio/source.h"

namespace zavorin {

// Gives every write the player makes to the chip as it plays the song,
// measured first by measure_song(), to `sink`, in order. Returns done, or
// the first failure; a length whose outcome is not done is returned as it
// is. A write to a second chip, or outside its registers, which the ROL
// player never makes, ends the capture as song_changed, since the player
// then plays otherwise than the tool's model of it says.
Playback capture_writes(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                        const WriteSink& sink);

// A song loaded into the player once for its silent pass and then played
// again from its start for the capture: the song and the bank are read
// once. Each pass gives the writes that measure_song() and capture_writes()
// give.
class ChipSession {
 public:
  ChipSession();
  ~ChipSession();

  // measure_song(song, bank, writes), the song kept loaded.
  SongLength measure(const ByteSource& song, const ByteSource& bank, const WriteSink& writes);

  // capture_writes() of the song measured, played again from its start.
  Playback capture(const SongLength& length, const WriteSink& sink);

 private:
  struct Player;
  std::unique_ptr<Player> player_;
  bool measured_ = false;
};

}  // namespace zavorin
