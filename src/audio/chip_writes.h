// The register writes AdPlug's ROL player makes to its chip, one by one, as
// it plays a song for the render: what a VGM or DRO file holds. They are
// taken through the very interface the render's emulator is driven by, from
// the load of the song (its rewind writes the chip's first state) to the
// last tick the render plays; no chip is emulated.
#pragma once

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

}  // namespace zavorin
