// Playing a ROL song with a BNK bank into a WAV file: the one place that
// talks to the playback library (AdPlug's ROL player and its Nuked OPL3
// emulator). A build without the library keeps these calls, which then
// answer Playback::not_built.
//
// The song plays tick by tick. After each tick the player gives its refresh
// rate R (ticks per second, a float); the tick lasts 49716 / R frames,
// counted as the tool's model of the player counts them (rol/player.h:
// FrameCount), so that every build and platform writes the same frames and
// the model foretells them. The song ends after the tick at which the
// player says it has played its last note; ROL songs do not loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "audio/source.h"

namespace zavorin {

enum class Playback {
  done,
  not_built,         // this build has no playback library
  not_a_song,        // the player does not take the bytes for a ROL song (its version words)
  tracks_cut,        // the song ends inside its tracks: the player read past its end
  bad_tempo,         // a tick's refresh rate is 0, below 0, NaN or infinite
  too_long,          // the WAV data would not fit its 32-bit size, or the song never ends
  song_read_failed,  // the song's source failed a read
  bank_read_failed,  // the bank's source failed a read
  song_changed,      // the song played differently from when it was measured
  write_failed,      // the sink refused bytes
};

// How the player finds an instrument the song names in the bank.
enum class Lookup {
  found,
  missing,       // not in the bank, or its data record lies past the bank's end
  out_of_order,  // in the bank, but its names are out of order: the player's search misses
                 // it, or lands on another instrument's record
};

struct Instrument {
  std::string name;  // as the song spells it
  Lookup lookup = Lookup::missing;
};

// What the silent pass tells about a song, before anything is written.
struct SongLength {
  Playback outcome = Playback::not_built;
  std::int64_t frames = 0;              // stereo frames the render writes, up to kMaxWavFrames
  std::int64_t ticks = 0;               // ticks the song plays
  std::vector<Instrument> instruments;  // each name once, in the order the song names them
};

// The bytes of the WAV file, in order, a block at a time. False when they
// could not be written: the render then stops.
using Sink = std::function<bool(const unsigned char* data, std::size_t size)>;

// The song's sound, a block at a time: `frames` stereo frames of
// interleaved 16-bit samples in the machine's own order, left first, at
// kSampleRate. False to stop: the render then ends with write_failed.
using FrameSink = std::function<bool(const std::int16_t* samples, std::size_t frames)>;

// Told as the render goes, about once a second of sound and at the end:
// the seconds rendered so far and the song's whole length in seconds.
using Progress = std::function<void(double rendered, double length)>;

// One register write the player makes to the chip: the frame of the render
// at which it stands, the register (0x00 to 0xFF, of the first and only
// register set) and the byte written. A write made during the load stands
// at frame 0; one made during a tick, at the frame where that tick's
// frames begin, counted as play_song() counts them. False to stop: the
// pass then ends with write_failed.
using WriteSink = std::function<bool(std::int64_t frame, int reg, int value)>;

// Plays the song silently with the bank, counting its frames, and looks up
// each instrument it names; gives each write the player makes to the chip
// to `writes`, where given, as capture_writes() (audio/chip_writes.h) gives
// them. `outcome` is done, or why the song cannot be played.
SongLength measure_song(const ByteSource& song, const ByteSource& bank, const WriteSink& writes = {});

// Writes the WAV file of the song, measured first by measure_song, to the
// sink: the header from length.frames, then the frames. Returns done, or
// the first failure; a length whose outcome is not done is returned as it
// is.
Playback render_song(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                     const Sink& sink, const Progress& progress = {});

// Gives the frames of the song, measured first by measure_song, to the
// sink, exactly the frames render_song() writes after the header. Returns
// done, or the first failure; a length whose outcome is not done is
// returned as it is.
Playback play_song(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                   const FrameSink& sink, const Progress& progress = {});

// The playback library this build plays with, as "AdPlug 2.3.3"; empty in
// a build without one.
std::string playback_library();

}  // namespace zavorin
