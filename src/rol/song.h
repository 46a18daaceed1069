// The ROL song layout: what a melody entry keeps of a song, its tracks read
// in one pass into a plain summary, and the ROL header written back from it.
// No system calls: the bytes come through a Source the caller gives.
//
// The ROL header, 197 bytes (all integers little-endian):
//   offset  size  field
//   0       2     major version, 0
//   2       2     minor version, 4
//   4       40    signature "\roll\default", NULs behind
//   44      2     ticks per beat                         } the 9 head bytes
//   46      2     beats per measure                      } an entry keeps,
//   48      2     editing scale, Y                       } in this order
//   50      2     editing scale, X                       }
//   52      1     spare
//   53      1     mode: 0 percussive, 11 voices played;  } 9th head byte
//                 any other value melodic, 9 played
//   54      90    45 counts: the lengths of voices 0 to 10, their timbre,
//                 volume and pitch event counts (11 each), the tempo events
//   144     38    filler
//   182     15    the tempo track's name, "Tempo" and NULs
//   197     ...   the tracks, kept whole by the entry
//
// The tracks:
//   4     basic tempo, 32-bit float, beats per minute
//   2     tempo event count T, then T events of 6 bytes: tick (16 bits),
//         multiplier of the basic tempo (32-bit float)
//   for each of the 11 voices (a file holds all 11, whatever its mode),
//   four tracks, each led by a 15-byte name:
//     notes:  length in ticks (16 bits), then notes of 4 bytes, note and
//             duration (16 bits each), until the durations reach the length
//     timbre: count (16 bits), events of 14 bytes: tick (16 bits),
//             instrument name (9 bytes), filler (1), unused (2)
//     volume: count (16 bits), events of 6 bytes
//     pitch:  count (16 bits), events of 6 bytes
// Counts, lengths and durations are read as signed 16-bit numbers, as the
// player reads them: a negative one is refused.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "rol/instrument_name.h"

namespace zavorin::rol {

inline constexpr std::size_t kHeaderSize = 197;
inline constexpr std::size_t kHeadSize = 9;  // ROL bytes 44..51 and 53
inline constexpr std::size_t kTimingAt = 44;
inline constexpr std::size_t kTimingSize = 8;
inline constexpr std::size_t kModeAt = 53;
inline constexpr int kVoices = 11;
inline constexpr int kPercussiveVoices = 11;
inline constexpr int kMelodicVoices = 9;
inline constexpr std::size_t kTrackNameSize = 15;
inline constexpr std::size_t kTempoEventSize = 6;
inline constexpr std::size_t kNoteSize = 4;
inline constexpr std::size_t kTimbreEventSize = 14;
inline constexpr std::size_t kTimbreNameAt = 2;  // in a timbre event
inline constexpr std::size_t kVolumeEventSize = 6;
inline constexpr std::size_t kPitchEventSize = 6;

// The most distinct instruments a summary keeps; a song that uses more has
// `more_instruments` set.
inline constexpr std::size_t kMaxInstruments = 1024;

// Where the parser takes the tracks from: a part of a file, or bytes held
// in memory. The parser reads it once, front to back, in large pieces.
class Source {
 public:
  virtual ~Source() = default;
  // Reads up to `size` bytes into `data`: the number read, 0 at the end of
  // the tracks' bytes, -1 when they cannot be read.
  virtual std::int64_t read_some(unsigned char* data, std::size_t size) = 0;
};

// Bytes held in memory, given out at most `piece` bytes a read, so that a
// test can put the end of every read anywhere.
class MemorySource : public Source {
 public:
  MemorySource(const unsigned char* data, std::size_t size, std::size_t piece = SIZE_MAX)
      : data_(data), left_(size), piece_(piece == 0 ? 1 : piece) {}
  std::int64_t read_some(unsigned char* data, std::size_t size) override {
    const std::size_t n = std::min(std::min(size, left_), piece_);
    if (n > 0) std::memcpy(data, data_, n);
    data_ += n;
    left_ -= n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const unsigned char* data_;
  std::size_t left_;
  std::size_t piece_;
};

// The 9 head bytes, as numbers.
struct Head {
  std::uint16_t ticks_per_beat = 0;
  std::uint16_t beats_per_measure = 0;
  std::uint16_t scale_y = 0;
  std::uint16_t scale_x = 0;
  std::uint8_t mode = 0;
  // 11 in percussive mode (0), else 9.
  int played_voices() const { return mode == 0 ? kPercussiveVoices : kMelodicVoices; }
};

// The version words a ROL header begins with: 0 and 4 in every song, read
// by the player before anything else; it takes no other file for a song.
inline constexpr std::uint16_t kMajorVersion = 0;
inline constexpr std::uint16_t kMinorVersion = 4;
struct Version {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  bool of_a_song() const { return major == kMajorVersion && minor == kMinorVersion; }
};

// The version words of the header that begins at `header` (4 bytes).
Version read_version(const unsigned char* header);

// The 9 head bytes an entry keeps, from the first kModeAt + 1 bytes of a
// ROL header.
void take_head(const unsigned char* header, unsigned char (&head)[kHeadSize]);

// Reads the head bytes of an entry (ROL bytes 44..51, then 53). Never fails.
// Any mode byte but 0 is melodic, as the player takes it.
Head read_head(const unsigned char (&head)[kHeadSize]);

// The track being read when the tracks stopped making sense.
enum class Track { tempo, notes, timbre, volume, pitch };

enum class Fault {
  none,
  ends_early,         // the bytes end inside a track
  read_failed,        // the source could not be read
  negative_count,     // an event count below zero
  negative_length,    // a voice length below zero
  negative_duration,  // a note duration below zero
  notes_overrun,      // the durations pass 32767 ticks before the length
};

struct Failure {
  Fault fault = Fault::none;
  Track track = Track::tempo;
  int voice = -1;         // 0 to 10; -1 for the tempo track
  std::int64_t at = 0;    // byte of the tracks where the field that failed begins
};

// A tempo event: the multiplier of the basic tempo from its tick on.
struct TempoEvent {
  std::int32_t tick = 0;
  float multiplier = 1.0f;
};

struct Voice {
  std::int32_t length = 0;  // in ticks, as its note track says
  std::int64_t notes = 0;
  std::int32_t timbre_events = 0;
  std::int32_t volume_events = 0;
  std::int32_t pitch_events = 0;
  // The sum of the note durations, at least `length`: the last note may
  // pass it. And how many notes last no tick at all.
  std::int32_t notes_end = 0;
  std::int64_t empty_notes = 0;
  // Where in the tracks' bytes the first note and the first timbre, volume
  // and pitch events stand, behind their tracks' names and counts: what
  // the event reader (rol/events.h) starts from.
  std::int64_t notes_at = 0;
  std::int64_t timbre_at = 0;
  std::int64_t volume_at = 0;
  std::int64_t pitch_at = 0;
};

// What one pass over the tracks found.
struct Song {
  Head head;
  bool parsed = false;  // every track of the 11 voices read whole
  Failure failure;      // why not, where not parsed
  float basic_tempo = 0;
  std::int32_t tempo_events = 0;
  std::array<Voice, kVoices> voices{};
  // The instruments the played voices' timbre events name, each once
  // (without regard to case), in the order first named.
  std::vector<InstrumentName> instruments;
  bool more_instruments = false;  // more than kMaxInstruments: the rest not kept
  // The tempo events the player takes (rol/player.h: EventTurn), in file
  // order, whether or not the song lasts to their ticks.
  std::vector<TempoEvent> tempo;
  // The song ends when its longest played voice does: the most ticks any
  // played voice's length gives. Voices the mode does not play never count.
  // How long it plays is the player model's (rol/player.h).
  std::int32_t length = 0;
  std::int64_t tracks_size = 0;  // bytes of the tracks, up to the end of voice 10
};

// Reads the tracks from `tracks`, front to back, and sums them up; `head`
// gives the mode and the timing. Stops at the end of voice 10's pitch track,
// leaving any bytes behind it unread, or at the first fault (`parsed` false,
// with `failure` and the counts read so far; length stays 0).
Song parse(const unsigned char (&head)[kHeadSize], Source& tracks);

// One line of text that says what the failure was and where, such as "the
// tracks end inside voice 3's notes, at byte 120". Empty for Fault::none.
std::string describe(const Failure& failure);

// Writes the 197-byte ROL header for an entry's head bytes, its counts taken
// from `song`: all zero when the tracks did not parse. Never fails.
void rebuild_header(const unsigned char (&head)[kHeadSize], const Song& song,
                    unsigned char (&header)[kHeaderSize]);

}  // namespace zavorin::rol
