/*
 * Writes a song as a format 1 MIDI file: a track of tempos first, then one for each played voice
 * that has notes. write() sends the header and passes each track's event function to track(),
 * which finds the track's length either by a counting pass or by filling it in afterwards. All
 * bytes go through one Out, which buffers them and turns absolute ticks into delta times, so
 * events must reach it in tick order. judge() checks the division and the tempos against their
 * limits; write() does not repeat those checks, so a song has to be judged first.
 */
#include "midi/midi_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "rol/instrument_name.h"
#include "rol/player.h"

namespace zavorin::midi {

// Programs count from 0, as the program change message carries them. Order matters only between
// stems of the same length, where program_for() keeps the earlier one.
const Stem kStems[] = {
    {"elpiano", 4},  {"piano", 0},    {"harpsi", 6},   {"celest", 8},    {"vibra", 11},
    {"marimba", 12}, {"xylo", 13},    {"bell", 14},    {"organ", 16},    {"guitar", 24},
    {"bassoon", 70}, {"bass", 33},    {"violin", 40},  {"viola", 41},    {"cello", 42},
    {"harp", 46},    {"strng", 48},   {"string", 48},  {"choir", 52},    {"trump", 56},
    {"trombone", 57}, {"tuba", 58},   {"horn", 60},    {"brass", 61},    {"sax", 65},
    {"oboe", 68},    {"clarinet", 71}, {"piccolo", 72}, {"flute", 73},   {"recorder", 74},
    {"whistle", 78}, {"synth", 80},   {"sitar", 104},  {"banjo", 105},
};
const std::size_t kStemCount = std::size(kStems);

namespace {

constexpr int kDrumChannel = 9;  // channel 10, counted from 1
constexpr int kFirstDrum = 6;    // voices 6 to 10 in percussive mode
constexpr int kDrumKeys[] = {36, 38, 45, 49, 42};
// Pitch bend is a 14-bit value: 8192 is no bend, 16383 the highest.
constexpr int kCentre = 8192;
constexpr int kMostBend = 16383;

// Meta events and the messages the file holds.
constexpr unsigned char kMeta = 0xFF;
constexpr unsigned char kSequenceName = 0x03;
constexpr unsigned char kInstrumentName = 0x04;
constexpr unsigned char kEndOfTrack = 0x2F;
constexpr unsigned char kTempo = 0x51;
constexpr unsigned char kTimeSignature = 0x58;
constexpr unsigned char kNoteOff = 0x80;
constexpr unsigned char kNoteOn = 0x90;
constexpr unsigned char kController = 0xB0;
constexpr unsigned char kProgram = 0xC0;
constexpr unsigned char kPitchBend = 0xE0;
constexpr unsigned char kVolume = 7;
constexpr unsigned char kDataEntry = 6;
constexpr unsigned char kDataEntryFine = 38;
constexpr unsigned char kRpnFine = 100;
constexpr unsigned char kRpnCoarse = 101;
constexpr unsigned char kNoRpn = 127;

// Looks for `stem` anywhere in `name`, folding both sides before they are compared. An empty stem
// would be found in every name.
bool holds(std::string_view name, std::string_view stem) {
  if (stem.size() > name.size()) return false;
  for (std::size_t at = 0; at + stem.size() <= name.size(); ++at) {
    std::size_t i = 0;
    while (i < stem.size() && folded(name[at + i]) == folded(stem[i])) ++i;
    if (i == stem.size()) return true;
  }
  return false;
}

// The microseconds a quarter note that the file holds.
std::uint32_t tempo_value(float basic_tempo, float multiplier) {
  // Sent as three bytes by tempo_track(); judge() tests the same rounded quotient against its
  // limits.
  return static_cast<std::uint32_t>(std::llround(quarter_microseconds(basic_tempo, multiplier)));
}

// The bytes of the file, through a buffer into the sink; or, without a
// sink, only counted, for a track's first pass. Delta times count from the
// last event's tick.
class Out {
 public:
  static constexpr std::size_t kBufferSize = 64 * 1024;

  // Without a sink there is no buffer either, so each method that touches buffer_ has to look at
  // sink_ first.
  explicit Out(Sink* sink)
      : sink_(sink), buffer_(sink != nullptr ? new unsigned char[kBufferSize] : nullptr) {}

  void byte(unsigned value) {
    const auto b = static_cast<unsigned char>(value);
    put(&b, 1);
  }
  void bytes(std::string_view text) {
    put(reinterpret_cast<const unsigned char*>(text.data()), text.size());
  }
  // `value` in `width` bytes, highest first.
  void number(std::uint32_t value, int width) {
    for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) byte(value >> shift & 0xFF);
  }
  // A variable-length quantity (below 2^28, the most one holds): 7 bits a
  // byte, highest first, into `out` (at least 4 bytes); the bytes it takes.
  static std::size_t quantity(std::uint32_t value, unsigned char* out) {
    // Skips leading groups of 7 bits that are zero, then sets the top bit on every byte but the
    // last. 200 stops at shift 7 and gives 0x81 0x48.
    int shift = 21;
    while (shift > 0 && (value >> shift) == 0) shift -= 7;
    std::size_t n = 0;
    for (; shift > 0; shift -= 7) out[n++] = static_cast<unsigned char>(0x80 | (value >> shift & 0x7F));
    out[n++] = static_cast<unsigned char>(value & 0x7F);
    return n;
  }
  // Must agree with quantity(): the counting pass of message() uses this and the writing pass uses
  // quantity(), and track() fails where the two counts differ.
  static std::size_t quantity_size(std::uint32_t value) {
    return value < 1u << 7 ? 1 : value < 1u << 14 ? 2 : value < 1u << 21 ? 3 : 4;
  }
  void quantity(std::uint32_t value) {
    unsigned char q[4];
    put(q, quantity(value, q));
  }
  // A tick below the last one would wrap to a huge unsigned delta, so callers must never step
  // back.
  void at(std::int32_t tick) {
    quantity(static_cast<std::uint32_t>(tick - tick_));
    tick_ = tick;
  }
  void meta(std::int32_t tick, unsigned char type, std::string_view data) {
    at(tick);
    byte(kMeta);
    byte(type);
    quantity(static_cast<std::uint32_t>(data.size()));
    bytes(data);
  }
  // A channel message of two data bytes, the most of any file: written
  // straight into the buffer.
  void message(std::int32_t tick, unsigned status, unsigned first, unsigned second) {
    const auto delta = static_cast<std::uint32_t>(tick - tick_);
    tick_ = tick;
    if (sink_ == nullptr) {
      const auto n = static_cast<std::int64_t>(quantity_size(delta) + 3);
      count_ += n;
      total_ += n;
      return;
    }
    // 7 is the most one message takes: 4 bytes of delta time and 3 of message. flush() empties the
    // buffer even when the sink fails, so there is room afterwards in either case.
    if (kBufferSize - used_ < 7) flush();
    unsigned char* m = buffer_.get() + used_;
    std::size_t n = quantity(delta, m);
    m[n++] = static_cast<unsigned char>(status);
    m[n++] = static_cast<unsigned char>(first);
    m[n++] = static_cast<unsigned char>(second);
    used_ += n;
    count_ += static_cast<std::int64_t>(n);
    total_ += static_cast<std::int64_t>(n);
  }
  void end_of_track(std::int32_t tick) { meta(tick, kEndOfTrack, {}); }

  // Called just behind the length field, since a track's length covers neither "MTrk" nor itself.
  // total_ runs on, because it gives positions in the whole file.
  void start_track() {
    count_ = 0;
    tick_ = 0;
  }
  std::int64_t count() const { return count_; }
  // All the bytes so far, in every track.
  std::int64_t total() const { return total_; }

  // A failure sticks: nothing more is sent to the sink after it, and every later call returns
  // false. The buffered bytes are dropped, so callers may go on writing and ask once at the end.
  bool flush() {
    if (sink_ != nullptr && used_ > 0) {
      ok_ = ok_ && sink_->write(buffer_.get(), used_);
      used_ = 0;
    }
    return ok_;
  }

 private:
  void put(const unsigned char* data, std::size_t size) {
    count_ += static_cast<std::int64_t>(size);
    total_ += static_cast<std::int64_t>(size);
    if (sink_ == nullptr || size == 0) return;
    if (kBufferSize - used_ < size) flush();
    // Data larger than the whole buffer goes straight to the sink. The flush above has already
    // sent what came before it, which keeps the bytes in order.
    if (size > kBufferSize) {
      ok_ = ok_ && sink_->write(data, size);
      return;
    }
    std::memcpy(buffer_.get() + used_, data, size);
    used_ += size;
  }

  Sink* sink_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t used_ = 0;
  std::int64_t count_ = 0;
  std::int64_t total_ = 0;
  std::int32_t tick_ = 0;
  bool ok_ = true;
};

// What the writing pass of a track counts.
struct Tally {
  std::int64_t events = 0;  // tempo, timbre, volume and pitch events written
};

// Where a track's length goes once it is known, in a sink that rewrites.
struct Length {
  std::int64_t at = 0;
  std::uint32_t value = 0;
};

// Writes a track. Into a sink that rewrites, in one pass of `events`, its
// length put in at the end (`lengths`); into any other, measured by a first
// pass into a counter and written by a second. False where a pass fails to
// read the tracks, or the two passes disagree.
template <class Events>
bool track(Out& out, Sink& sink, Tally& tally, std::vector<Length>& lengths,
           const Events& events) {
  // Stays 0 for a sink that rewrites, holding the place of the length until write() puts it in.
  std::uint32_t length = 0;
  if (!sink.rewrites()) {
    Out counter(nullptr);
    // Thrown away, so that events are not tallied twice when there are two passes.
    Tally first;
    if (!events(counter, first)) return false;
    length = static_cast<std::uint32_t>(counter.count());
  }
  out.bytes("MTrk");
  // Taken between "MTrk" and the number, so it is the position of the length's first byte.
  const std::int64_t length_at = out.total();
  out.number(length, 4);
  out.start_track();
  Tally second;
  if (!events(out, second)) return false;
  if (sink.rewrites()) {
    lengths.push_back({length_at, static_cast<std::uint32_t>(out.count())});
  } else if (out.count() != length) {
    return false;
  }
  tally.events += second.events;
  return true;
}

bool tempo_track(Out& out, const rol::Song& song, std::string_view name, Tally& tally) {
  out.meta(0, kSequenceName, name);
  const int beats = song.head.beats_per_measure;
  // The beats go into a single byte, and 0 is no measure. write() repeats this test to report
  // whether the file has a time signature, so the two must change together.
  if (beats >= 1 && beats <= 255) {
    constexpr unsigned char kQuarter = 2;  // the denominator, as a power of two
    constexpr unsigned char kClocks = 24;  // MIDI clocks a metronome click
    constexpr unsigned char kThirtySeconds = 8;
    const unsigned char data[] = {static_cast<unsigned char>(beats), kQuarter, kClocks,
                                  kThirtySeconds};
    out.meta(0, kTimeSignature, std::string_view(reinterpret_cast<const char*>(data), sizeof data));
  }
  const auto tempo = [&](std::int32_t tick, float multiplier) {
    out.at(tick);
    out.byte(kMeta);
    out.byte(kTempo);
    out.byte(3);
    out.number(tempo_value(song.basic_tempo, multiplier), 3);
  };
  // Written even if the song has its own event at tick 0, which then follows and takes over. It is
  // not tallied, being no event of the song.
  tempo(0, 1.0f);
  for (const rol::TempoEvent& event : song.tempo) {
    // Stopping here relies on the events being in tick order. One exactly at the song's end is
    // still written.
    if (event.tick > song.length) break;
    tempo(event.tick, event.multiplier);
    ++tally.events;
  }
  out.end_of_track(song.length);
  return true;
}

// The next note of a voice that sounds: no rest, and none of no duration.
bool next_sounding(rol::NoteReader& notes, std::int32_t length, rol::Note& note) {
  while (notes.next(note)) {
    // Notes come in order of start, so none behind this one can begin before the end either.
    if (note.start >= length) return false;
    if (note.duration > 0 && rol::played_note(note.number) >= 0) return true;
  }
  return false;
}

// Merges the voice's notes and its timbre, volume and pitch events into one stream. Each round
// finds the lowest tick still waiting, then handles what falls on it in a fixed order: note off,
// timbre, volume, pitch, note on. A note thus starts with the settings of its own tick already
// made.
bool voice_track(Out& out, const rol::Song& song, int voice, rol::TrackBytes& bytes,
                 Tally& tally) {
  const bool drum = is_drum(song.head, voice);
  const auto channel = static_cast<unsigned>(channel_of(song.head, voice));
  const std::int32_t length = song.length;
  // The readers are made anew on each call, so a counting pass and a writing pass both run from
  // the voice's beginning.
  rol::NoteReader notes(bytes, song, voice);
  rol::EventReader timbres(bytes, song, voice, rol::Track::timbre);
  rol::EventReader volumes(bytes, song, voice, rol::Track::volume);
  rol::EventReader pitches(bytes, song, voice, rol::Track::pitch);
  rol::Note note;
  rol::Event timbre, volume, pitch;
  bool has_note = next_sounding(notes, length, note);
  bool has_timbre = timbres.next(timbre);
  bool has_volume = volumes.next(volume);
  // The player ignores a drum's pitch events.
  bool has_pitch = !drum && pitches.next(pitch);
  // Changes only for drums, whose volume events are carried by the velocity of the notes that
  // follow.
  int velocity = kVelocity;
  // The tick at which the sounding note ends, or -1 when none sounds. One slot is enough, as a
  // voice plays one note at a time.
  std::int32_t off_at = -1;
  unsigned sounding = 0;

  if (!drum) {
    // A bend range of one semitone, then no parameter chosen.
    const unsigned status = kController | channel;
    out.message(0, status, kRpnCoarse, 0);
    out.message(0, status, kRpnFine, 0);
    out.message(0, status, kDataEntry, 1);
    out.message(0, status, kDataEntryFine, 0);
    // With no parameter chosen, a later data entry message cannot change the bend range by
    // accident.
    out.message(0, status, kRpnCoarse, kNoRpn);
    out.message(0, status, kRpnFine, kNoRpn);
  }
  // Larger than any tick in use; if it is still there after all the sources were asked, nothing is
  // left, not even a note off.
  constexpr std::int32_t kNone = std::numeric_limits<std::int32_t>::max();
  for (;;) {
    std::int32_t tick = kNone;
    if (off_at >= 0) tick = off_at;
    if (has_timbre) tick = std::min(tick, timbre.tick);
    if (has_volume) tick = std::min(tick, volume.tick);
    if (has_pitch) tick = std::min(tick, pitch.tick);
    if (has_note) tick = std::min(tick, note.start);
    if (tick == kNone) break;
    // Comes before the note on, or a note repeated on the same key would be silenced as it starts.
    // Resetting off_at lets the loop move on from this tick.
    if (off_at == tick) {
      out.message(tick, kNoteOff | channel, sounding, 0);
      off_at = -1;
    }
    // Takes one event a round. A second one on the same tick makes that tick the lowest again and
    // goes out in the next round.
    if (has_timbre && timbre.tick == tick) {
      out.meta(tick, kInstrumentName, timbre.name.text());
      // A drum's sound is chosen by its key, and the drum voices share one channel, where a
      // program change would reach all of them.
      if (!drum) {
        out.at(tick);
        out.byte(kProgram | channel);
        out.byte(static_cast<unsigned>(program_for(timbre.name.text())));
      }
      ++tally.events;
      has_timbre = timbres.next(timbre);
    }
    if (has_volume && volume.tick == tick) {
      if (drum) {
        // Channel volume would change every drum on the shared channel, so the velocity carries it
        // instead. At least 1, because a note on with velocity 0 means note off.
        velocity = std::max(1, volume_of(volume.value));
      } else {
        out.message(tick, kController | channel, kVolume,
                    static_cast<unsigned>(volume_of(volume.value)));
      }
      ++tally.events;
      has_volume = volumes.next(volume);
    }
    if (has_pitch && pitch.tick == tick) {
      const auto bend = static_cast<unsigned>(bend_of(pitch.value));
      // The low 7 bits go first: the centre, 8192, is sent as 0 and 64.
      out.message(tick, kPitchBend | channel, bend & 0x7F, bend >> 7);
      ++tally.events;
      has_pitch = pitches.next(pitch);
    }
    if (has_note && note.start == tick) {
      sounding = static_cast<unsigned>(drum ? drum_key(voice) : rol::played_note(note.number));
      out.message(tick, kNoteOn | channel, sounding, static_cast<unsigned>(velocity));
      // Cut at the song's end: with a length of 100, a note from 90 lasting 20 ends at 100. It
      // always lies behind `tick`, since next_sounding() passes only notes of some duration that
      // start before the end.
      off_at = std::min(note.start + note.duration, length);
      has_note = next_sounding(notes, length, note);
    }
  }
  out.end_of_track(length);
  return !notes.failed() && !timbres.failed() && !volumes.failed() && !pitches.failed();
}

// Whether a voice gets a track of its own.
bool written(const rol::Song& song, int voice) {
  // write() asks this once to count the tracks for the header and again to write them; both
  // answers must agree.
  return voice < song.head.played_voices() && song.voices[static_cast<std::size_t>(voice)].notes > 0;
}

}  // namespace

// The basic tempo is in beats a minute: 120 with a multiplier of 1 gives 500000, with a multiplier
// of 2 it gives 250000.
double quarter_microseconds(float basic_tempo, float multiplier) {
  return 60e6 / (static_cast<double>(basic_tempo) * static_cast<double>(multiplier));
}

// Reports the first thing found wrong, and for a tempo also its tick and exact length. The
// division is tested before any tempo.
Judgement judge(const rol::Song& song) {
  Judgement judgement;
  if (song.head.ticks_per_beat == 0) {
    judgement.refusal = Refusal::no_division;
    return judgement;
  }
  if (song.head.ticks_per_beat > kMostDivision) {
    judgement.refusal = Refusal::division_too_large;
    return judgement;
  }
  const auto check = [&](std::int32_t tick, float multiplier) {
    const double microseconds = quarter_microseconds(song.basic_tempo, multiplier);
    const double rounded = std::round(microseconds);
    // Not a number fails both tests: the player model refuses such a tempo first.
    if (!(rounded <= kSlowestTempo) || !(rounded >= 1)) {
      // An infinite length, as from a tempo of 0, counts as too slow. What rounds below 1 is too
      // fast: 0.4 becomes 0 and is refused, 0.6 becomes 1 and passes.
      judgement.refusal = rounded >= 1 || std::isnan(rounded) ? Refusal::tempo_too_slow
                                                              : Refusal::tempo_too_fast;
      judgement.tick = tick;
      judgement.microseconds = microseconds;
      return false;
    }
    return true;
  };
  // Covers the tempo that tempo_track() puts at tick 0 by itself. The loop below stops where that
  // track's loop does, so only tempos that get written are judged.
  if (!check(0, 1.0f)) return judgement;
  for (const rol::TempoEvent& event : song.tempo) {
    if (event.tick > song.length) break;
    if (!check(event.tick, event.multiplier)) break;
  }
  return judgement;
}

int program_for(std::string_view instrument) {
  // The longest stem found wins: "bassoon1" holds both "bass" (33) and "bassoon" (70) and gets 70.
  // Where no stem is found the program is 0.
  const Stem* best = nullptr;
  for (const Stem& stem : kStems) {
    const std::string_view text(stem.stem);
    if ((best == nullptr || text.size() > std::string_view(best->stem).size()) &&
        holds(instrument, text)) {
      best = &stem;
    }
  }
  return best != nullptr ? best->program : 0;
}

// A melodic voice uses its own number as its channel; all drum voices share one.
int channel_of(const rol::Head& head, int voice) { return is_drum(head, voice) ? kDrumChannel : voice; }

bool is_drum(const rol::Head& head, int voice) { return head.mode == 0 && voice >= kFirstDrum; }

// Only for voices 6 to 10, as the table has no other entries: voice 6 gives 36, voice 10 gives 42.
int drum_key(int voice) { return kDrumKeys[static_cast<std::size_t>(voice - kFirstDrum)]; }

int volume_of(float multiplier) {
  constexpr float kMostVolume = 127.0f;
  const float volume = kMostVolume * multiplier;
  // Written as a negation so that a value that is not a number also gives 0 and never reaches the
  // cast. The cast cuts off the fraction: 0.5 gives 63.5, then 63.
  if (!(volume >= 1.0f)) return 0;
  if (volume >= kMostVolume) return 127;
  return static_cast<int>(volume);
}

int bend_of(float variation) {
  // A variation of 1 is the centre, 0.5 gives 4096, and 2 gives 16384, which is held to 16383.
  const double bend = std::round(kCentre * static_cast<double>(variation));
  if (!(bend > 0)) return 0;
  return bend >= kMostBend ? kMostBend : static_cast<int>(bend);
}

Written write(const rol::Song& song, std::string_view name, rol::TrackBytes& tracks, Sink& sink) {
  Written result;
  // Counts the events of every voice, even those without a track. What the tally lacks at the end
  // is left_out: events behind the song's end, drums' pitch events and those of unwritten voices.
  std::int64_t events = song.tempo_events;
  for (const rol::Voice& voice : song.voices) {
    events += std::int64_t{voice.timbre_events} + voice.volume_events + voice.pitch_events;
  }
  // The tempo track. The total must be known before the first byte, since the header gives it.
  result.tracks = 1;
  for (int v = 0; v < rol::kVoices; ++v) {
    if (!written(song, v)) continue;
    ++result.tracks;
    result.empty_notes += song.voices[static_cast<std::size_t>(v)].empty_notes;
  }
  const int beats = song.head.beats_per_measure;
  result.time_signature = beats >= 1 && beats <= 255;

  Out out(&sink);
  out.bytes("MThd");
  // The header's data is 6 bytes long: the three 2-byte numbers that follow.
  out.number(6, 4);
  out.number(1, 2);  // format 1: tracks played at once
  out.number(static_cast<std::uint32_t>(result.tracks), 2);
  out.number(song.head.ticks_per_beat, 2);
  Tally tally;
  std::vector<Length> lengths;
  bool read = track(out, sink, tally, lengths,
                    [&](Out& o, Tally& t) { return tempo_track(o, song, name, t); });
  for (int v = 0; read && v < rol::kVoices; ++v) {
    if (!written(song, v)) continue;
    read = track(out, sink, tally, lengths,
                 [&](Out& o, Tally& t) { return voice_track(o, song, v, tracks, t); });
  }
  // Has to come before the lengths are put in, as the bytes they replace may still be in the
  // buffer.
  bool flushed = out.flush();
  for (const Length& length : lengths) {
    const unsigned char bytes[] = {
        static_cast<unsigned char>(length.value >> 24), static_cast<unsigned char>(length.value >> 16),
        static_cast<unsigned char>(length.value >> 8), static_cast<unsigned char>(length.value)};
    flushed = flushed && sink.write_at(length.at, bytes, sizeof bytes);
  }
  result.left_out = events - tally.events;
  // A failed write is reported ahead of a failed read when both happened.
  result.outcome = !flushed ? Outcome::write_failed : read ? Outcome::done : Outcome::read_failed;
  return result;
}

}  // namespace zavorin::midi
