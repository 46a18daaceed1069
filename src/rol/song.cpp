#include "rol/song.h"

#include <bit>
#include <memory>

#include "rol/player.h"

namespace zavorin::rol {
namespace {

// The header fields an entry leaves out, as the editor writes them.
constexpr std::size_t kVersionAt = 0;
constexpr std::size_t kSignatureAt = 4;
constexpr std::string_view kSignature = "\\roll\\default";
constexpr std::size_t kSpareAt = 52;
constexpr std::size_t kCountsAt = 54;  // 45 counts of 16 bits, up to 143
constexpr std::size_t kTempoNameAt = 182;
constexpr std::string_view kTempoName = "Tempo";

// The most ticks a signed 16-bit tick counter holds: the player's sum of
// note durations wraps past it.
constexpr std::int32_t kMostTicks = 32767;

std::uint16_t le16(const unsigned char* p) {
  return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::int16_t signed16(const unsigned char* p) { return static_cast<std::int16_t>(le16(p)); }

float float32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return std::bit_cast<float>(v);
}

void put16(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

// Whether the durations of the kBlock notes at `p` are all zero. Only a
// run of such notes can be long: others reach the length within 32767
// notes. Eight bytes, two notes, are tested at once, in the host's byte
// order, where bytes 2, 3, 6 and 7 hold the durations.
constexpr std::size_t kBlock = 256;

bool silent_block(const unsigned char* p) {
  constexpr std::uint64_t kDurations = std::endian::native == std::endian::little
                                           ? 0xFFFF0000FFFF0000u
                                           : 0x0000FFFF0000FFFFu;
  // Four lanes, so that the bytes are taken as fast as the memory gives
  // them rather than one OR after another.
  std::uint64_t lanes[4] = {};
  for (std::size_t i = 0; i < kBlock * kNoteSize; i += sizeof lanes) {
    for (std::size_t k = 0; k < 4; ++k) {
      std::uint64_t pair;
      std::memcpy(&pair, p + i + k * sizeof pair, sizeof pair);
      lanes[k] |= pair;
    }
  }
  return ((lanes[0] | lanes[1] | lanes[2] | lanes[3]) & kDurations) == 0;
}

// The tracks' bytes through one buffer: each field is taken whole from it,
// and runs of notes are scanned where they lie, so that the source is read
// in large pieces and a song of many notes costs little more than reading it.
class Reader {
 public:
  // Large enough that the source is called seldom.
  static constexpr std::size_t kBufferSize = 128 * 1024;

  explicit Reader(Source& source) : source_(source), buffer_(new unsigned char[kBufferSize]) {}

  // Makes `n` bytes (a field, at most a track name's 15) lie at data();
  // false where the tracks end first or cannot be read, and fault() says
  // which.
  bool need(std::size_t n) {
    while (available() < n) {
      if (!fill()) return false;
    }
    return true;
  }

  const unsigned char* data() const { return buffer_.get() + begin_; }
  std::size_t available() const { return end_ - begin_; }
  std::int64_t offset() const { return taken_; }
  Fault fault() const { return fault_; }

  void take(std::size_t n) {
    begin_ += n;
    taken_ += static_cast<std::int64_t>(n);
  }

  // Passes over `n` bytes; false where the tracks end first or cannot be
  // read.
  bool skip(std::int64_t n) {
    while (n > 0) {
      if (available() == 0 && !fill()) return false;
      const std::size_t step = static_cast<std::size_t>(
          std::min<std::int64_t>(n, static_cast<std::int64_t>(available())));
      take(step);
      n -= static_cast<std::int64_t>(step);
    }
    return true;
  }

 private:
  // Moves what is left to the front and reads behind it.
  bool fill() {
    const std::size_t left = available();
    if (begin_ > 0) std::memmove(buffer_.get(), data(), left);
    begin_ = 0;
    end_ = left;
    const std::int64_t n = source_.read_some(buffer_.get() + end_, kBufferSize - end_);
    if (n <= 0) {
      fault_ = n == 0 ? Fault::ends_early : Fault::read_failed;
      return false;
    }
    end_ += static_cast<std::size_t>(n);
    return true;
  }

  Source& source_;
  std::unique_ptr<unsigned char[]> buffer_;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::int64_t taken_ = 0;
  Fault fault_ = Fault::none;
};

// The instruments of a song, each kept once whatever its case, in the
// order first named: a table of slots over the list finds a name again
// without a walk along it.
class InstrumentSet {
 public:
  explicit InstrumentSet(Song& song) : song_(song) {}

  void add(const unsigned char* field) {
    const InstrumentName name = instrument_name(field);
    std::size_t slot = hash(name) & (kSlots - 1);
    for (; slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
      if (compare_names(song_.instruments[slots_[slot] - 1u].text(), name.text()) == 0) return;
    }
    if (song_.instruments.size() == kMaxInstruments) {
      song_.more_instruments = true;
      return;
    }
    song_.instruments.push_back(name);
    slots_[slot] = static_cast<std::uint16_t>(song_.instruments.size());
  }

 private:
  static constexpr std::size_t kSlots = 2 * kMaxInstruments;  // a power of two

  static std::size_t hash(const InstrumentName& name) {
    return static_cast<std::size_t>(name_hash(name.text()));
  }

  Song& song_;
  std::array<std::uint16_t, kSlots> slots_{};
};

class Parser {
 public:
  Parser(Source& source, Song& song) : in_(source), song_(song), instruments_(song) {}

  bool run() {
    if (!tempo_track()) return false;
    for (int v = 0; v < kVoices; ++v) {
      voice_ = v;
      Voice& voice = song_.voices[static_cast<std::size_t>(v)];
      if (!note_track(voice) || !timbre_track(voice, v < song_.head.played_voices()) ||
          !event_track(Track::volume, kVolumeEventSize, voice.volume_events, voice.volume_at) ||
          !event_track(Track::pitch, kPitchEventSize, voice.pitch_events, voice.pitch_at)) {
        return false;
      }
    }
    song_.tracks_size = in_.offset();
    song_.parsed = true;
    for (int v = 0; v < song_.head.played_voices(); ++v) {
      song_.length = std::max(song_.length, song_.voices[static_cast<std::size_t>(v)].length);
    }
    return true;
  }

 private:
  bool fail(Fault fault) {
    song_.failure = {fault, track_, voice_, field_at_};
    return false;
  }

  // Takes a field of `n` bytes, or notes why not.
  const unsigned char* field(std::size_t n) {
    field_at_ = in_.offset();
    if (!in_.need(n)) {
      fail(in_.fault());
      return nullptr;
    }
    const unsigned char* p = in_.data();
    in_.take(n);
    return p;
  }

  bool count(std::int32_t& n) {
    const unsigned char* p = field(2);
    if (p == nullptr) return false;
    n = signed16(p);
    return n >= 0 || fail(Fault::negative_count);
  }

  bool tempo_track() {
    track_ = Track::tempo;
    const unsigned char* p = field(4);
    if (p == nullptr) return false;
    song_.basic_tempo = float32(p);
    if (!count(song_.tempo_events)) return false;
    EventTurn turn;
    for (std::int32_t i = 0; i < song_.tempo_events; ++i) {
      p = field(kTempoEventSize);
      if (p == nullptr) return false;
      const TempoEvent event{signed16(p), float32(p + 2)};
      if (turn.takes(event.tick)) song_.tempo.push_back(event);
    }
    return true;
  }

  bool note_track(Voice& voice) {
    track_ = Track::notes;
    if (field(kTrackNameSize) == nullptr) return false;
    const unsigned char* p = field(2);
    if (p == nullptr) return false;
    voice.length = signed16(p);
    if (voice.length < 0) return fail(Fault::negative_length);
    voice.notes_at = in_.offset();
    // Notes are read until their durations reach the length: none at all
    // for a voice of length 0.
    std::int32_t total = 0;
    while (total < voice.length) {
      field_at_ = in_.offset();
      if (!in_.need(kNoteSize)) return fail(in_.fault());
      const std::size_t run = in_.available() / kNoteSize;
      const unsigned char* notes = in_.data();
      std::size_t i = 0;
      while (i < run && total < voice.length) {
        if (run - i >= kBlock && silent_block(notes + i * kNoteSize)) {
          i += kBlock;
          voice.empty_notes += static_cast<std::int64_t>(kBlock);
          continue;
        }
        for (const std::size_t end = std::min(run, i + kBlock); i < end && total < voice.length;
             ++i) {
          const std::int16_t duration = signed16(notes + i * kNoteSize + 2);
          if (duration < 0 || total + duration > kMostTicks) {
            in_.take(i * kNoteSize);
            voice.notes += static_cast<std::int64_t>(i);
            field_at_ = in_.offset();
            return fail(duration < 0 ? Fault::negative_duration : Fault::notes_overrun);
          }
          total += duration;
          if (duration == 0) ++voice.empty_notes;
        }
      }
      in_.take(i * kNoteSize);
      voice.notes += static_cast<std::int64_t>(i);
    }
    voice.notes_end = total;
    return true;
  }

  bool timbre_track(Voice& voice, bool played) {
    track_ = Track::timbre;
    if (field(kTrackNameSize) == nullptr || !count(voice.timbre_events)) return false;
    voice.timbre_at = in_.offset();
    if (!played) return events(voice.timbre_events, kTimbreEventSize);
    for (std::int32_t i = 0; i < voice.timbre_events; ++i) {
      const unsigned char* p = field(kTimbreEventSize);
      if (p == nullptr) return false;
      instruments_.add(p + kTimbreNameAt);
    }
    return true;
  }

  bool event_track(Track track, std::size_t size, std::int32_t& n, std::int64_t& at) {
    track_ = track;
    if (field(kTrackNameSize) == nullptr || !count(n)) return false;
    at = in_.offset();
    return events(n, size);
  }

  bool events(std::int32_t n, std::size_t size) {
    field_at_ = in_.offset();
    return in_.skip(static_cast<std::int64_t>(n) * static_cast<std::int64_t>(size)) ||
           fail(in_.fault());
  }

  Reader in_;
  Song& song_;
  InstrumentSet instruments_;
  Track track_ = Track::tempo;
  int voice_ = -1;
  std::int64_t field_at_ = 0;
};

}  // namespace

Version read_version(const unsigned char* header) {
  return {le16(header + kVersionAt), le16(header + kVersionAt + 2)};
}

void take_head(const unsigned char* header, unsigned char (&head)[kHeadSize]) {
  std::memcpy(head, header + kTimingAt, kTimingSize);
  head[kTimingSize] = header[kModeAt];
}

Head read_head(const unsigned char (&head)[kHeadSize]) {
  return {le16(head), le16(head + 2), le16(head + 4), le16(head + 6), head[8]};
}

Song parse(const unsigned char (&head)[kHeadSize], Source& tracks) {
  Song song;
  song.head = read_head(head);
  Parser(tracks, song).run();
  return song;
}

std::string describe(const Failure& failure) {
  if (failure.fault == Fault::none) return {};
  std::string where;
  if (failure.track == Track::tempo) {
    where = "tempo track";
  } else {
    static constexpr const char* kTracks[] = {"", "notes", "timbre events", "volume events",
                                              "pitch events"};
    where = "voice " + std::to_string(failure.voice) + " " +
            kTracks[static_cast<std::size_t>(failure.track)];
  }
  static constexpr const char* kWhat[] = {"",
                                          "cut short",
                                          "not readable",
                                          "a count below zero",
                                          "a length below zero",
                                          "a duration below zero",
                                          "durations past 32767 ticks"};
  return where + ": " + kWhat[static_cast<std::size_t>(failure.fault)] + " at ROL byte " +
         std::to_string(failure.at + static_cast<std::int64_t>(kHeaderSize));
}

void rebuild_header(const unsigned char (&head)[kHeadSize], const Song& song,
                    unsigned char (&header)[kHeaderSize]) {
  std::memset(header, 0, kHeaderSize);
  put16(header + kVersionAt, kMajorVersion);
  put16(header + kVersionAt + 2, kMinorVersion);
  std::memcpy(header + kSignatureAt, kSignature.data(), kSignature.size());
  std::memcpy(header + kTimingAt, head, kTimingSize);
  header[kSpareAt] = 0;
  header[kModeAt] = head[kTimingSize];
  std::memcpy(header + kTempoNameAt, kTempoName.data(), kTempoName.size());
  if (!song.parsed) return;
  unsigned char* count = header + kCountsAt;
  for (const auto field : {&Voice::length, &Voice::timbre_events, &Voice::volume_events,
                           &Voice::pitch_events}) {
    for (const Voice& voice : song.voices) {
      put16(count, voice.*field);
      count += 2;
    }
  }
  put16(count, song.tempo_events);
}

}  // namespace zavorin::rol
