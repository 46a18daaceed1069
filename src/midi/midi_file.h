// A ROL song as a Standard MIDI File (format 1), holding the events the player takes as it plays them,
// written front to back into a byte sink, one track at a time, never holding a track's events.
//
// No system calls, and memory that does not grow with the song: the song's tracks are read through
// rol::TrackBytes, a few kilobytes at a time, and the bytes go out through a Sink the caller gives.
//
// The file:
//   - the header: format 1, a track count, and the song's ticks a beat as
//     the division, so that one MIDI tick is one ROL tick;
//   - track 0: the melody's name as the sequence name, a time signature of
//     beats-a-measure / 4 (none for 0 or more than 255 beats), a tempo at
//     tick 0 from the basic tempo and one at each tempo event the player
//     takes up to tick L, each 60,000,000 / (basic tempo x multiplier)
//     microseconds a quarter note, rounded;
//   - one track for each voice that the mode plays and that holds notes,
//     in voice order: melodic voices on channels 1 to 9 (counted from 1),
//     the drums of percussive mode (voices 6 to 10) on channel 10.
//   A melodic track first sets its channel's pitch bend range to one
//   semitone (RPN 0). At one tick its events come in this order: the note
//   that ends, the instrument (meta event FF 04 with the ROL name, then on
//   a melodic channel a program change after the name's stem), the volume
//   (controller 7 on a melodic channel; on channel 10 the velocity of the
//   voice's later notes), the pitch bend, and the note that starts. A note
//   sounds from its start to its end or to tick L, where every track ends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "rol/events.h"
#include "rol/song.h"

namespace zavorin::midi {

// Where the file's bytes go, in order.
class Sink {
 public:
  virtual ~Sink() = default;
  // False where the bytes cannot be written.
  virtual bool write(const unsigned char* data, std::size_t size) = 0;
  // Whether bytes already written can be written again (a file that the
  // run made): then each track is written in one pass and its length put
  // in afterwards; otherwise each is measured by a first pass.
  virtual bool rewrites() const { return false; }
  // Writes `size` bytes again at `offset` from the start of the file.
  virtual bool write_at(std::int64_t /*offset*/, const unsigned char* /*data*/,
                        std::size_t /*size*/) {
    return false;
  }
};

// What a MIDI file holds: a division of 15 bits, and tempos of 24 bits.
inline constexpr int kMostDivision = 32767;
inline constexpr double kSlowestTempo = 16777215;  // microseconds a quarter note

// The velocity of every note on a melodic channel, and of a drum's notes
// before its first volume event.
inline constexpr int kVelocity = 100;

// Why a MIDI file cannot hold a song that the player plays.
enum class Refusal {
  none,
  no_division,        // 0 ticks a beat
  division_too_large, // more than kMostDivision ticks a beat
  tempo_too_slow,     // a tempo above kSlowestTempo microseconds a quarter note
  tempo_too_fast,     // a tempo that rounds to 0 microseconds a quarter note
};

struct Judgement {
  Refusal refusal = Refusal::none;
  std::int32_t tick = 0;     // where a tempo is refused
  double microseconds = 0;   // that tempo, a quarter note, before rounding
};

// Whether a MIDI file can hold the song: one whose tracks parsed and that
// the player plays (rol::perform() refuses nothing). Judges its ticks a
// beat and every tempo track 0 holds.
Judgement judge(const rol::Song& song);

// 60,000,000 / (basic tempo x multiplier), in double precision.
double quarter_microseconds(float basic_tempo, float multiplier);

// The General MIDI program for an instrument name: that of the longest stem
// of the table that the name holds, without regard to case (the first of
// the table among stems of one length); 0 for a name that holds none.
int program_for(std::string_view instrument);

// The stems, in the table's order, for the manual and the tests.
struct Stem {
  const char* stem;
  int program;
};
extern const Stem kStems[];
extern const std::size_t kStemCount;

// The channel (0 to 15) a voice plays on, and whether it is a drum of
// percussive mode; and the General MIDI key of a drum voice (6 to 10:
// bass drum 36, snare 38, tom 45, cymbal 49, hi-hat 42).
int channel_of(const rol::Head& head, int voice);
bool is_drum(const rol::Head& head, int voice);
int drum_key(int voice);

// The controller 7 value of a volume multiplier, as the player truncates
// 127 x v in single precision: 0 to 127 (0 for a multiplier that is not
// a number).
int volume_of(float multiplier);

// The pitch bend of a variation p: round(8192 x p), held to 0 to 16383 (0
// for one that is not a number, as the player's conversion gives).
int bend_of(float variation);

enum class Outcome { done, read_failed, write_failed };

struct Written {
  Outcome outcome = Outcome::done;
  int tracks = 0;                  // track 0 among them
  bool time_signature = false;
  // The tempo, timbre, volume and pitch events of the song that the file
  // does not hold: those the player never takes, and the drums' pitch
  // events, which it ignores.
  std::int64_t left_out = 0;
  // The notes of no duration of the voices written: none is in the file.
  std::int64_t empty_notes = 0;
};

// Writes the song (its tracks parsed, and judge() refuses nothing) as a
// MIDI file, with `name` as its sequence name, to `sink`. Read_failed where
// the tracks cannot be read or do not read the same in both passes;
// write_failed where the sink fails.
Written write(const rol::Song& song, std::string_view name, rol::TrackBytes& tracks, Sink& sink);

}  // namespace zavorin::midi
