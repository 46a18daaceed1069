// The render of a melody: songs and banks built here, note by note and
// instrument by instrument, played through the playback library into WAV
// bytes. Skipped, by name, in a build without the library.
#include "audio/render.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>
#include <tuple>

#include "audio/audio_format.h"
#include "audio/relay.h"
#include "audio/wav.h"
#include "fixture.h"
#include "rol/player.h"
#include "rol/song.h"
#include "songs.h"

using namespace zavorin;
using fixture::Bytes;
using fixture::ByTitle;
using fixture::TempDir;

namespace {

#define NEEDS_PLAYBACK() \
  if (playback_library().empty()) GTEST_SKIP() << "this build has no playback library"

// Little-endian fields, as the song and bank formats keep them.
void add16(Bytes& b, int v) {
  b += static_cast<char>(v & 0xFF);
  b += static_cast<char>((v >> 8) & 0xFF);
}
void add32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b += static_cast<char>((v >> (8 * i)) & 0xFF);
}
void add_float(Bytes& b, float f) {
  std::uint32_t v = 0;
  std::memcpy(&v, &f, sizeof v);
  add32(b, v);
}
// `text` in a field of `size` bytes, zero behind it.
void add_text(Bytes& b, const std::string& text, std::size_t size) {
  b += text.substr(0, size);
  b.append(size - std::min(size, text.size()), '\0');
}

// A ROL song, as the player reads it.
struct Note {
  int number;  // 0 is a rest; the player plays number - 12
  int duration;
};
struct Timed {
  int time;
  float value;
};
struct Voice {
  std::vector<Note> notes;
  std::vector<std::pair<int, std::string>> instruments;  // tick, name
  std::vector<Timed> volumes;
  std::vector<Timed> pitches;
};
struct Song {
  std::uint16_t major = 0, minor = 4;  // the version words
  int ticks_per_beat = 4;
  int mode = 1;  // 1: nine melodic voices; 0: six and five percussive ones
  float tempo = 120.0f;
  std::vector<Timed> tempo_events;
  std::vector<Voice> voices;  // the rest of the voices are empty
};

// The song's bytes:
//    0  2  major 0      44  2  ticks per beat    53   1  mode
//    2  2  minor 4      46  2  beats per measure 182 15  tempo track name
//    4 40  comment      48  4  edit scales       197  4  basic tempo (float)
// then the tempo events, and for each voice its notes, instruments,
// volumes and pitches, each list behind a 15-byte track name.
Bytes rol(const Song& s) {
  Bytes b;
  add16(b, s.major);
  add16(b, s.minor);
  add_text(b, "\\roll\\default", 40);
  add16(b, s.ticks_per_beat);
  add16(b, 4);
  add16(b, 48);
  add16(b, 56);
  b += '\0';
  b += static_cast<char>(s.mode);
  b.append(90 + 38, '\0');
  add_text(b, "Tempo", 15);
  add_float(b, s.tempo);
  add16(b, static_cast<int>(s.tempo_events.size()));
  for (const Timed& t : s.tempo_events) {
    add16(b, t.time);
    add_float(b, t.value);
  }
  const std::size_t voices = s.mode ? 9 : 11;
  for (std::size_t i = 0; i < voices; ++i) {
    const Voice v = i < s.voices.size() ? s.voices[i] : Voice{};
    const std::string n = std::to_string(i);
    add_text(b, "Voix " + n, 15);
    int length = 0;
    for (const Note& note : v.notes) length += note.duration;
    add16(b, length);
    for (const Note& note : v.notes) {
      add16(b, note.number);
      add16(b, note.duration);
    }
    add_text(b, "Timbre " + n, 15);
    add16(b, static_cast<int>(v.instruments.size()));
    for (const auto& [time, name] : v.instruments) {
      add16(b, time);
      add_text(b, name, 9);
      b.append(3, '\0');
    }
    for (const auto& [title, events] : {std::pair{"Volume ", &v.volumes}, {"Pitch ", &v.pitches}}) {
      add_text(b, title + n, 15);
      add16(b, static_cast<int>(events->size()));
      for (const Timed& t : *events) {
        add16(b, t.time);
        add_float(b, t.value);
      }
    }
  }
  return b;
}

struct Timbre {
  std::string name;
  songs::Operator modulator, carrier;
};

// A bank of `timbres`, their names listed in the order given:
//    0  1  major 1   8  2  names used   12  4  offset of the names (28)
//    1  1  minor 0  10  2  names in all 16  4  offset of the records
//    2  6  "ADLIB-"                     20  8  unused
// each name: 2 record index, 1 used, 9 name; each record 30 bytes: mode,
// voice, 13 modulator bytes, 13 carrier bytes, two waveforms. Records past
// `records` are left out of the file.
Bytes bnk(const std::vector<Timbre>& timbres, std::size_t records = SIZE_MAX) {
  Bytes b;
  b += '\1';
  b += '\0';
  b += "ADLIB-";
  add16(b, static_cast<int>(timbres.size()));
  add16(b, static_cast<int>(timbres.size()));
  add32(b, 28);
  add32(b, static_cast<std::uint32_t>(28 + 12 * timbres.size()));
  b.append(8, '\0');
  for (std::size_t i = 0; i < timbres.size(); ++i) {
    add16(b, static_cast<int>(i));
    b += '\1';
    add_text(b, timbres[i].name, 9);
  }
  for (std::size_t i = 0; i < timbres.size() && i < records; ++i) {
    b += songs::instrument(timbres[i].modulator, timbres[i].carrier);
  }
  return b;
}

const Timbre kPiano{"piano1", {.feedback = 3, .output_level = 28}, {.sustaining = 0, .decay = 4}};
const Timbre kOrgan{"organ2", {.multiple = 2, .output_level = 12, .fm = 0}, {.release = 3}};

// A short tune: two voices, a few notes each, on the two instruments.
// 16 ticks at 8 ticks a second.
Song tune() {
  Song s;
  s.voices.push_back({.notes = {{60, 4}, {64, 4}, {67, 4}, {72, 4}},
                      .instruments = {{0, "piano1"}},
                      .volumes = {{0, 0.8f}, {8, 0.5f}},
                      .pitches = {{0, 1.0f}, {12, 1.2f}}});
  s.voices.push_back({.notes = {{0, 2}, {48, 6}, {55, 8}}, .instruments = {{0, "ORGAN2"}}});
  return s;
}
const std::vector<Timbre> kTuneBank{kOrgan, kPiano};

struct Wav {
  Playback outcome = Playback::not_built;
  Bytes bytes;
};

Wav render(const ByteSource& song, const ByteSource& bank, const Progress& progress = {}) {
  Wav wav;
  const SongLength length = measure_song(song, bank);
  wav.outcome = render_song(
      song, bank, length,
      [&](const unsigned char* data, std::size_t size) {
        wav.bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
      },
      progress);
  return wav;
}

Wav render(const Bytes& song, const Bytes& bank) {
  return render(MemorySource(song), MemorySource(bank));
}

std::int64_t frames_of(const Bytes& wav) {
  return static_cast<std::int64_t>(wav.size() - kWavHeaderSize) / kFrameSize;
}

// The largest sample of the WAV data, as a level in dBFS (-inf for silence).
double peak_dbfs(const Bytes& wav) {
  int peak = 0;
  for (std::size_t i = kWavHeaderSize; i + 1 < wav.size(); i += 2) {
    const auto sample = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(wav[i]) | static_cast<unsigned char>(wav[i + 1]) << 8));
    peak = std::max(peak, std::abs(static_cast<int>(sample)));
  }
  return 20.0 * std::log10(peak / 32768.0);
}

TEST(Render, WritesTheSameWavEveryTime) {
  NEEDS_PLAYBACK();
  const Bytes song = rol(tune());
  const Bytes bank = bnk(kTuneBank);
  std::vector<std::pair<double, double>> told;
  const Wav first = render(MemorySource(song), MemorySource(bank),
                           [&](double done, double length) { told.emplace_back(done, length); });
  ASSERT_EQ(first.outcome, Playback::done);
  EXPECT_TRUE(first.bytes == render(song, bank).bytes);

  // 17 ticks (the last note ends at tick 16) of 49716 / 8 = 6214.5 frames.
  const std::int64_t frames = 105646;
  const auto header = wav_header(frames);
  EXPECT_EQ(first.bytes.substr(0, kWavHeaderSize),
            Bytes(reinterpret_cast<const char*>(header.data()), header.size()));
  EXPECT_EQ(frames_of(first.bytes), frames);
  EXPECT_GT(peak_dbfs(first.bytes), -20.0);
  const double seconds = static_cast<double>(frames) / kSampleRate;
  // Told at each whole second, after the tick that reaches it (8 ticks make
  // 49716 frames), and at the end.
  EXPECT_EQ(told, (std::vector<std::pair<double, double>>{
                      {1.0, seconds}, {2.0, seconds}, {seconds, seconds}}));
}

TEST(Render, WavHeaderFollowsTheFormat) {
  const auto h = wav_header(1000);
  const Bytes expected = Bytes("RIFF") + fixture::le32(36 + 4000) + "WAVEfmt " +
                         fixture::le32(16) + fixture::le16(1) + fixture::le16(2) +
                         fixture::le32(49716) + fixture::le32(49716 * 4) + fixture::le16(4) +
                         fixture::le16(16) + "data" + fixture::le32(4000);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(h.data()), h.size()), expected);
  // The largest data size whose RIFF size still fits 32 bits.
  const auto most = wav_header(kMaxWavFrames);
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(&most[4]), 4), fixture::le32(-1 - 3));
  EXPECT_EQ(kMaxWavFrames, 1073741814);
}

TEST(Render, TempoEventsChangeTheTickLength) {
  NEEDS_PLAYBACK();
  Song s = tune();
  s.tempo_events = {{8, 2.0f}};
  const SongLength length = measure_song(MemorySource(rol(s)), MemorySource(bnk(kTuneBank)));
  ASSERT_EQ(length.outcome, Playback::done);
  // Eight ticks of 6214.5 frames, then nine of 3107.25, the fraction carried.
  EXPECT_EQ(length.frames, 8 * 6214 + 4 + 9 * 3107 + 2);
  EXPECT_EQ(length.ticks, 17);
}

// A song served as a rebuilt header in memory and the rest of a record
// file, and a bank as a region of one, give the very bytes of the song and
// the bank in memory; so does a song and a bank too large to be read
// whole, read through a window that moves, with events and instruments
// that the tune never reaches.
TEST(Render, SourcesInFilesGiveTheSameBytes) {
  NEEDS_PLAYBACK();
  const Bytes song = rol(tune());
  const Bytes bank = bnk(kTuneBank);
  const Wav expected = render(song, bank);
  ASSERT_EQ(expected.outcome, Playback::done);

  Song large = tune();
  for (std::size_t v = 0; v < 9; ++v) {
    if (large.voices.size() <= v) large.voices.emplace_back();
    for (int t = 0; t < 30000; ++t) large.voices[v].volumes.push_back({1000 + t, 0.25f});
  }
  std::vector<Timbre> many{kOrgan, kPiano};
  for (int i = 0; i < 30000; ++i) many.push_back({"zz" + std::to_string(i), {}, {}});
  const Bytes large_song = rol(large);
  const Bytes large_bank = bnk(many);
  ASSERT_GT(large_song.size(), 1u << 20);
  ASSERT_GT(large_bank.size(), 1u << 20);

  TempDir dir;
  for (const auto& [title, rol_bytes, bnk_bytes] :
       {std::tuple{"small", &song, &bank}, {"large", &large_song, &large_bank}}) {
    SCOPED_TRACE(title);
    const Bytes before(1000, 'x');
    dir.write("record", before + rol_bytes->substr(197) + *bnk_bytes + "tail");
    const File file = open_regular((dir / "record").string().c_str(), Access::read);
    ASSERT_TRUE(file);
    const MemorySource header(std::string_view(*rol_bytes).substr(0, 197));
    const FileRegion tracks(file, 1000, static_cast<std::int64_t>(rol_bytes->size() - 197));
    const JoinedSource joined(header, tracks);
    const FileRegion bank_region(file, 1000 + tracks.size(),
                                 static_cast<std::int64_t>(bnk_bytes->size()));
    const Wav got = render(joined, bank_region);
    EXPECT_EQ(got.outcome, Playback::done);
    EXPECT_TRUE(got.bytes == expected.bytes);
  }
}

struct LookupCase {
  const char* title;
  std::vector<Timbre> bank;
  std::size_t records = SIZE_MAX;
  std::vector<Lookup> lookups;  // piano1, ORGAN2
  bool silent = false;          // the whole render lies under -60 dBFS

  friend void PrintTo(const LookupCase& c, std::ostream* os) { *os << c.title; }
};

class Instruments : public ::testing::TestWithParam<LookupCase> {};

TEST_P(Instruments, AreFoundAsThePlayerFindsThem) {
  NEEDS_PLAYBACK();
  const LookupCase& c = GetParam();
  const Bytes song = rol(tune());
  const Bytes bank = bnk(c.bank, c.records);
  const SongLength length = measure_song(MemorySource(song), MemorySource(bank));
  ASSERT_EQ(length.outcome, Playback::done);
  std::vector<Instrument> expected;
  for (std::size_t i = 0; i < c.lookups.size(); ++i) {
    expected.push_back({i == 0 ? "piano1" : "ORGAN2", c.lookups[i]});
  }
  ASSERT_EQ(length.instruments.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(length.instruments[i].name, expected[i].name);
    EXPECT_EQ(length.instruments[i].lookup, expected[i].lookup) << expected[i].name;
  }
  const Wav wav = render(song, bank);
  ASSERT_EQ(wav.outcome, Playback::done);
  EXPECT_EQ(frames_of(wav.bytes), length.frames);
  if (c.silent) {
    EXPECT_LT(peak_dbfs(wav.bytes), -60.0);
  } else {
    EXPECT_GT(peak_dbfs(wav.bytes), -40.0);
  }
}

const Timbre kOther{"bass", {}, {}};
const Timbre kLater{"xylo", {}, {}};

INSTANTIATE_TEST_SUITE_P(
    Banks, Instruments,
    ::testing::Values(
        LookupCase{"both_found_whatever_the_case", kTuneBank, SIZE_MAX,
                   {Lookup::found, Lookup::found}},
        LookupCase{"one_missing", {kOther, kPiano}, SIZE_MAX, {Lookup::found, Lookup::missing}},
        LookupCase{"none_plays_near_silence", {kOther, kLater}, SIZE_MAX,
                   {Lookup::missing, Lookup::missing}, true},
        LookupCase{"empty_bank", {}, SIZE_MAX, {Lookup::missing, Lookup::missing}, true},
        // The search for piano1 looks at xylo, then organ2, and gives up.
        LookupCase{"names_out_of_order", {kOrgan, kLater, kPiano}, SIZE_MAX,
                   {Lookup::out_of_order, Lookup::found}},
        // The search for piano1 meets it in the middle, but the range it
        // gives starts at xylo, whose sound the player would play.
        LookupCase{"search_lands_on_another", {kLater, kPiano, kOrgan}, SIZE_MAX,
                   {Lookup::out_of_order, Lookup::out_of_order}},
        LookupCase{"record_past_the_end", kTuneBank, 1, {Lookup::missing, Lookup::found}}),
    ByTitle());

struct RefusalCase {
  const char* title;
  Song song;
  Playback outcome;
  std::size_t cut = 0;  // bytes cut from the song's end

  friend void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.title; }
};

Song with(void (*change)(Song&)) {
  Song s = tune();
  change(s);
  return s;
}

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, GiveTheirReasonAndWriteNothing) {
  NEEDS_PLAYBACK();
  const RefusalCase& c = GetParam();
  Bytes song = rol(c.song);
  song.resize(song.size() - c.cut);
  const MemorySource song_source(song);
  const Bytes bank = bnk(kTuneBank);
  const MemorySource bank_source(bank);
  const SongLength length = measure_song(song_source, bank_source);
  EXPECT_EQ(length.outcome, c.outcome);
  bool wrote = false;
  EXPECT_EQ(render_song(song_source, bank_source, length,
                        [&](const unsigned char*, std::size_t) { return wrote = true; }),
            c.outcome);
  EXPECT_FALSE(wrote);
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Songs, Refusals,
    ::testing::Values(
        RefusalCase{"zero_tempo", with([](Song& s) { s.tempo = 0.0f; }), Playback::bad_tempo},
        RefusalCase{"negative_tempo", with([](Song& s) { s.tempo = -120.0f; }),
                    Playback::bad_tempo},
        RefusalCase{"nan_tempo", with([](Song& s) { s.tempo = kNaN; }), Playback::bad_tempo},
        RefusalCase{"infinite_tempo", with([](Song& s) { s.tempo = kInf; }),
                    Playback::bad_tempo},
        RefusalCase{"tempo_too_large_for_a_float",
                    with([](Song& s) { s.tempo = std::numeric_limits<float>::max(); }),
                    Playback::bad_tempo},
        RefusalCase{"zero_tempo_event", with([](Song& s) { s.tempo_events = {{4, 0.0f}}; }),
                    Playback::bad_tempo},
        RefusalCase{"nan_tempo_event", with([](Song& s) { s.tempo_events = {{9, kNaN}}; }),
                    Playback::bad_tempo},
        RefusalCase{"longer_than_a_wav_holds", with([](Song& s) { s.tempo = 0.001f; }),
                    Playback::too_long},
        RefusalCase{"tick_longer_than_a_float", with([](Song& s) { s.tempo = 1e-38f; }),
                    Playback::too_long},
        // The last note ends where the player's tick counter stops rising.
        RefusalCase{"never_ends", with([](Song& s) {
                      s.tempo = 10000.0f;
                      s.voices[0].notes = {{60, 32767}};
                    }),
                    Playback::too_long},
        RefusalCase{"other_version", with([](Song& s) { s.minor = 5; }), Playback::not_a_song},
        RefusalCase{"tracks_cut_short", tune(), Playback::tracks_cut, 3}),
    ByTitle());

// The tool's model of the player against the player's own silent pass:
// every song the model refuses, the player cannot play either, for the
// same kind of reason; every song it passes, the player plays for the
// ticks and frames the model foretold.
struct ModelCase {
  const char* title;
  songs::Song song;
  rol::Refusal refusal = rol::Refusal::none;
  friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.title; }
};

class ModelAgainstPlayer : public ::testing::TestWithParam<ModelCase> {};

TEST_P(ModelAgainstPlayer, AgreeOnEverySong) {
  NEEDS_PLAYBACK();
  const ModelCase& c = GetParam();
  const Bytes head = songs::head(c.song);
  const Bytes tracks = songs::tracks(c.song);
  unsigned char h[rol::kHeadSize];
  std::memcpy(h, head.data(), sizeof h);
  rol::MemorySource source(reinterpret_cast<const unsigned char*>(tracks.data()), tracks.size());
  const rol::Song parsed = rol::parse(h, source);
  ASSERT_TRUE(parsed.parsed) << rol::describe(parsed.failure);
  const rol::Performance play = rol::perform(parsed, kMaxWavFrames);
  EXPECT_EQ(play.refusal, c.refusal);

  const Bytes song = songs::rol(c.song);
  const Bytes bank = songs::bnk({.names = {"piano1"}});
  const SongLength length = measure_song(MemorySource(song), MemorySource(bank));
  switch (play.refusal) {
    case rol::Refusal::none:
      EXPECT_EQ(length.outcome, Playback::done);
      EXPECT_EQ(length.ticks, play.ticks);
      EXPECT_EQ(length.frames, play.frames);
      break;
    case rol::Refusal::no_rate:
    case rol::Refusal::rate_overflow:
    case rol::Refusal::rate_underflow:
      EXPECT_EQ(length.outcome, Playback::bad_tempo);
      break;
    case rol::Refusal::endless_tick:
    case rol::Refusal::too_long:
    case rol::Refusal::never_ends:
      EXPECT_EQ(length.outcome, Playback::too_long);
      break;
  }
}

// One voice of `ticks` ticks on piano1, at 4 ticks a beat and 60 beats a
// minute unless `change` says otherwise.
songs::Song voice_of(std::int16_t ticks, std::function<void(songs::Song&)> change = {}) {
  songs::Song song;
  song.tempo = 60.0f;
  song.voices[0].notes = {{60, ticks}};
  song.voices[0].timbres = {{0, "piano1"}};
  if (change) change(song);
  return song;
}

using R = rol::Refusal;

INSTANTIATE_TEST_SUITE_P(
    Songs, ModelAgainstPlayer,
    ::testing::Values(
        ModelCase{"every_event", songs::every_event()},
        ModelCase{"every_event_melodic", [] {
                    songs::Song s = songs::every_event();
                    s.mode = 1;
                    return s;
                  }()},
        ModelCase{"empty_song", voice_of(0)},
        ModelCase{"ticks_a_beat_above_the_cap",
                  voice_of(720, [](songs::Song& s) { s.ticks_per_beat = 120; })},
        ModelCase{"event_at_the_last_tick",
                  voice_of(8, [](songs::Song& s) { s.tempo_events = {{8, 3.0f}}; })},
        ModelCase{"events_out_of_turn", voice_of(12, [](songs::Song& s) {
                    s.tempo_events = {{4, 2.0f}, {4, 0.0f}, {-1, 0.0f}, {8, 0.0f}};
                  })},
        ModelCase{"negative_tempo_with_a_negative_multiplier", voice_of(8, [](songs::Song& s) {
                    s.tempo = -60.0f;
                    s.tempo_events = {{0, -1.0f}};
                  })},
        ModelCase{"fractions_carried", voice_of(500, [](songs::Song& s) { s.tempo = 97.3f; })},
        ModelCase{"longest_that_ends", voice_of(32766, [](songs::Song& s) { s.tempo = 9000.0f; })},
        ModelCase{"basic_tempo_half", voice_of(720, [](songs::Song& s) { s.tempo = 0.5f; }),
                  R::too_long},
        ModelCase{"basic_tempo_thousandth", voice_of(8, [](songs::Song& s) { s.tempo = 0.001f; }),
                  R::too_long},
        ModelCase{"basic_tempo_3e38", voice_of(8, [](songs::Song& s) { s.tempo = 3e38f; }),
                  R::rate_overflow},
        ModelCase{"basic_tempo_1_4e_45", voice_of(8, [](songs::Song& s) { s.tempo = 1.4e-45f; }),
                  R::rate_underflow},
        ModelCase{"multiplier_that_overflows",
                  voice_of(8, [](songs::Song& s) { s.tempo_events = {{3, 1e37f}}; }),
                  R::rate_overflow},
        ModelCase{"zero_tempo", voice_of(8, [](songs::Song& s) { s.tempo = 0.0f; }), R::no_rate},
        ModelCase{"nan_tempo", voice_of(8, [](songs::Song& s) { s.tempo = kNaN; }), R::no_rate},
        ModelCase{"infinite_tempo", voice_of(8, [](songs::Song& s) { s.tempo = kInf; }),
                  R::no_rate},
        ModelCase{"zero_ticks_a_beat", voice_of(8, [](songs::Song& s) { s.ticks_per_beat = 0; }),
                  R::no_rate},
        ModelCase{"zero_multiplier_at_the_last_tick",
                  voice_of(8, [](songs::Song& s) { s.tempo_events = {{8, 0.0f}}; }), R::no_rate},
        ModelCase{"tick_too_long_for_a_float", voice_of(8, [](songs::Song& s) {
                    s.ticks_per_beat = 60;
                    s.tempo = 1e-40f;
                  }),
                  R::endless_tick},
        ModelCase{"last_note_where_the_counter_wraps",
                  voice_of(32767, [](songs::Song& s) { s.tempo = 10000.0f; }), R::never_ends}),
    ByTitle());

TEST(Render, FailedReadsAndWritesAreTold) {
  NEEDS_PLAYBACK();
  const Bytes song = rol(tune());
  const Bytes bank = bnk(kTuneBank);
  TempDir dir;
  dir.write("song", song);
  dir.write("bank", bank);
  const File song_file = open_regular((dir / "song").string().c_str(), Access::read);
  const File bank_file = open_regular((dir / "bank").string().c_str(), Access::read);
  const auto size = [](const Bytes& b) { return static_cast<std::int64_t>(b.size()); };
  // Regions longer than their files: the reads at their ends fail.
  const FileRegion song_region(song_file, 0, size(song) + 10);
  const FileRegion bank_region(bank_file, 0, size(bank) + 10);
  const MemorySource song_bytes(song);
  const MemorySource bank_bytes(bank);
  EXPECT_EQ(measure_song(song_region, bank_bytes).outcome, Playback::song_read_failed);
  EXPECT_EQ(measure_song(song_bytes, bank_region).outcome, Playback::bank_read_failed);

  const SongLength length = measure_song(song_bytes, bank_bytes);
  for (int fail_at : {0, 1, 5}) {
    int blocks = 0;
    EXPECT_EQ(render_song(song_bytes, bank_bytes, length,
                          [&](const unsigned char*, std::size_t) { return blocks++ < fail_at; }),
              Playback::write_failed);
    EXPECT_EQ(blocks, fail_at + 1);
  }
  // A length measured on another song is not trusted.
  SongLength other = length;
  other.frames -= 1;
  EXPECT_EQ(render_song(song_bytes, bank_bytes, other,
                        [](const unsigned char*, std::size_t) { return true; }),
            Playback::song_changed);
}

TEST(NoPlayback, EveryCallSaysSo) {
  if (!playback_library().empty()) GTEST_SKIP() << "this build has a playback library";
  const MemorySource nothing("");
  const SongLength length = measure_song(nothing, nothing);
  EXPECT_EQ(length.outcome, Playback::not_built);
  EXPECT_EQ(render_song(nothing, nothing, length,
                        [](const unsigned char*, std::size_t) { return true; }),
            Playback::not_built);
}

TEST(Sources, ReadOnlyWhatTheyHold) {
  const Bytes bytes = "0123456789";
  const MemorySource head(std::string_view(bytes).substr(0, 3));
  const MemorySource rest(std::string_view(bytes).substr(3));
  const JoinedSource joined(head, rest);
  EXPECT_EQ(joined.size(), 10);
  for (std::int64_t at = 0; at <= 10; ++at) {
    for (std::size_t n = 0; at + static_cast<std::int64_t>(n) <= 10; ++n) {
      char got[10] = {};
      ASSERT_TRUE(joined.read(at, got, n)) << at << "+" << n;
      EXPECT_EQ(std::string(got, n), bytes.substr(static_cast<std::size_t>(at), n));
    }
  }
  char c = 0;
  EXPECT_FALSE(joined.read(10, &c, 1));
  EXPECT_FALSE(joined.read(-1, &c, 1));
  EXPECT_FALSE(joined.read(std::numeric_limits<std::int64_t>::max(), &c, 1));
  EXPECT_FALSE(head.read(1, &c, SIZE_MAX));
}

}  // namespace

// The format of an output follows the last extension of its last part, in
// any case; every other name stays WAV, as every render was before.
TEST(AudioFormats, AreToldByTheExtensionAndByName) {
  const std::vector<std::pair<std::string, AudioFormat>> names = {
      {"a.flac", AudioFormat::flac}, {"A.FLAC", AudioFormat::flac},  {"x/y.opus", AudioFormat::opus},
      {"s.ogg", AudioFormat::ogg},   {"s.Mp3", AudioFormat::mp3},    {"s.wav", AudioFormat::wav},
      {"s.rol", AudioFormat::wav},   {"s", AudioFormat::wav},        {".flac", AudioFormat::wav},
      {"d.flac/s", AudioFormat::wav}, {"s.flac.wav", AudioFormat::wav}, {"s.wav.mp3", AudioFormat::mp3},
      {"-", AudioFormat::wav}};
  for (const auto& [name, format] : names) EXPECT_EQ(format_of_name(name), format) << name;
  for (const AudioFormat format :
       {AudioFormat::wav, AudioFormat::flac, AudioFormat::opus, AudioFormat::ogg, AudioFormat::mp3}) {
    EXPECT_EQ(format_named(format_word(format)), format);
    EXPECT_EQ(format_of_name(std::string("t") + std::string(format_extension(format))), format);
  }
  EXPECT_EQ(format_named("FLAC"), std::nullopt);
  EXPECT_EQ(format_named("aiff"), std::nullopt);
}

namespace {

// The relay gives its sink every block in order and whole, as it was put,
// on a thread beside the one that puts them; a sink that refuses a block
// sees no more, and every later put() is false; one dropped unfinished
// ends without a wait for its blocks.
TEST(FrameRelay, KeepsOrderAndBlocksAndStopsAtARefusal) {
  std::vector<std::int16_t> frames(2 * 20000);
  for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = static_cast<std::int16_t>(i * 7);
  // Blocks of many sizes, one larger than a block of the ring.
  const std::vector<std::size_t> sizes = {1, 4096, 333, 9000, 2, 4096, 2472};
  struct Case {
    const char* title;
    std::size_t refuse_at;  // the block the sink refuses, from 0; past the last for none
  };
  for (const Case& c : {Case{"all taken", 100}, Case{"refused", 3}}) {
    std::vector<std::size_t> seen;
    std::vector<std::int16_t> got;
    std::thread::id sink_thread;
    bool all_put = true;
    bool finished = false;
    {
      FrameRelay relay([&](const std::int16_t* samples, std::size_t count) {
        sink_thread = std::this_thread::get_id();
        seen.push_back(count);
        got.insert(got.end(), samples, samples + 2 * count);
        return seen.size() != c.refuse_at + 1;
      });
      std::size_t at = 0;
      for (const std::size_t size : sizes) {
        all_put = relay.put(frames.data() + 2 * at, size) && all_put;
        at += size;
      }
      finished = relay.finish();
    }
    EXPECT_NE(sink_thread, std::this_thread::get_id()) << c.title;
    std::vector<std::size_t> expected;
    for (const std::size_t size : sizes) {
      for (std::size_t part = size; part > 0; part -= std::min<std::size_t>(part, 4096)) {
        expected.push_back(std::min<std::size_t>(part, 4096));
      }
    }
    if (c.refuse_at < expected.size()) {
      expected.resize(c.refuse_at + 1);
      EXPECT_FALSE(all_put) << c.title;
      EXPECT_FALSE(finished) << c.title;
    } else {
      EXPECT_TRUE(all_put && finished) << c.title;
    }
    EXPECT_EQ(seen, expected) << c.title;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), frames.begin())) << c.title;
  }
  // Dropped with blocks waiting behind a slow sink: the end comes at once.
  std::atomic<int> taken{0};
  {
    FrameRelay relay([&](const std::int16_t*, std::size_t) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ++taken;
      return true;
    });
    for (int i = 0; i < 4; ++i) relay.put(frames.data(), 100);
  }
  EXPECT_LT(taken.load(), 4);
}

}  // namespace
