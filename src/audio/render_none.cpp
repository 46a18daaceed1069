// The render in a build without the playback library: every call says so.
#include "audio/render.h"

namespace zavorin {

SongLength measure_song(const ByteSource&, const ByteSource&, const WriteSink&) {
  return SongLength{};
}

Playback render_song(const ByteSource&, const ByteSource&, const SongLength&, const Sink&,
                     const Progress&) {
  return Playback::not_built;
}

Playback play_song(const ByteSource&, const ByteSource&, const SongLength&, const FrameSink&,
                   const Progress&) {
  return Playback::not_built;
}

std::string playback_library() { return std::string(); }

}  // namespace zavorin
