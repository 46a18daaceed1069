// The ROL song layout: what one pass over the tracks finds, where it stops
// on bad bytes, and the header written back from it.
#include "rol/song.h"

#include <gtest/gtest.h>

#include "rol/player.h"

#include <cmath>
#include <functional>
#include <limits>

#include "fixture.h"
#include "songs.h"

using namespace zavorin;
using fixture::Bytes;

namespace {

// Head must hold at least kHeadSize bytes, because the memcpy takes that many without checking.
// The source gets a bare pointer into tracks, so tracks has to stay alive and unchanged until
// rol::parse returns. The default piece of SIZE_MAX puts no practical limit on one read; a small
// one forces many short reads.
rol::Song parse(const Bytes& head, const Bytes& tracks, std::size_t piece = SIZE_MAX) {
  unsigned char h[rol::kHeadSize];
  std::memcpy(h, head.data(), sizeof h);
  rol::MemorySource source(reinterpret_cast<const unsigned char*>(tracks.data()), tracks.size(),
                           piece);
  return rol::parse(h, source);
}

// The head and tracks built here are temporaries that live until the end of the full expression,
// so the bytes outlast the source that reads them in the other overload.
rol::Song parse(const songs::Song& song, std::size_t piece = SIZE_MAX) {
  return parse(songs::head(song), songs::tracks(song), piece);
}

// Copies each name into a string of its own, so the list stays valid after the song is gone and
// can be compared with a plain vector of expected names.
std::vector<std::string> names(const rol::Song& song) {
  std::vector<std::string> out;
  for (const InstrumentName& name : song.instruments) out.emplace_back(name.text());
  return out;
}

// Everything a summary holds, as text, so that two summaries compare whole.
std::string summary(const rol::Song& s) {
  // A failure shows up here as the text of rol::describe. Floats pass through std::to_string,
  // which prints six decimals, so differences smaller than that do not show.
  std::string out = std::to_string(s.parsed) + " " + rol::describe(s.failure) + " tempo " +
                    std::to_string(s.basic_tempo) + "/" + std::to_string(s.tempo_events) +
                    " length " + std::to_string(s.length) + " size " +
                    std::to_string(s.tracks_size) + " more " + std::to_string(s.more_instruments);
  for (const rol::Voice& v : s.voices) {
    // The order in the brackets is length, notes, timbre, volume and pitch events.
    // ThePiecesTheSourceGivesChangeNothing searches for this exact text, so a new field or another
    // order must be carried over there.
    out += " [" + std::to_string(v.length) + " " + std::to_string(v.notes) + " " +
           std::to_string(v.timbre_events) + " " + std::to_string(v.volume_events) + " " +
           std::to_string(v.pitch_events) + "]";
  }
  for (const rol::TempoEvent& e : s.tempo) {
    out += " (" + std::to_string(e.tick) + " " + std::to_string(e.multiplier) + ")";
  }
  for (const std::string& name : names(s)) out += " " + name;
  return out;
}

TEST(RolParse, SumsUpASongWithEveryKindOfEvent) {
  const songs::Song song = songs::every_event();
  const rol::Song s = parse(song);
  ASSERT_TRUE(s.parsed) << rol::describe(s.failure);
  EXPECT_EQ(s.head.ticks_per_beat, 8);
  EXPECT_EQ(s.head.played_voices(), 11);
  EXPECT_EQ(s.basic_tempo, 90.0f);
  EXPECT_EQ(s.tempo_events, 3);
  const rol::Voice lead = s.voices[0];
  EXPECT_EQ(lead.length, 48);
  EXPECT_EQ(lead.notes, 5);
  EXPECT_EQ(lead.timbre_events, 3);
  EXPECT_EQ(lead.volume_events, 2);
  EXPECT_EQ(lead.pitch_events, 3);
  EXPECT_EQ(s.voices[1].length, 0);
  EXPECT_EQ(s.voices[1].notes, 0);
  // Voice 10 is the last voice and pitch its last track, so this count is reached only when the
  // pass has gone through everything before it.
  EXPECT_EQ(s.voices[10].pitch_events, 1);
  EXPECT_EQ(names(s), songs::every_event_instruments());
  EXPECT_EQ(s.length, 48);
  EXPECT_EQ(s.tracks_size, static_cast<std::int64_t>(songs::tracks(song).size()));
}

// However the source cuts its reads, the summary is the same.
TEST(RolParse, ThePiecesTheSourceGivesChangeNothing) {
  songs::Song song = songs::every_event();
  // A long run of silent notes crosses many reads and blocks of the scan.
  song.voices[5].notes.assign(70000, {60, 0});
  // The silent notes add nothing to the length, so only this note brings voice 5 to its 3 ticks.
  // At 4 bytes a note the run is 70001 x 4 = 280004 bytes, and the count of 70001 does not fit 16
  // bits.
  song.voices[5].notes.push_back({60, 3});
  const std::string whole = summary(parse(song));
  // Checked before the comparisons, because two parses that failed alike would also give equal
  // summaries. This shows that the long run was really read to its end.
  EXPECT_NE(whole.find(" [3 70001 0 0 0]"), std::string::npos) << whole;
  // Pieces of 1, 3 and 7 bytes cut through fields of two and four bytes, 4 matches the size of a
  // note, and 4093 makes larger reads end at odd places.
  for (const std::size_t piece : {1u, 3u, 4u, 7u, 4093u, 65536u}) {
    EXPECT_EQ(summary(parse(song, piece)), whole) << piece;
  }
}

// The model of the player: the song's length L, how long its first L ticks
// and the L + 1 the render plays last, and why the player cannot play it.
struct SongCase {
  const char* title;
  songs::Song song;
  std::int32_t length;
  double seconds;  // of L ticks
  double played;   // of L + 1 ticks
  rol::Refusal refusal = rol::Refusal::none;
  std::int32_t at = 0;  // the tick of the refusal
  std::vector<std::string> instruments = {};
  // GoogleTest finds this friend by argument-dependent lookup and prints the title, where it would
  // otherwise dump the bytes of the whole case.
  friend void PrintTo(const SongCase& c, std::ostream* os) { *os << c.title; }
};

class RolSongs : public ::testing::TestWithParam<SongCase> {};

TEST_P(RolSongs, LengthSecondsAndInstruments) {
  const SongCase& c = GetParam();
  const rol::Song s = parse(c.song);
  ASSERT_TRUE(s.parsed) << rol::describe(s.failure);
  // The second argument is the most frames a performance may take. At 49716 frames a second the
  // case too_long fits its first tick of 15000 seconds, about 7.5e8 frames, but two ticks need
  // about 1.5e9, more than 2^30 = 1.07e9, so it is refused at tick 1.
  const rol::Performance play = rol::perform(s, std::int64_t{1} << 30);
  EXPECT_EQ(s.length, c.length);
  EXPECT_EQ(play.length, c.length);
  // Length and ticks are expected for refused songs too; only the times and the frames fall to
  // zero then.
  EXPECT_EQ(play.ticks, c.length + 1);
  EXPECT_EQ(play.refusal, c.refusal);
  EXPECT_EQ(play.tick, c.at);
  EXPECT_NEAR(play.seconds, c.seconds, 1e-9);
  EXPECT_NEAR(play.played_seconds, c.played, 1e-9);
  // Up to the limit the song's rate and the player's are the same, so the two times must be
  // exactly equal. The case with 120 ticks a beat is left out, since it is played as 60.
  if (c.song.ticks_per_beat <= rol::kMostTicksPerBeat) {
    EXPECT_EQ(play.own_seconds, play.seconds);
  }
  if (play.refusal == rol::Refusal::none) {
    // The frames of 49716 a second, carried from tick to tick.
    EXPECT_NEAR(static_cast<double>(play.frames), c.played * rol::kChipRate, 1.0);
  } else {
    EXPECT_EQ(play.frames, 0);
  }
  EXPECT_EQ(names(s), c.instruments);
}

// Each call starts from a fresh every_event(), so a change made for one case cannot reach another.
songs::Song with(std::function<void(songs::Song&)> change) {
  songs::Song song = songs::every_event();
  change(song);
  return song;
}

// A song of one voice of `ticks` ticks at 4 ticks a beat and 60 beats a
// minute: 4 ticks a second.
songs::Song plain(std::int16_t ticks, std::function<void(songs::Song&)> change = {}) {
  // Ticks a beat are not set here but come from the default of songs::Song. The change runs last
  // and can therefore replace the tempo and the note; an empty std::function tests false and is
  // skipped.
  songs::Song song;
  song.tempo = 60.0f;
  song.voices[0].notes = {{60, ticks}};
  if (change) change(song);
  return song;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

// Each term is ticks over ticks a second. 8 ticks a beat at 90 beats a minute give 8 x 90 / 60 =
// 12; from tick 16 the rate is 24, and for the last 8 ticks the multiplier 0.5 makes it 6. The
// tick played beyond the length therefore adds 1/6 second.
const double kEvery = 16.0 / 12 + 24.0 / 24 + 8.0 / 6;  // every_event(): 48 ticks
using R = rol::Refusal;

// The rate is ticks a beat x tempo x multiplier / 60. For plain(8) that is 4 x 60 / 60 = 4, so 8
// ticks last 2.0 seconds and 9 last 2.25. With an event that doubles the rate at tick 8, only the
// ninth tick is shorter: 2.0 + 1/8 = 2.125. Cases that name no refusal expect none at tick 0, and
// those that list no instruments expect an empty list.
INSTANTIATE_TEST_SUITE_P(
    Songs, RolSongs,
    ::testing::Values(
        SongCase{"melodic_plays_nine_voices",
                 with([](songs::Song& s) {
                   s.mode = 1;
                   // Voice 10 would make the song 100 ticks long if it counted. Nine voices play
                   // in this mode, so the length stays 48; the percussive case below has the same
                   // notes and expects 100.
                   s.voices[10].notes = {{50, 100}};
                 }),
                 48, kEvery, kEvery + 1.0 / 6, R::none, 0, {"piano1", "flute", "bass2", "snare"}},
        SongCase{"any_mode_but_zero_is_melodic", with([](songs::Song& s) { s.mode = 7; }), 48,
                 kEvery, kEvery + 1.0 / 6, R::none, 0, {"piano1", "flute", "bass2", "snare"}},
        SongCase{"percussive_counts_voice_ten",
                 with([](songs::Song& s) { s.voices[10].notes = {{50, 100}}; }), 100,
                 16.0 / 12 + 24.0 / 24 + 60.0 / 6, 16.0 / 12 + 24.0 / 24 + 61.0 / 6, R::none, 0,
                 songs::every_event_instruments()},
        SongCase{"no_tempo_events", plain(8), 8, 2.0, 2.25},
        SongCase{"empty_song_plays_one_tick", plain(0), 0, 0.0, 0.25},
        SongCase{"event_at_the_last_tick_times_it",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{8, 2.0f}}; }), 8, 2.0, 2.125},
        SongCase{"event_past_the_last_tick_never_comes",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{9, 0.0f}}; }), 8, 2.0, 2.25},
        SongCase{"event_out_of_turn_and_those_behind_it",
                 plain(12, [](songs::Song& s) { s.tempo_events = {{4, 2.0f}, {4, 4.0f}, {8, 0.5f}}; }),
                 12, 1.0 + 8 / 8.0, 2.0 + 1 / 8.0},
        SongCase{"negative_tick_never_comes",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{-1, 2.0f}, {4, 2.0f}}; }), 8, 2.0,
                 2.25},
        // The player sets its rate for tick 0 from an event at tick 0.
        SongCase{"negative_tempo_times_a_negative_multiplier_plays",
                 plain(8, [](songs::Song& s) {
                   // The two signs cancel to 60 beats a minute, 4 ticks a second. The event has to
                   // stand at tick 0, or the first tick would run at the negative tempo alone.
                   s.tempo = -60.0f;
                   s.tempo_events = {{0, -1.0f}};
                 }),
                 8, 2.0, 2.25},
        // 120 ticks a beat play as 60: 60 beats a minute is 60 ticks a second.
        SongCase{"ticks_a_beat_above_sixty_play_as_sixty",
                 plain(120, [](songs::Song& s) { s.ticks_per_beat = 120; }), 120, 2.0, 121 / 60.0},
        SongCase{"durations_past_the_length", plain(5, [](songs::Song& s) {
                   // After the first note 3 of 5 ticks are covered, so the second is read as well
                   // and brings the sum to 6. The length stays the 5 the track declares: 5 / 4 =
                   // 1.25 seconds, and 6 / 4 = 1.5 with the extra tick.
                   s.voices[0].notes = {{60, 3}, {60, 3}};
                   s.voices[0].length = 5;
                 }), 5, 1.25, 1.5},
        SongCase{"zero_tempo", plain(8, [](songs::Song& s) { s.tempo = 0; }), 8, 0, 0, R::no_rate},
        SongCase{"tempo_not_a_number", plain(8, [](songs::Song& s) { s.tempo = kNaN; }), 8, 0, 0,
                 R::no_rate},
        SongCase{"infinite_tempo", plain(8, [](songs::Song& s) { s.tempo = kInf; }), 8, 0, 0,
                 R::no_rate},
        SongCase{"zero_ticks_per_beat", plain(8, [](songs::Song& s) { s.ticks_per_beat = 0; }), 8,
                 0, 0, R::no_rate},
        SongCase{"negative_multiplier",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{2, -1.0f}}; }), 8, 0, 0,
                 R::no_rate, 2},
        SongCase{"infinite_multiplier",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{2, kInf}}; }), 8, 0, 0,
                 R::no_rate, 2},
        SongCase{"zero_multiplier_at_the_last_tick",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{8, 0.0f}}; }), 8, 0, 0,
                 R::no_rate, 8},
        // 4 x 3e38 passes the largest float.
        SongCase{"tempo_that_overflows", plain(8, [](songs::Song& s) { s.tempo = 3e38f; }), 8, 0,
                 0, R::rate_overflow},
        SongCase{"multiplier_that_overflows",
                 plain(8, [](songs::Song& s) { s.tempo_events = {{3, 1e37f}}; }), 8, 0, 0,
                 R::rate_overflow, 3},
        // 4 x 1.4e-45 / 60 rounds to zero.
        SongCase{"tempo_that_rounds_to_zero", plain(8, [](songs::Song& s) { s.tempo = 1.4e-45f; }),
                 8, 0, 0, R::rate_underflow},
        // A rate of 1e-40 ticks a second: 49716 / 1e-40 frames pass the largest float.
        SongCase{"tick_that_never_ends", plain(8, [](songs::Song& s) {
                   // 60 ticks a beat cancel the 60 seconds of a minute, so the rate equals the
                   // tempo. 1e-40 is a subnormal float but not zero, which keeps this case apart
                   // from rate_underflow.
                   s.ticks_per_beat = 60;
                   s.tempo = 1e-40f;
                 }), 8, 0, 0, R::endless_tick},
        // Within 2^30 frames, 5.998 hours: 0.001 beats a minute make a tick
        // of 15000 seconds.
        SongCase{"too_long", plain(8, [](songs::Song& s) { s.tempo = 0.001f; }), 8, 0, 0,
                 R::too_long, 1},
        SongCase{"last_note_where_the_counter_wraps_never_ends",
                 plain(1, [](songs::Song& s) {
                   // 4 x 10000 / 60 is about 667 ticks a second, so 32767 ticks last only some 49
                   // seconds and the frame limit cannot be what refuses the song. 32767 is the
                   // largest 16-bit signed value.
                   s.tempo = 10000.0f;
                   s.voices[0].notes = {{60, 32767}};
                 }),
                 32767, 0, 0, R::never_ends, 32767},
        SongCase{"one_tick_less_ends", plain(1, [](songs::Song& s) {
                   // 4 x 15000 / 60 is exactly 1000 ticks a second, hence the division by 1000 in
                   // the expected times.
                   s.tempo = 15000.0f;
                   s.voices[0].notes = {{60, 32766}};
                 }), 32766, 32766 / 1000.0, 32767 / 1000.0},
        SongCase{"names_of_nine_bytes_and_empty", plain(4, [](songs::Song& s) {
                   // NINEBYTES matches the first name when case is ignored, so it adds nothing and
                   // the first spelling stays. An empty name counts as an instrument. The explicit
                   // size 3 keeps the zero byte and the b in the input; the name read back ends at
                   // the zero.
                   s.voices[0].timbres = {{0, "ninebytes"}, {1, ""}, {2, "NINEBYTES"}, {3, Bytes("a\0b", 3)}};
                 }), 4, 1.0, 1.25, R::none, 0, {"ninebytes", "", "a"}},
        SongCase{"case_folds_only_ascii_letters", plain(4, [](songs::Song& s) {
                   // The first and third names differ only in the ASCII t and count as one. The
                   // second has its two high bytes the other way round and stays separate, so
                   // bytes above 127 must be compared as they are.
                   s.voices[0].timbres = {{0, "\xC9t\xE9"}, {1, "\xE9T\xC9"}, {2, "\xC9T\xE9"}};
                 }), 4, 1.0, 1.25, R::none, 0, {"\xC9t\xE9", "\xE9T\xC9"}}),
    fixture::ByTitle());

// The events the player takes: one a tick, in file order, never one whose
// tick has passed nor any behind it.
TEST(EventTurn, TakesEventsInTurnOnly) {
  struct Row {
    std::vector<std::int32_t> ticks;
    std::vector<bool> taken;
  };
  for (const Row& row : {Row{{0, 1, 5, 9}, {true, true, true, true}},
                         Row{{4, 4, 8}, {true, false, false}},
                         Row{{-1, 0}, {false, false}},
                         Row{{3, 2, 7}, {true, false, false}},
                         Row{{}, {}}}) {
    // The turn remembers what came before, so each row needs a new one. In {3, 2, 7} the 2 comes
    // after its tick has passed, and from then on the 7 is refused too, although it lies ahead.
    rol::EventTurn turn;
    std::vector<bool> taken;
    for (const std::int32_t tick : row.ticks) taken.push_back(turn.takes(tick));
    EXPECT_EQ(taken, row.taken);
  }
  const rol::Song s = parse(songs::every_event());
  ASSERT_EQ(s.tempo.size(), 3u);
  EXPECT_EQ(s.tempo[1].tick, 16);
  EXPECT_EQ(s.tempo[2].multiplier, 0.5f);
  // The parser applies the same rule to the tempo track: the second event at tick 4 is dropped and
  // takes the one at tick 8 with it, so only the multiplier 2.0 is kept.
  const rol::Song out_of_turn = parse(plain(12, [](songs::Song& song) {
    song.tempo_events = {{4, 2.0f}, {4, 4.0f}, {8, 0.5f}};
  }));
  ASSERT_EQ(out_of_turn.tempo.size(), 1u);
  EXPECT_EQ(out_of_turn.tempo[0].multiplier, 2.0f);
}

TEST(RolParse, KeepsAtMostTheLimitOfInstruments) {
  songs::Song song = plain(1);
  for (int i = 0; i < 1100; ++i) {
    // Each pair differs only in case, so 2200 events hold 1100 distinct names. All stand at tick
    // 0, which shows that names are gathered whether or not the ticks advance.
    song.voices[0].timbres.push_back({0, "i" + std::to_string(i)});
    song.voices[0].timbres.push_back({0, "I" + std::to_string(i)});
  }
  const rol::Song s = parse(song);
  ASSERT_TRUE(s.parsed);
  EXPECT_TRUE(s.more_instruments);
  ASSERT_EQ(s.instruments.size(), rol::kMaxInstruments);
  EXPECT_EQ(s.instruments[0].text(), "i0");
  // Names are kept in order of first appearance, so i0 to i1023 fill the 1024 places and the 76
  // after them only set more_instruments.
  EXPECT_EQ(s.instruments.back().text(), "i1023");
  EXPECT_FALSE(parse(songs::every_event()).more_instruments);
}

// Bytes behind voice 10's pitch track are not part of the tracks.
TEST(RolParse, StopsBehindTheLastTrack) {
  const songs::Song song = songs::every_event();
  const Bytes tracks = songs::tracks(song);
  const rol::Song s = parse(songs::head(song), tracks + "behind");
  ASSERT_TRUE(s.parsed);
  EXPECT_EQ(s.tracks_size, static_cast<std::int64_t>(tracks.size()));
}

// Cut anywhere, the tracks do not parse, and the failure says where they end.
TEST(RolParse, EveryCutSongFailsInsideTheTrackItEndsIn) {
  const songs::Song song = songs::every_event();
  const Bytes head = songs::head(song);
  const Bytes tracks = songs::tracks(song);
  for (std::size_t size = 0; size < tracks.size(); ++size) {
    // Reads of at most 5 bytes make the end of the data fall at varying places within a read. The
    // failure position counts from the start of the tracks, so it compares directly with size.
    const rol::Song s = parse(head, tracks.substr(0, size), 5);
    ASSERT_FALSE(s.parsed) << size;
    EXPECT_EQ(s.failure.fault, rol::Fault::ends_early) << size;
    EXPECT_LE(s.failure.at, static_cast<std::int64_t>(size)) << size;
    // No field or run of events of this song is longer than 18 bytes.
    EXPECT_GT(s.failure.at + 18, static_cast<std::int64_t>(size)) << size;
    EXPECT_EQ(s.length, 0);
  }
  // The sum is the basic tempo, the event count, three tempo events of 6 bytes, the voice name,
  // its length, and 3 of the 4 bytes of the first note. The failure points at the start of that
  // note: 197 + 41 = 238. The length read before it is kept in the voice.
  const rol::Song cut = parse(head, tracks.substr(0, 4 + 2 + 18 + 15 + 2 + 3));
  EXPECT_EQ(rol::describe(cut.failure), "voice 0 notes: cut short at ROL byte 238");
  EXPECT_EQ(cut.voices[0].length, 48);
}

class FailingSource : public rol::Source {
 public:
  // Only a reference is kept, so the bytes must outlive the source; the test below holds them in a
  // named variable for that reason.
  explicit FailingSource(const Bytes& bytes) : bytes_(bytes) {}
  std::int64_t read_some(unsigned char* data, std::size_t size) override {
    // The error comes only after all the bytes have been handed out. It must be reported as
    // read_failed, unlike data that simply stops, which gives ends_early.
    if (given_ == bytes_.size()) return -1;
    const std::size_t n = std::min(size, bytes_.size() - given_);
    std::memcpy(data, bytes_.data() + given_, n);
    given_ += n;
    return static_cast<std::int64_t>(n);
  }

 private:
  const Bytes& bytes_;
  std::size_t given_ = 0;
};

TEST(RolParse, ASourceThatFailsIsNotReadable) {
  const songs::Song song = songs::every_event();
  const Bytes head = songs::head(song);
  const Bytes part = songs::tracks(song).substr(0, 100);
  FailingSource source(part);
  unsigned char h[rol::kHeadSize];
  std::memcpy(h, head.data(), sizeof h);
  const rol::Song s = rol::parse(h, source);
  EXPECT_FALSE(s.parsed);
  EXPECT_EQ(s.failure.fault, rol::Fault::read_failed);
  // The notes start at 197 + 41 = 238; five of them take 20 bytes, the next track's name 15 and
  // its count 2, which gives 275. One whole timbre event of 14 bytes leads to 289, and the 100
  // bytes run out inside the second.
  EXPECT_EQ(rol::describe(s.failure), "voice 0 timbre events: not readable at ROL byte 289");
}

// Values a player would read otherwise than the layout says.
struct FaultCase {
  const char* title;
  songs::Song song;
  std::string description;
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.title; }
};

class RolFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(RolFaults, StopsAtTheBadValue) {
  const rol::Song s = parse(GetParam().song);
  EXPECT_FALSE(s.parsed);
  EXPECT_EQ(rol::describe(s.failure), GetParam().description);
  // The song's length stays 0 even when voices before the bad value were read in full.
  EXPECT_EQ(s.length, 0);
}

// The note of voice 0 of plain() ends at ROL byte 197 + 6 + 15 + 2 + 4 = 224,
// and its three empty event tracks take 17 bytes each; each empty voice
// takes 15 + 2 four times over, 68 bytes.
INSTANTIATE_TEST_SUITE_P(
    Values, RolFaults,
    ::testing::Values(
        FaultCase{"negative_tempo_count",
                  plain(4, [](songs::Song& s) { s.tempo_events.resize(40000, {0, 1.0f}); }),
                  "tempo track: a count below zero at ROL byte 201"},
        FaultCase{"negative_length", plain(4, [](songs::Song& s) { s.voices[2].length = -3; }),
                  "voice 2 notes: a length below zero at ROL byte " + std::to_string(224 + 51 + 68 + 15)},
        FaultCase{"negative_duration",
                  plain(4, [](songs::Song& s) { s.voices[0].notes = {{60, 2}, {60, -1}, {60, 4}}; }),
                  "voice 0 notes: a duration below zero at ROL byte 224"},
        FaultCase{"durations_wrap_past_32767", plain(4, [](songs::Song& s) {
                    // The sum of 40000 does not fit the 16-bit length, so the length is set by
                    // hand. After 20000 of 32767 ticks the second note is still read, and the
                    // fault is placed at that note.
                    s.voices[0].notes = {{60, 20000}, {60, 20000}};
                    s.voices[0].length = 32767;
                  }), "voice 0 notes: durations past 32767 ticks at ROL byte 224"},
        FaultCase{"negative_timbre_count", plain(4, [](songs::Song& s) {
                    // 33000 written as a signed 16-bit count reads back as 33000 - 65536 = -32536.
                    // The count stands behind the 15-byte name: 224 + 15 = 239.
                    s.voices[0].timbres.resize(33000, {0, "x"});
                  }), "voice 0 timbre events: a count below zero at ROL byte 239"},
        FaultCase{"negative_pitch_count", plain(4, [](songs::Song& s) {
                    // 32768 is the smallest size that turns negative in 16 bits. The position
                    // passes voice 0's event tracks, nine empty voices, and voice 10's three
                    // tracks before pitch, then the name: byte 953.
                    s.voices[10].pitches.resize(32768, {0, 1.0f});
                  }), "voice 10 pitch events: a count below zero at ROL byte " +
                          std::to_string(224 + 17 * 3 + 68 * 9 + 17 * 3 + 15)}),
    fixture::ByTitle());

// The header written back is the one the editor wrote, byte for byte.
TEST(RolHeader, IsTheEditorsHeader) {
  for (const int mode : {0, 1}) {
    songs::Song song = songs::every_event();
    song.mode = static_cast<std::uint8_t>(mode);
    const Bytes head = songs::head(song);
    const rol::Song s = parse(song);
    unsigned char h[rol::kHeadSize];
    std::memcpy(h, head.data(), sizeof h);
    unsigned char header[rol::kHeaderSize];
    // The rebuild takes the head as it was parsed together with the counts from the song, so both
    // must come from the same file.
    rol::rebuild_header(h, s, header);
    EXPECT_EQ(Bytes(reinterpret_cast<const char*>(header), sizeof header),
              songs::rol(song).substr(0, rol::kHeaderSize));
  }
}

TEST(RolHeader, TracksThatDoNotParseGiveZeroCounts) {
  const songs::Song song = songs::every_event();
  const Bytes head = songs::head(song);
  // Voice 0's notes end long before byte 300, so the failed song still holds some counts. None of
  // them may reach the header.
  const rol::Song s = parse(head, songs::tracks(song).substr(0, 300));
  ASSERT_FALSE(s.parsed);
  unsigned char h[rol::kHeadSize];
  std::memcpy(h, head.data(), sizeof h);
  unsigned char header[rol::kHeaderSize];
  rol::rebuild_header(h, s, header);
  Bytes expected = songs::rol(song).substr(0, rol::kHeaderSize);
  // Only the 90 bytes from offset 54 become zero; the rest must still match the editor's header.
  expected.replace(54, 90, Bytes(90, '\0'));
  EXPECT_EQ(Bytes(reinterpret_cast<const char*>(header), sizeof header), expected);
}

}  // namespace
