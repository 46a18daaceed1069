// The capture of the chip's writes in a build without the playback library.
#include "audio/chip_writes.h"

namespace zavorin {

Playback capture_writes(const ByteSource&, const ByteSource&, const SongLength&, const WriteSink&) {
  return Playback::not_built;
}

struct ChipSession::Player {};

ChipSession::ChipSession() = default;
ChipSession::~ChipSession() = default;

SongLength ChipSession::measure(const ByteSource&, const ByteSource&, const WriteSink&) {
  return SongLength{};
}

Playback ChipSession::capture(const SongLength&, const WriteSink&) { return Playback::not_built; }

}  // namespace zavorin
