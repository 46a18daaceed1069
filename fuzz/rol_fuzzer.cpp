// Feeds arbitrary bytes to the ROL parser as a melody entry's data: the
// first 9 bytes are the head, the rest the tracks, given in pieces of a size
// the input picks. The summary must be the one a plain reading of the
// layout gives, field by field with every length checked, and the same
// whatever the pieces; the header written back must hold the head bytes
// and the counts. The model of the player then plays the summary: within
// its bounds, one tick more than the song's length, or refused.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "check.h"
#include "rol/player.h"
#include "rol/song.h"

using namespace zavorin;

using fuzz::check;
const char* const fuzz::kTarget = "rol_fuzzer";

namespace {

// The layout read the plain way: an index into the bytes, each field taken
// only where it lies whole inside them.
struct Plain {
  // The head comes in apart from the track bytes, and run() needs it before the first timbre
  // track, to know how many voices are played.
  Plain(const std::uint8_t* bytes, std::size_t length, const rol::Head& head)
      : data(bytes), size(length) {
    song.head = head;
  }

  const std::uint8_t* data;
  std::size_t size;
  // Never passes size: take() and skip() test what is left before they move it, so size - at
  // cannot wrap.
  std::size_t at = 0;
  rol::Song song;
  rol::Track track = rol::Track::tempo;
  int voice = -1;
  // Where the field last tried begins. A negative count is found after at has moved past it, yet
  // the failure must point at its first byte.
  std::size_t field_at = 0;

  // Reads track, voice and field_at as they stand, so run() sets the first two before it reads.
  // Always false, so that a caller can return it directly.
  bool fail(rol::Fault fault) {
    song.failure = {fault, track, voice, static_cast<std::int64_t>(field_at)};
    return false;
  }
  const std::uint8_t* take(std::size_t n) {
    field_at = at;
    if (size - at < n) {
      fail(rol::Fault::ends_early);
      return nullptr;
    }
    at += n;
    return data + at - n;
  }
  // Goes through 16 unsigned bits to get the sign: FF FF is 65535, then -1.
  static std::int16_t s16(const std::uint8_t* p) {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
  }
  static float f32(const std::uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);  // the fuzzer runs on little-endian hosts
    return f;
  }
  // A negative count stays in n, and so in the summary, when this fails; same() compares it even
  // then. Zero is a valid count.
  bool count(std::int32_t& n) {
    const std::uint8_t* p = take(2);
    if (p == nullptr) return false;
    n = s16(p);
    return n >= 0 || fail(rol::Fault::negative_count);
  }
  // Steps over a list as one field: a cut is reported at the list's start, not at the entry that
  // is cut. Dividing avoids an overflowing product: with 20 bytes left and 6 to an entry, 3 fit
  // and n = 4 fails. n must not be negative, which count() has made sure of.
  bool skip(std::int32_t n, std::size_t each) {
    field_at = at;
    if ((size - at) / each < static_cast<std::size_t>(n)) return fail(rol::Fault::ends_early);
    at += static_cast<std::size_t>(n) * each;
    return true;
  }
  // Keeps the first spelling of a name and the order of first appearance, which same() compares
  // index by index. A full list is marked only when a new name turns up, not on a repeat.
  void add(const std::uint8_t* field) {
    const InstrumentName name = instrument_name(field);
    for (const InstrumentName& known : song.instruments) {
      if (compare_names(known.text(), name.text()) == 0) return;
    }
    if (song.instruments.size() == rol::kMaxInstruments) {
      song.more_instruments = true;
    } else {
      song.instruments.push_back(name);
    }
  }

  bool run() {
    const std::uint8_t* p = take(4);
    if (p == nullptr) return false;
    song.basic_tempo = f32(p);
    if (!count(song.tempo_events)) return false;
    // Only a tick later than the last one taken is ever reached in turn;
    // once one is missed, the player waits on it for good.
    bool waiting = false;
    // Ticks 0, 5, 3, 8 keep 0 and 5: 3 is not later than 5, and 8 is dropped with it. With none
    // taken yet, last is -1, so a negative first tick drops them all. Dropped events are still
    // read, to bring at to the voices.
    for (std::int32_t i = 0; i < song.tempo_events; ++i) {
      if ((p = take(6)) == nullptr) return false;
      const std::int32_t tick = s16(p);
      const std::int32_t last = song.tempo.empty() ? -1 : song.tempo.back().tick;
      waiting = waiting || tick <= last;
      if (!waiting) song.tempo.push_back({tick, f32(p + 2)});
    }
    // The loop counts in the member itself, so that a failure carries its voice; one in the tempo
    // track keeps -1.
    for (voice = 0; voice < rol::kVoices; ++voice) {
      rol::Voice& v = song.voices[static_cast<std::size_t>(voice)];
      track = rol::Track::notes;
      if (take(15) == nullptr || (p = take(2)) == nullptr) return false;
      v.length = s16(p);
      if (v.length < 0) return fail(rol::Fault::negative_length);
      v.notes_at = static_cast<std::int64_t>(at);
      std::int32_t total = 0;
      // Durations end the list, not a count: length 10 with notes of 6 and 6 stops at a total of
      // 12, past the length. Empty notes add nothing to the total but use up 4 bytes each, so the
      // loop still ends. A note that fails is not counted.
      for (; total < v.length; ++v.notes) {
        if ((p = take(4)) == nullptr) return false;
        const std::int16_t d = s16(p + 2);
        if (d < 0) return fail(rol::Fault::negative_duration);
        if (total + d > 32767) return fail(rol::Fault::notes_overrun);
        total += d;
        if (d == 0) ++v.empty_notes;
      }
      v.notes_end = total;
      track = rol::Track::timbre;
      if (take(15) == nullptr || !count(v.timbre_events)) return false;
      v.timbre_at = static_cast<std::int64_t>(at);
      // Only played voices give instruments. Their entries are taken one by one, so a cut here is
      // reported at the entry itself.
      if (voice < song.head.played_voices()) {
        for (std::int32_t i = 0; i < v.timbre_events; ++i) {
          if ((p = take(14)) == nullptr) return false;
          add(p + 2);
        }
      } else if (!skip(v.timbre_events, 14)) {
        return false;
      }
      track = rol::Track::volume;
      if (take(15) == nullptr || !count(v.volume_events)) return false;
      v.volume_at = static_cast<std::int64_t>(at);
      if (!skip(v.volume_events, 6)) return false;
      track = rol::Track::pitch;
      if (take(15) == nullptr || !count(v.pitch_events)) return false;
      v.pitch_at = static_cast<std::int64_t>(at);
      if (!skip(v.pitch_events, 6)) return false;
    }
    song.parsed = true;
    // Bytes after the last pitch track are left unread and are no failure.
    song.tracks_size = static_cast<std::int64_t>(at);
    for (int i = 0; i < song.head.played_voices(); ++i) {
      song.length = std::max(song.length, song.voices[static_cast<std::size_t>(i)].length);
    }
    return true;
  }
};

// Floats are compared by their bytes, since a NaN from the input would differ from itself. List
// sizes are compared first, so the loops below can index both songs.
bool same(const rol::Song& a, const rol::Song& b) {
  if (a.parsed != b.parsed || a.failure.fault != b.failure.fault ||
      a.tempo_events != b.tempo_events || a.length != b.length || a.tempo.size() != b.tempo.size() ||
      a.tracks_size != b.tracks_size || a.more_instruments != b.more_instruments ||
      a.instruments.size() != b.instruments.size() ||
      std::memcmp(&a.basic_tempo, &b.basic_tempo, sizeof a.basic_tempo) != 0) {
    return false;
  }
  // Where a failure lies counts only if there is one; a plain reading that succeeds never fills
  // these in.
  if (a.failure.fault != rol::Fault::none &&
      (a.failure.track != b.failure.track || a.failure.voice != b.failure.voice ||
       a.failure.at != b.failure.at)) {
    return false;
  }
  for (std::size_t v = 0; v < a.voices.size(); ++v) {
    const rol::Voice& x = a.voices[v];
    const rol::Voice& y = b.voices[v];
    if (x.length != y.length || x.notes != y.notes || x.timbre_events != y.timbre_events ||
        x.volume_events != y.volume_events || x.pitch_events != y.pitch_events ||
        x.notes_end != y.notes_end || x.empty_notes != y.empty_notes || x.notes_at != y.notes_at ||
        x.timbre_at != y.timbre_at || x.volume_at != y.volume_at || x.pitch_at != y.pitch_at) {
      return false;
    }
  }
  for (std::size_t i = 0; i < a.instruments.size(); ++i) {
    if (a.instruments[i].text() != b.instruments[i].text()) return false;
  }
  for (std::size_t i = 0; i < a.tempo.size(); ++i) {
    if (a.tempo[i].tick != b.tempo[i].tick ||
        std::memcmp(&a.tempo[i].multiplier, &b.tempo[i].multiplier, sizeof(float)) != 0) {
      return false;
    }
  }
  return true;
}

rol::Song parse(const unsigned char (&head)[rol::kHeadSize], const std::uint8_t* data,
                std::size_t size, std::size_t piece) {
  rol::MemorySource source(data, size, piece);
  return rol::parse(head, source);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::EntryData entry;
  if (!fuzz::split_entry(data, size, entry)) return 0;
  const auto& head = entry.head;
  const std::uint8_t* tracks = entry.tracks;
  const std::size_t tracks_size = entry.tracks_size;

  const rol::Song whole = parse(head, tracks, tracks_size, SIZE_MAX);
  // From 1 to 97, never 0; an input of 1 byte would give 13.
  const std::size_t piece = 1 + (size * 2654435761u) % 97;
  check(same(whole, parse(head, tracks, tracks_size, piece)), "the pieces changed the summary");

  Plain plain(tracks, tracks_size, rol::read_head(head));
  // The result is dropped because the song holds it, as parsed or as a failure.
  plain.run();
  check(same(whole, plain.song), "the summary differs from a plain reading of the layout");
  check(whole.parsed == rol::describe(whole.failure).empty(), "a failure without a description");

  unsigned char header[rol::kHeaderSize];
  rol::rebuild_header(head, whole, header);
  check(std::memcmp(header + rol::kTimingAt, head, rol::kTimingSize) == 0 &&
            header[rol::kModeAt] == head[rol::kTimingSize],
        "the header lost the head bytes");
  // The 16-bit fields from byte 54 on: four groups of eleven, one per voice, for lengths, timbre,
  // volume and pitch events, then the tempo count as field 44, at byte 142. After a failed parse
  // all must be 0.
  const auto count = [&](std::size_t i) {
    return static_cast<std::int16_t>(header[54 + 2 * i] | header[55 + 2 * i] << 8);
  };
  for (std::size_t v = 0; v < 11; ++v) {
    const rol::Voice& voice = whole.voices[v];
    const bool p = whole.parsed;
    check(count(v) == (p ? voice.length : 0) && count(11 + v) == (p ? voice.timbre_events : 0) &&
              count(22 + v) == (p ? voice.volume_events : 0) &&
              count(33 + v) == (p ? voice.pitch_events : 0),
          "the header's counts are not the tracks'");
  }
  check(count(44) == (whole.parsed ? whole.tempo_events : 0), "the header's tempo count is wrong");
  if (!whole.parsed) return 0;

  // The frames bound comes from the input too, so that short and long
  // bounds are both met.
  const std::int64_t most = std::int64_t{1} << (size % 33);
  // most runs from 1 to 2^32, hence the 64-bit shift.
  const rol::Performance play = rol::perform(whole, most);
  // Holds for refused songs too; a song of length 0 has one tick.
  check(play.length == whole.length && play.ticks == whole.length + 1, "the model's ticks are wrong");
  if (play.refusal == rol::Refusal::none) {
    check(play.frames >= 0 && play.frames <= most, "the model's frames pass their bound");
    check(std::isfinite(play.played_seconds) && play.played_seconds >= play.seconds &&
              play.seconds >= 0 && std::isfinite(play.own_seconds),
          "the model's seconds are not those of its ticks");
    check(whole.length < rol::kEndlessLength, "a song that never ends was passed");
  } else {
    check(play.frames == 0 && play.seconds == 0 && play.tick >= 0 && play.tick <= whole.length,
          "a refusal with a length or outside the song");
  }
  return 0;
}
