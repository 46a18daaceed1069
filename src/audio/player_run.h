// The ROL player driven on a chip the caller gives: what the render and the
// capture of its register writes share, so that both play a song the one
// way. Within audio/ only; it names AdPlug's chip class, declared here.
#pragma once

#include <cstdint>
#include <functional>

#include "audio/render.h"
#include "audio/source.h"

class Copl;

namespace zavorin {

// Called after each tick the player played, with the whole frames of the
// render that tick lasts; done to go on, anything else to stop with it.
using TickFrames = std::function<Playback(std::int64_t frames)>;

// Loads the song with the bank into AdPlug's ROL player on `chip`, then
// plays it tick by tick to its end as play_song() does, telling each tick
// to `tick_frames`. Returns done, or why the song was not played through;
// `frames` gets the frames of every tick played.
Playback run_player(Copl& chip, const ByteSource& song, const ByteSource& bank,
                    const TickFrames& tick_frames, std::int64_t& frames);

}  // namespace zavorin
