// --midi through the built tool: the Standard MIDI File of a melody, read
// back by a small MIDI reader of the tests and compared event by event, as
// fields, with what the song's events make when the player takes them; its
// refusals; the note mapping held against the render's own frequencies;
// and, where TiMidity++ is installed, a synthesizer that plays the file.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "audio/render.h"
#include "audio/source.h"
#include "audio/wav.h"
#include "fixture.h"
#include "midi/midi_file.h"
#include "rol/player.h"
#include "songs.h"

using namespace fixture;

namespace {

// A MIDI file as its reader sees it: each track as lines of text, one an
// event, such as "8 on 0 60 100" (tick, what, channel from 0, fields).
struct MidiFile {
  int format = -1;
  int division = -1;
  std::vector<std::vector<std::string>> tracks;
  std::string fault;  // empty where the file keeps to the layout
};

class MidiReader {
 public:
  explicit MidiReader(const Bytes& bytes) : b_(bytes) {}

  MidiFile read() {
    MidiFile file;
    if (b_.substr(0, 4) != "MThd" || number(4, 4) != 6) return fail(file, "no MThd of 6 bytes");
    file.format = static_cast<int>(number(8, 2));
    const auto count = number(10, 2);
    file.division = static_cast<int>(number(12, 2));
    at_ = 14;
    for (std::uint32_t t = 0; t < count; ++t) {
      if (b_.substr(at_, 4) != "MTrk") return fail(file, "no MTrk at " + std::to_string(at_));
      const std::size_t end = at_ + 8 + number(at_ + 4, 4);
      if (end > b_.size()) return fail(file, "a track past the end");
      at_ += 8;
      std::vector<std::string> events;
      std::int64_t tick = 0;
      unsigned status = 0;
      bool ended = false;
      while (at_ < end && !ended) {
        tick += quantity();
        if (byte(at_) & 0x80) status = byte(at_++);
        std::string line = std::to_string(tick) + " ";
        const unsigned kind = status & 0xF0;
        const std::string channel = std::to_string(status & 0x0F);
        if (status == 0xFF) {
          const unsigned type = byte(at_++);
          const auto size = static_cast<std::size_t>(quantity());
          const std::string data = b_.substr(at_, size);
          at_ += size;
          line += meta(type, data);
          ended = type == 0x2F;
        } else if (kind == 0x80 || kind == 0x90 || kind == 0xB0 || kind == 0xE0) {
          const unsigned a = byte(at_), c = byte(at_ + 1);
          at_ += 2;
          if (kind == 0xE0) {
            line += "bend " + channel + " " + std::to_string(a | c << 7);
          } else {
            line += std::string(kind == 0x80 ? "off " : kind == 0x90 ? "on " : "cc ") + channel +
                    " " + std::to_string(a) + (kind == 0x80 ? "" : " " + std::to_string(c));
          }
        } else if (kind == 0xC0) {
          line += "program " + channel + " " + std::to_string(byte(at_++));
        } else {
          return fail(file, "status " + std::to_string(status) + " at " + std::to_string(at_));
        }
        events.push_back(line);
      }
      if (!ended || at_ != end) return fail(file, "track " + std::to_string(t) + " does not end at its length");
      file.tracks.push_back(events);
    }
    if (at_ != b_.size()) return fail(file, "bytes behind the last track");
    return file;
  }

 private:
  static MidiFile fail(MidiFile& file, const std::string& why) {
    file.fault = why;
    return file;
  }
  unsigned byte(std::size_t at) const {
    return at < b_.size() ? static_cast<unsigned char>(b_[at]) : 0;
  }
  std::uint32_t number(std::size_t at, int width) const {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | byte(at + static_cast<std::size_t>(i));
    return v;
  }
  std::int64_t quantity() {
    std::int64_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned c = byte(at_++);
      v = v << 7 | (c & 0x7F);
      if (!(c & 0x80)) break;
    }
    return v;
  }
  static std::string meta(unsigned type, const std::string& data) {
    const auto u = [&](std::size_t i) { return static_cast<unsigned char>(data[i]); };
    switch (type) {
      case 0x03: return "sequence " + data;
      case 0x04: return "instrument " + data;
      case 0x2F: return "end";
      case 0x51: return "tempo " + std::to_string(u(0) << 16 | u(1) << 8 | u(2));
      case 0x58:
        return "time " + std::to_string(u(0)) + " " + std::to_string(u(1)) + " " +
               std::to_string(u(2)) + " " + std::to_string(u(3));
      default: return "meta " + std::to_string(type);
    }
  }

  const Bytes& b_;
  std::size_t at_ = 0;
};

MidiFile read_midi(const Bytes& bytes) { return MidiReader(bytes).read(); }

// The bend range of one semitone that every melodic track sets first.
std::vector<std::string> bend_range(int channel) {
  const std::string c = std::to_string(channel);
  return {"0 cc " + c + " 101 0", "0 cc " + c + " 100 0",   "0 cc " + c + " 6 1",
          "0 cc " + c + " 38 0",  "0 cc " + c + " 101 127", "0 cc " + c + " 100 127"};
}

std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// A percussive song of every kind of event, with events that the player
// never takes: a tempo event behind one it passed, a voice without notes
// that has a volume, a drum's pitch, events after a voice's notes end, and
// a timbre past the song's end (L = 14, voice 10's length).
songs::Song percussive() {
  songs::Song song;
  song.ticks_per_beat = 4;
  song.beats_per_measure = 3;
  song.tempo = 120.0f;
  song.tempo_events = {{4, 2.0f}, {2, 1.0f}};
  songs::Voice& lead = song.voices[0];
  lead.notes = {{60, 4}, {0, 2}, {5, 2}, {120, 4}};  // 12 ticks: 60, a rest, 12, 107
  lead.timbres = {{0, "Piano1"}, {6, "ELPIANO"}};
  lead.volumes = {{0, 0.5f}, {6, 2.0f}, {12, 0.25f}, {3, 1.0f}};
  lead.pitches = {{0, 1.0f}, {8, 0.0f}, {9, 2.0f}, {13, 1.5f}};
  song.voices[1].volumes = {{0, 1.0f}};
  songs::Voice& bass_drum = song.voices[6];
  bass_drum.notes = {{1, 2}, {0, 2}, {30, 2}};
  bass_drum.timbres = {{0, "bdrum"}};
  bass_drum.volumes = {{3, 0.5f}};
  bass_drum.pitches = {{0, 1.5f}};
  songs::Voice& hihat = song.voices[10];
  hihat.notes = {{50, 10}, {50, 10}};  // the second passes the length, and L
  hihat.length = 14;
  hihat.volumes = {{0, 0.0f}};
  hihat.timbres = {{15, "hihat"}};
  return song;
}

const std::vector<std::vector<std::string>> kPercussive = {
    {"0 sequence perc", "0 time 3 2 24 8", "0 tempo 500000", "4 tempo 250000", "14 end"},
    joined(bend_range(0),
           {"0 instrument Piano1", "0 program 0 0", "0 cc 0 7 63", "0 bend 0 8192", "0 on 0 60 100",
            "4 off 0 60", "6 instrument ELPIANO", "6 program 0 4", "6 cc 0 7 127", "6 on 0 12 100",
            "8 off 0 12", "8 bend 0 0", "8 on 0 107 100", "9 bend 0 16383", "12 off 0 107",
            "12 cc 0 7 31", "14 end"}),
    {"0 instrument bdrum", "0 on 9 36 100", "2 off 9 36", "4 on 9 36 63", "6 off 9 36", "14 end"},
    {"0 on 9 42 1", "10 off 9 42", "10 on 9 42 1", "14 off 9 42", "14 end"},
};

// A melodic song at 120 ticks a beat and 0 beats a measure: a note of no
// duration, the program of a stem, and a voice (9) the mode does not play.
songs::Song melodic() {
  songs::Song song;
  song.mode = 1;
  song.ticks_per_beat = 120;
  song.beats_per_measure = 0;
  song.tempo = 60.0f;
  songs::Voice& strings = song.voices[6];
  strings.notes = {{60, 0}, {62, 4}, {64, 4}};
  strings.timbres = {{0, "strings"}};
  strings.pitches = {{2, 0.5f}};
  song.voices[8].notes = {{0, 2}, {72, 6}};
  song.voices[9].notes = {{60, 20}};
  song.voices[9].timbres = {{0, "x"}};
  return song;
}

const std::vector<std::vector<std::string>> kMelodic = {
    {"0 sequence melo", "0 tempo 1000000", "8 end"},
    joined(bend_range(6), {"0 instrument strings", "0 program 6 48", "0 on 6 62 100",
                           "2 bend 6 4096", "4 off 6 62", "4 on 6 64 100", "8 off 6 64", "8 end"}),
    joined(bend_range(8), {"2 on 8 72 100", "8 off 8 72", "8 end"}),
};

struct SongCase {
  const char* title;
  songs::Song (*song)();
  const char* name;
  int division;
  std::vector<std::vector<std::string>> tracks;
  std::string err;
};

class Midi : public ::testing::TestWithParam<SongCase> {};

TEST_P(Midi, HoldsTheEventsThePlayerTakes) {
  const SongCase& c = GetParam();
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry(c.name, songs::rol(c.song()))}));
  const Result r = run(dir.path(), {"--midi", "1", "m.rec"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, framed(""));
  EXPECT_EQ(r.err, c.err);
  const MidiFile file = read_midi(dir.read(std::string(c.name) + ".mid"));
  ASSERT_EQ(file.fault, "");
  EXPECT_EQ(file.format, 1);
  EXPECT_EQ(file.division, c.division);
  EXPECT_EQ(file.tracks, c.tracks);

  // The same bytes to standard output.
  const Result out = run(dir.path(), {"--midi", c.name, "m.rec", "-"});
  EXPECT_EQ(out.status, 0);
  EXPECT_TRUE(out.out == dir.read(std::string(c.name) + ".mid"));
}

INSTANTIATE_TEST_SUITE_P(
    Songs, Midi,
    ::testing::Values(
        SongCase{"percussive", percussive, "perc", 4, kPercussive,
                 "zavorin: melody 1 perc: 6 events left out, which the player never takes or "
                 "ignores\n"},
        SongCase{"melodic", melodic, "melo", 120, kMelodic,
                 "zavorin: melody 1 melo: 0 beats a measure, which a MIDI time signature cannot "
                 "hold: the file has none\n"
                 "zavorin: melody 1 melo: 120 ticks a beat, above the player's cap of 60: the "
                 "render plays 2 times slower than the MIDI file, which keeps the song's own tempo\n"
                 "zavorin: melody 1 melo: 1 event left out, which the player never takes or ignores\n"
                 "zavorin: melody 1 melo: 1 note of no duration left out; the render holds each "
                 "for a tick, and the notes behind it a tick later\n"}),
    ByTitle());

// The tempo map gives the song's length as --check gives it.
TEST(MidiTime, TheTempoMapLastsAsLongAsTheCheckSays) {
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry("perc", songs::rol(percussive()))}));
  ASSERT_EQ(run(dir.path(), {"--midi", "1", "m.rec"}).status, 0);
  // 4 ticks at 500000 us a beat of 4 ticks, then 10 at 250000.
  EXPECT_EQ(kPercussive[0][2], "0 tempo 500000");
  const double seconds = 4 * 0.5 / 4 + 10 * 0.25 / 4;
  const Result check = run(dir.path(), {"--check", "m.rec"});
  char shown[32];
  std::snprintf(shown, sizeof shown, "%.3f s", seconds);
  EXPECT_NE(check.out.find("length: 14 ticks, " + std::string(shown)), std::string::npos)
      << check.out;
}

// Songs a MIDI file cannot hold, and one the player cannot play, which is
// refused with the line --render gives; no file is left.
struct RefusalCase {
  const char* title;
  void (*change)(songs::Song&);
  std::string line;  // after "REC error :m.rec melody 1 s: "; empty: --render's line
};

class MidiRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(MidiRefusal, WritesNothing) {
  const RefusalCase& c = GetParam();
  songs::Song song = percussive();
  c.change(song);
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry("s", songs::rol(song))}));
  const Result r = run(dir.path(), {"--midi", "1", "m.rec", "s.mid"});
  EXPECT_EQ(r.status, 1);
  std::string expected = "REC error :m.rec melody 1 s: " + c.line + "...\n";
  if (c.line.empty()) {
    const Result render = run(dir.path(), {"--render", "1", "m.rec", "s.wav"});
    EXPECT_EQ(render.status, 1);
    expected = render.out.substr(kBanner.size(), render.out.size() - kBanner.size() - kClosing.size());
    EXPECT_NE(expected.find("REC error :m.rec melody 1 s: "), std::string::npos) << expected;
  }
  EXPECT_EQ(r.out, framed(expected));
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(dir.exists("s.mid"));
  EXPECT_TRUE(dir.leftovers().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Songs, MidiRefusal,
    ::testing::Values(
        RefusalCase{"division_too_large", [](songs::Song& s) { s.ticks_per_beat = 40000; },
                    "40000 ticks a beat, more than the 32767 a MIDI file holds"},
        RefusalCase{"basic_tempo_too_slow", [](songs::Song& s) { s.tempo = 3.0f; },
                    "a tempo of 20000000 microseconds a quarter note at tick 0, slower than the "
                    "16777215 a MIDI file holds"},
        RefusalCase{"tempo_event_too_slow",
                    [](songs::Song& s) { s.tempo_events = {{2, 0.015625f}}; },
                    "a tempo of 32000000 microseconds a quarter note at tick 2, slower than the "
                    "16777215 a MIDI file holds"},
        RefusalCase{"tempo_too_fast", [](songs::Song& s) { s.tempo = 1e9f; },
                    "a tempo of 0.06 microseconds a quarter note at tick 0 rounds to 0, faster "
                    "than a MIDI file holds"},
        RefusalCase{"no_rate", [](songs::Song& s) { s.tempo = 0.0f; }, ""},
        RefusalCase{"not_a_number", [](songs::Song& s) { s.tempo_events = {{3, NAN}}; }, ""},
        RefusalCase{"never_ends", [](songs::Song& s) { s.voices[10].length = 32767; }, ""}),
    ByTitle());

// Every melody: NN-NAME.mid, each the bytes --midi gives that melody
// alone, with one line each, in melody order; where one is refused or a
// name exists, nothing at all.
TEST(MidiEvery, WritesEachMelodyAsItsOwnRunDoes) {
  TempDir dir;
  songs::Song slow = percussive();
  slow.tempo = 3.0f;
  dir.write("m.rec", record(Bytes(), {entry("perc", songs::rol(percussive())),
                                      entry("melo", songs::rol(melodic()))}));
  dir.write("bad.rec", record(Bytes(), {entry("perc", songs::rol(percussive())),
                                        entry("slow", songs::rol(slow))}));
  const Result r = run(dir.path(), {"--midi", "m.rec"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out, framed("writing: 1-perc.mid\nwriting: 2-melo.mid\n"));
  for (const char* melody : {"1", "2"}) {
    const Result alone = run(dir.path(), {"--midi", melody, "m.rec", "-"});
    EXPECT_TRUE(alone.out == dir.read(std::string(melody) == "1" ? "1-perc.mid" : "2-melo.mid"));
  }
  const Result again = run(dir.path(), {"--midi", "m.rec"});
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, framed("MID error :1-perc.mid file exists; give -f to replace it...\n"
                              "MID error :2-melo.mid file exists; give -f to replace it...\n"));

  TempDir other;
  other.write("bad.rec", dir.read("bad.rec"));
  const Result refused = run(other.path(), {"--midi", "bad.rec"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_EQ(refused.out, framed("REC error :bad.rec melody 2 slow: a tempo of 20000000 "
                                "microseconds a quarter note at tick 0, slower than the "
                                "16777215 a MIDI file holds...\n"));
  EXPECT_FALSE(other.exists("1-perc.mid"));
}

// A tempo event past the song's end is never taken, and never judged.
TEST(MidiRefusal, ATempoPastTheEndIsLeftOut) {
  songs::Song song = percussive();
  song.tempo_events = {{4, 2.0f}, {15, 0.0001f}};
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry("s", songs::rol(song))}));
  const Result r = run(dir.path(), {"--midi", "1", "m.rec"});
  EXPECT_EQ(r.status, 0) << r.out;
  const std::vector<std::string> tempo_map = {"0 sequence s", "0 time 3 2 24 8", "0 tempo 500000",
                                              "4 tempo 250000", "14 end"};
  EXPECT_EQ(read_midi(dir.read("s.mid")).tracks[0], tempo_map);
  EXPECT_NE(r.err.find(": 6 events left out"), std::string::npos) << r.err;
}

// The mappings, one value at a time.
TEST(MidiMapping, StemsVolumesBendsAndNotes) {
  using zavorin::midi::program_for;
  for (const auto& [name, program] : std::vector<std::pair<const char*, int>>{
           {"piano1", 0},  {"ELPIANO1", 4}, {"harpsi2", 6},  {"harp", 46},     {"BASSOON", 70},
           {"bass2", 33},  {"strings", 48}, {"STRNGS", 48},  {"viola1", 41},   {"violin", 40},
           {"trumpet", 56}, {"trombone", 57}, {"fhorn", 60}, {"synbrass", 61}, {"banjo", 105},
           {"snare", 0},   {"", 0}}) {
    EXPECT_EQ(program_for(name), program) << name;
  }
  EXPECT_EQ(zavorin::midi::kStemCount, 34u);
  using zavorin::midi::volume_of;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const auto& [v, cc] : std::vector<std::pair<float, int>>{
           {0.0f, 0}, {0.5f, 63}, {0.75f, 95}, {1.0f, 127}, {1.5f, 127}, {-1.0f, 0}, {nan, 0}, {inf, 127}}) {
    EXPECT_EQ(volume_of(v), cc) << v;
  }
  using zavorin::midi::bend_of;
  for (const auto& [p, bend] : std::vector<std::pair<float, int>>{
           {1.0f, 8192}, {0.0f, 0}, {2.0f, 16383}, {0.5f, 4096}, {1.25f, 10240},
           {1.0000601f, 8192}, {-3.0f, 0}, {9.0f, 16383}, {nan, 0}}) {
    EXPECT_EQ(bend_of(p), bend) << p;
  }
  for (const auto& [n, key] : std::vector<std::pair<int, int>>{
           {0, -1}, {1, 12}, {11, 12}, {12, 12}, {60, 60}, {107, 107}, {108, 107},
           {32767, 107}, {-1, 12}, {-32757, 107}, {-32756, 12}}) {
    EXPECT_EQ(zavorin::rol::played_note(static_cast<std::int16_t>(n)), key) << n;
  }
}

// The output-file rule of --extract, and the words.
TEST(MidiOutput, NeverOverAFile) {
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry("perc", songs::rol(percussive()))}));
  dir.write("perc.mid", "theirs");
  const Result r = run(dir.path(), {"--midi", "perc", "m.rec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, framed("MID error :perc.mid file exists; give -f to replace it, or another OUT...\n"));
  EXPECT_EQ(dir.read("perc.mid"), "theirs");
  const Result typo = run(dir.path(), {"-midi", "1", "m.rec"});
  EXPECT_EQ(typo.status, 2);
  EXPECT_EQ(typo.err.substr(0, 52), "zavorin: -midi is not an option; did you mean --midi");
}

#define NEEDS_PLAYBACK() \
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library"

// The loudest frequency of the left channel of a WAV file: a Hann window,
// an FFT of 2^18 samples, and a parabola through the peak's bins.
double loudest_frequency(const Bytes& wav) {
  constexpr std::size_t kSize = std::size_t{1} << 18;
  std::vector<std::complex<double>> x(kSize);
  const std::size_t frames = (wav.size() - zavorin::kWavHeaderSize) / 4;
  const std::size_t n = std::min(frames, kSize);
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t at = zavorin::kWavHeaderSize + 4 * i;
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(wav[at]) | static_cast<unsigned char>(wav[at + 1]) << 8));
    const double window = 0.5 - 0.5 * std::cos(2 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n));
    x[i] = sample * window;
  }
  for (std::size_t i = 1, j = 0; i < kSize; ++i) {
    std::size_t bit = kSize >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= kSize; len <<= 1) {
    const std::complex<double> step = std::polar(1.0, -2 * std::numbers::pi / static_cast<double>(len));
    for (std::size_t i = 0; i < kSize; i += len) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < len / 2; ++k, w *= step) {
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * w;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  std::size_t peak = 1;
  for (std::size_t i = 1; i < kSize / 2; ++i) {
    if (std::abs(x[i]) > std::abs(x[peak])) peak = i;
  }
  const double a = std::log(std::abs(x[peak - 1])), b = std::log(std::abs(x[peak])),
               c = std::log(std::abs(x[peak + 1]));
  const double offset = 0.5 * (a - c) / (a - 2 * b + c);
  return (static_cast<double>(peak) + offset) * zavorin::kSampleRate / static_cast<double>(kSize);
}

// Single notes on a pure tone (a silent modulator, a sine carrier): the
// render's loudest frequency is that of the MIDI file's key, within 1%.
TEST(MidiNotes, TheKeysAreTheFrequenciesTheRenderPlays) {
  NEEDS_PLAYBACK();
  const Bytes bank = songs::bnk(
      {.names = {"sine"},
       .records = {songs::instrument({.output_level = 63}, {.sustain_level = 0, .decay = 0})}});
  for (const int note : {5, 24, 48, 60, 69, 84, 100, 120}) {
    songs::Song song;
    song.mode = 1;
    song.voices[0].notes = {{static_cast<std::int16_t>(note), 48}};  // 6 s at 8 ticks a second
    song.voices[0].timbres = {{0, "sine"}};
    const Bytes rol = songs::rol(song);
    TempDir dir;
    dir.write("m.rec", record(bank, {entry("tone", rol)}));
    ASSERT_EQ(run(dir.path(), {"--midi", "1", "m.rec"}).status, 0);
    const MidiFile file = read_midi(dir.read("tone.mid"));
    ASSERT_EQ(file.tracks.size(), 2u);
    int key = -1;
    for (const std::string& event : file.tracks[1]) {
      if (event.rfind("0 on 0 ", 0) == 0) key = std::stoi(event.substr(7));
    }
    const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
    const zavorin::MemorySource song_bytes(rol), bank_bytes(bank);
    const zavorin::SongLength length = zavorin::measure_song(song_bytes, bank_bytes);
    Bytes wav;
    ASSERT_EQ(zavorin::render_song(song_bytes, bank_bytes, length,
                                   [&](const unsigned char* data, std::size_t size) {
                                     wav.append(reinterpret_cast<const char*>(data), size);
                                     return true;
                                   }),
              zavorin::Playback::done);
    const double heard = loudest_frequency(wav);
    EXPECT_NEAR(heard / expected, 1.0, 0.01) << "note " << note << ", key " << key << ": "
                                             << heard << " Hz heard, " << expected << " Hz";
  }
}

// A MIDI synthesizer plays the file without an error.
TEST(MidiSynthesizer, TimidityPlaysTheFile) {
  POSIX_ONLY("the synthesizer is run through the shell");
  if (std::system("command -v timidity >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "TiMidity++ is not installed (Debian: timidity freepats)";
  }
  TempDir dir;
  dir.write("m.rec", record(Bytes(), {entry("perc", songs::rol(percussive())),
                                      entry("melo", songs::rol(melodic()))}));
  for (const char* name : {"perc", "melo"}) {
    ASSERT_EQ(run(dir.path(), {"--midi", name, "m.rec"}).status, 0);
    const std::string log = (dir / "timidity.log").string();
    // Debian's own configuration names a sound font that freepats lacks.
    const std::string config =
        std::system("test -f /etc/timidity/freepats.cfg") == 0 ? "-c /etc/timidity/freepats.cfg " : "";
    const std::string command = "timidity " + config + "-Ow -o " + (dir / "out.wav").string() + " " +
                                (dir / (std::string(name) + ".mid")).string() + " >" + log + " 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << dir.read("timidity.log");
    const Bytes said = dir.read("timidity.log");
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
    EXPECT_GT(dir.read("out.wav").size(), 44u);
  }
}

}  // namespace
