// The input of the targets that write a song out (the MIDI file, the
// picture): a melody entry's data whose tracks parse and that the tool's
// model of the player plays.
#pragma once

#include <cstddef>
#include <cstdint>

#include "check.h"
#include "rol/player.h"
#include "rol/song.h"

namespace fuzz {

struct Playable {
  EntryData entry{};
  zavorin::rol::Song song;
  zavorin::rol::Performance play;
};

// False for an input that is not such a song.
inline bool playable(const std::uint8_t* data, std::size_t size, Playable& input) {
  if (!split_entry(data, size, input.entry)) return false;
  zavorin::rol::MemorySource source(input.entry.tracks, input.entry.tracks_size);
  input.song = zavorin::rol::parse(input.entry.head, source);
  if (!input.song.parsed) return false;
  input.play = zavorin::rol::perform(input.song, INT64_MAX / 2);
  return input.play.refusal == zavorin::rol::Refusal::none;
}

}  // namespace fuzz
