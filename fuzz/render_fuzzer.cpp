// Feeds arbitrary bytes to the render as a song and a bank, and checks what
// comes back: every outcome is one the render names, a measured song fits a
// WAV file, and a short one renders to exactly the header and the frames
// measured, the same way twice. Where the tool's parser takes the song's
// tracks, the tool's model of the player must foretell what the player
// did: the same kind of refusal, or the same ticks and frames.
//
// The input: a 2-byte little-endian song size S, then S bytes of song (as
// many as there are), then the bank.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "audio/render.h"
#include "audio/wav.h"
#include "rol/player.h"
#include "rol/song.h"

namespace {

using namespace zavorin;

// Renders longer than this are measured only: the emulator's time per frame
// is the same whatever the bytes.
constexpr std::int64_t kRenderFrames = kSampleRate / 4;

void check(bool ok) {
  if (!ok) std::abort();
}

// The WAV bytes of a render, hashed, and how many came.
struct Written {
  std::uint64_t hash = 14695981039346656037u;
  std::int64_t size = 0;
};

// The kind of outcome the player gives for what the model says.
Playback foretold(rol::Refusal refusal) {
  switch (refusal) {
    case rol::Refusal::none: return Playback::done;
    case rol::Refusal::no_rate:
    case rol::Refusal::rate_overflow:
    case rol::Refusal::rate_underflow: return Playback::bad_tempo;
    case rol::Refusal::endless_tick:
    case rol::Refusal::too_long:
    case rol::Refusal::never_ends: break;
  }
  return Playback::too_long;
}

// Holds the model to the player's silent pass, where the tool's parser
// takes the tracks and the player took the song for one.
void check_model(std::string_view song, const SongLength& length) {
  if (song.size() < rol::kHeaderSize || length.outcome == Playback::not_a_song ||
      length.outcome == Playback::tracks_cut) {
    return;
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(song.data());
  unsigned char head[rol::kHeadSize];
  std::memcpy(head, bytes + rol::kTimingAt, rol::kTimingSize);
  head[rol::kTimingSize] = bytes[rol::kModeAt];
  rol::MemorySource tracks(bytes + rol::kHeaderSize, song.size() - rol::kHeaderSize);
  const rol::Song parsed = rol::parse(head, tracks);
  if (!parsed.parsed) return;
  const rol::Performance play = rol::perform(parsed, kMaxWavFrames);
  check(length.outcome == foretold(play.refusal));
  if (play.refusal == rol::Refusal::none) {
    check(length.ticks == play.ticks && length.frames == play.frames);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t wanted = data[0] | std::size_t{data[1]} << 8;
  const std::string_view song_bytes = input.substr(2, wanted);
  const std::string_view bank_bytes = input.substr(2 + song_bytes.size());
  const MemorySource song(song_bytes);
  const MemorySource bank(bank_bytes);

  const SongLength length = measure_song(song, bank);
  check_model(song_bytes, length);
  switch (length.outcome) {
    case Playback::done:
    case Playback::not_a_song:
    case Playback::tracks_cut:
    case Playback::bad_tempo:
    case Playback::too_long:
      break;
    default:
      std::abort();  // memory never fails a read, and nothing was written
  }
  if (length.outcome != Playback::done) {
    check(render_song(song, bank, length, [](const unsigned char*, std::size_t) {
            std::abort();
            return false;
          }) == length.outcome);
    return 0;
  }
  check(length.frames >= 0 && length.frames <= kMaxWavFrames && length.ticks > 0);
  if (length.frames > kRenderFrames) return 0;
  Written runs[2];
  for (Written& written : runs) {
    const Playback played =
        render_song(song, bank, length, [&](const unsigned char* bytes, std::size_t count) {
          for (std::size_t i = 0; i < count; ++i) {
            written.hash = (written.hash ^ bytes[i]) * 1099511628211u;
          }
          written.size += static_cast<std::int64_t>(count);
          return true;
        });
    check(played == Playback::done);
    check(written.size == static_cast<std::int64_t>(kWavHeaderSize) + length.frames * kFrameSize);
  }
  check(runs[0].hash == runs[1].hash);
  return 0;
}
