// A ROL song as an SVG piano roll of the events the player takes, written as a stream to a byte sink:
// one lane a played voice, rows of whole measures, instruments the bank cannot give drawn in red.
//
// No system calls, and memory that does not grow with the song: the tracks are read through
// rol::TrackBytes, a voice at a time, each track front to back, and the text goes out through
// picture::Sink a buffer at a time. The layout is picture/geometry.h's; the text picture/svg.h's.
//
// What the picture holds, for a reader to check it against the song:
//   - one element of class `note` for each note of a played voice that is
//     not a rest, with data-voice, data-key (the ROL note), data-start and
//     data-ticks (its start tick and duration as the song gives them): a
//     <path> of one bar, or where it crosses row breaks a <g> holding a
//     <path> of one bar a row;
//   - one element of class `instrument` for each timbre event the player
//     takes, a <text> naming it, with data-voice and data-start;
//   - class `missing` on the labels and notes of an instrument that the bank
//     lacks or whose name its search misses, drawn in kMissing;
//   - one element of class `tempo` for each tempo event the player takes up
//     to tick L, naming the beats a minute it sets.
#pragma once

#include <cstdint>
#include <string_view>

#include "picture/svg.h"
#include "rol/events.h"
#include "rol/player.h"
#include "rol/song.h"

namespace zavorin::picture {

// The colour of what the bank cannot give; no other colour is near it.
inline constexpr std::string_view kMissing = "#D62728";

// Whether the player finds an instrument in the bank the picture is judged
// against.
enum class Found { found, missing, unreadable };

class Instruments {
 public:
  virtual ~Instruments() = default;
  // Found::missing for a name the bank lacks or its search misses;
  // Found::unreadable where the bank cannot be read.
  virtual Found find(std::string_view name) = 0;
};

// What the title says besides the song's own facts.
struct Title {
  std::int64_t number = 0;   // the melody's number
  std::string_view name;     // its name, as stored
  std::string_view bank;     // what the bank is, such as "the bank of music.rec"
};

enum class Outcome { done, read_failed, bank_unreadable, write_failed };

struct Drawn {
  Outcome outcome = Outcome::done;
  std::int64_t width = 0;   // px
  std::int64_t height = 0;  // px
  std::int64_t rows = 0;
  std::int64_t notes = 0;
  std::int64_t instruments = 0;  // timbre events drawn
  std::int64_t missing = 0;      // of them, those the bank cannot give
};

// Draws the song (its tracks parsed, and `play`, the model's performance of
// it, refuses nothing) to `sink`.
Drawn draw(const rol::Song& song, const rol::Performance& play, const Title& title,
           rol::TrackBytes& tracks, Instruments& instruments, Sink& sink);

}  // namespace zavorin::picture
