// --render through the built tool: the WAV file of a melody of a record
// file, byte for byte the render of the ROL song it came from, with the
// record file's own bank or another; and every refusal, with no file left
// behind. The expected bytes come from the render module itself, played on
// the songs and banks the tests build. Skipped, by name, in a build without
// the playback library, which says in one line that it cannot render.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "audio/render.h"
#include "audio/wav.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

#define NEEDS_PLAYBACK() \
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library"

// A short tune on two instruments: four notes on piano1 in voice 0, a
// rest and two notes on organ2 (named in capitals) in voice 1; 16 ticks at
// 8 ticks a second, in melodic mode.
songs::Song tune() {
  songs::Song song;
  song.mode = 1;
  song.voices[0].notes = {{60, 4}, {64, 4}, {67, 4}, {72, 4}};
  song.voices[0].timbres = {{0, "piano1"}};
  song.voices[0].volumes = {{0, 0.8f}, {8, 0.5f}};
  song.voices[1].notes = {{0, 2}, {48, 6}, {55, 8}};
  song.voices[1].timbres = {{0, "ORGAN2"}};
  return song;
}

songs::Song changed(void (*change)(songs::Song&)) {
  songs::Song song = tune();
  change(song);
  return song;
}

const Bytes kPiano = songs::instrument({.feedback = 3, .output_level = 28}, {.sustaining = 0, .decay = 4});
const Bytes kOrgan = songs::instrument({.multiple = 2, .output_level = 12, .fm = 0}, {.release = 3});

const Bytes kTune = songs::rol(tune());
// The player's names, in its order, each with its instrument.
const Bytes kBank = songs::bnk({.names = {"organ2", "piano1"}, .records = {kOrgan, kPiano}});
const Bytes kLacksOrgan = songs::bnk({.names = {"bass", "piano1"}, .records = {kOrgan, kPiano}});
const Bytes kLacksBoth = songs::bnk({.names = {"bass", "xylo"}, .records = {kOrgan, kPiano}});
// piano1 stands behind xylo: the player's search misses it.
const Bytes kOutOfOrder =
    songs::bnk({.names = {"organ2", "xylo", "piano1"}, .records = {kOrgan, kOrgan, kPiano}});
// The search misses both names: it looks at zz, then b, and gives up.
const Bytes kHidden = songs::bnk({.names = {"a", "b", "zz", "organ2", "piano1"}});
const Bytes kSlow = songs::rol(changed([](songs::Song& s) { s.tempo = 0.0f; }));
const Bytes kHalted = songs::rol(changed([](songs::Song& s) { s.tempo_events = {{4, 0.0f}}; }));
const Bytes kEndless = songs::rol(changed([](songs::Song& s) { s.tempo = 0.001f; }));
const Bytes kCut = kTune.substr(0, 400);

// The WAV file the render module makes of the song and the bank, or
// nothing where it does not play them.
Bytes wav(const zavorin::ByteSource& song, const zavorin::ByteSource& bank) {
  Bytes out;
  const zavorin::SongLength length = zavorin::measure_song(song, bank);
  const zavorin::Playback played = zavorin::render_song(
      song, bank, length, [&](const unsigned char* data, std::size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
        return true;
      });
  return played == zavorin::Playback::done ? out : Bytes();
}

Bytes wav(const Bytes& song, const Bytes& bank) {
  return wav(zavorin::MemorySource(song), zavorin::MemorySource(bank));
}

// The samples of the WAV data, left and right.
std::vector<int> samples(const Bytes& wav) {
  std::vector<int> out;
  for (std::size_t i = zavorin::kWavHeaderSize; i + 1 < wav.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(wav[i]) | static_cast<unsigned char>(wav[i + 1]) << 8)));
  }
  return out;
}

// The largest sample of the WAV data, as a level in dBFS (-inf for silence).
double peak_dbfs(const Bytes& wav) {
  int peak = 0;
  for (const int sample : samples(wav)) peak = std::max(peak, std::abs(sample));
  return 20.0 * std::log10(peak / 32768.0);
}

// A folder with a record file of the tune and of songs that cannot be
// played, banks for it, and a file that is there already.
void prepare(const TempDir& dir) {
  dir.write("m.rec", record(kBank, {entry("tune", kTune), entry("slow", kSlow), entry("cut", kCut),
                                    entry("CON", kTune), entry("halted", kHalted),
                                    entry("endless", kEndless)}));
  dir.write("lacks.bnk", kLacksOrgan);
  dir.write("none.bnk", kLacksBoth);
  dir.write("order.bnk", kOutOfOrder);
  dir.write("taken.wav", "someone's sound");
  dir.write("hidden.bnk", kHidden);
  dir.write("silent.rec", record(kLacksBoth, {entry("tune", kTune)}));
  dir.write("bankless.rec", record("", {entry("tune", kTune)}));
}

const std::string kMissingOrgan =
    "zavorin: melody 1 tune: instrument ORGAN2 missing from lacks.bnk: its parts play as silence\n";

using RenderCase = RunCase;

// What --render RECORD says of the melodies of prepare()'s record file that
// cannot be played, with AdPlug or without it.
const std::string kUnplayable =
    "REC error :m.rec melody 2 slow: a tempo gives no rate to play at (zero, below zero, not a "
    "number or infinite): at tick 0, 4 ticks a beat x 0 beats a minute x 1...\n"
    "REC error :m.rec melody 3 cut: the tracks do not parse (voice 1 pitch events: cut short at "
    "ROL byte 390)...\n"
    "REC error :m.rec melody 5 halted: a tempo gives no rate to play at (zero, below zero, not a "
    "number or infinite): at tick 4, 4 ticks a beat x 120 beats a minute x 0...\n"
    "REC error :m.rec melody 6 endless: too long for a WAV file, which holds 21597 seconds: it "
    "passes them at tick 1 of 17...\n";

class Render : public ::testing::TestWithParam<RenderCase> {};
class RenderEveryMelodyRefuses : public ::testing::TestWithParam<RenderCase> {};

TEST_P(Render, WritesTheMelodyOrNothing) {
  NEEDS_PLAYBACK();
  TempDir dir;
  prepare(dir);
  check_run(dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Melody, Render,
    ::testing::Values(
        RenderCase{"by_number_as_its_name", {"--render", "1", "m.rec"}, "", 0,
                   {{"tune.wav", wav(kTune, kBank)}}},
        RenderCase{"by_name_to_out", {"--render", "tune", "m.rec", "a.wav"}, "", 0,
                   {{"a.wav", wav(kTune, kBank)}}},
        RenderCase{"with_another_bank", {"--render", "1", "lacks.bnk", "m.rec", "b.wav"}, "", 0,
                   {{"b.wav", wav(kTune, kLacksOrgan)}}, kMissingOrgan},
        RenderCase{"bank_out_of_order", {"--render", "1", "order.bnk", "m.rec", "o.wav"}, "", 0,
                   {{"o.wav", wav(kTune, kOutOfOrder)}},
                   "zavorin: melody 1 tune: instrument piano1 lost to the order of order.bnk: the "
                   "player's search misses it\n"},
        // A bank that gives none of the melody's instruments is refused.
        RenderCase{"silent_with_another_bank", {"--render", "1", "none.bnk", "m.rec", "n.wav"},
                   "REC error :m.rec melody 1 tune: none.bnk holds none of its 2 instruments, so "
                   "the render would be silence; give a bank that holds them...\n",
                   1, {}},
        RenderCase{"silent_lost_to_the_order", {"--render", "1", "hidden.bnk", "m.rec", "n.wav"},
                   "REC error :m.rec melody 1 tune: the player finds none of its 2 instruments in "
                   "hidden.bnk, so the render would be silence; give a bank that holds them...\n",
                   1, {}},
        RenderCase{"silent_with_its_own_bank", {"--render", "tune", "silent.rec"},
                   "REC error :silent.rec melody 1 tune: the bank holds none of its 2 instruments, "
                   "so the render would be silence; fill it with --fill-bank BNK... silent.rec, or "
                   "give a bank: --render 1 BNK silent.rec OUT...\n",
                   1, {}},
        RenderCase{"silent_without_a_bank", {"--render", "1", "bankless.rec", "b.wav"},
                   "REC error :bankless.rec melody 1 tune: bankless.rec holds no bank, so the "
                   "render would be silence; fill one with --fill-bank BNK... bankless.rec, or "
                   "give a bank: --render 1 BNK bankless.rec OUT...\n",
                   1, {}},
        RenderCase{"out_exists", {"--render", "1", "m.rec", "taken.wav"},
                   "WAV error :taken.wav file exists; give -f to replace it, or another OUT...\n", 1, {}},
        // A file the run reads is never its output, with -f or without.
        RenderCase{"out_is_the_record_file", {"--render", "1", "m.rec", "m.rec"},
                   "WAV error :m.rec is a file this run reads...\n", 1, {}},
        RenderCase{"forced_over_the_record_file", {"-f", "--render", "1", "m.rec", "m.rec"},
                   "WAV error :m.rec is a file this run reads...\n", 1, {}},
        RenderCase{"forced_over_the_bank_it_plays",
                   {"-f", "--render", "1", "lacks.bnk", "m.rec", "lacks.bnk"},
                   "WAV error :lacks.bnk is a file this run reads...\n", 1, {}, kMissingOrgan},
        RenderCase{"tracks_cut", {"--render", "cut", "m.rec"},
                   "REC error :m.rec melody 3 cut: the tracks do not parse (voice 1 pitch "
                   "events: cut short at ROL byte 390)...\n",
                   1, {}},
        RenderCase{"no_such_melody", {"--render", "9", "m.rec"},
                   "REC error :m.rec has no melody 9...\n", 1, {}},
        RenderCase{"name_not_portable", {"--render", "CON", "m.rec"},
                   "WAV error :CON.wav is not a portable file name: name the output file...\n", 1,
                   {}},
        RenderCase{"bank_missing", {"--render", "1", "gone.bnk", "m.rec", "c.wav"},
                   "BNK error :gone.bnk file not found...\n", 1, {},
                   "zavorin: gone.bnk: No such file or directory\n"},
        RenderCase{"record_missing", {"--render", "1", "gone.rec"},
                   "REC error :gone.rec file not found...\n", 1, {},
                   "zavorin: gone.rec: No such file or directory\n"},
        RenderCase{"no_record", {"--render"}, kUsage, 2, {},
                   "zavorin: --render takes MELODY RECORD [OUT] or MELODY BNK RECORD OUT or RECORD "
                   "(no operand given)\nTry 'zavorin --help'.\n"},
        RenderCase{"one_word_too_many", {"--render", "1", "lacks.bnk", "m.rec", "a.wav", "b.wav"},
                   kUsage, 2, {},
                   "zavorin: --render takes MELODY RECORD [OUT] or MELODY BNK RECORD OUT or RECORD "
                   "(5 operands given)\nTry 'zavorin --help'.\n"}),
    ByTitle());

// The same bytes every run, and on standard output, where every console
// text goes to standard error; a refusal there too.
TEST(RenderToStandardOutput, GivesTheSameBytes) {
  NEEDS_PLAYBACK();
  TempDir dir;
  prepare(dir);
  ASSERT_EQ(run(dir.path(), {"--render", "1", "lacks.bnk", "m.rec", "a.wav"}).status, 0);
  ASSERT_EQ(run(dir.path(), {"--render", "1", "lacks.bnk", "m.rec", "b.wav"}).status, 0);
  EXPECT_TRUE(dir.read("a.wav") == dir.read("b.wav"));
  const auto before = dir.snapshot();

  Result r = run(dir.path(), {"--render", "1", "lacks.bnk", "m.rec", "-"});
  EXPECT_TRUE(r.out == dir.read("a.wav"));
  EXPECT_OUTPUT(r.err, kBanner + kMissingOrgan + kClosing);
  EXPECT_EQ(r.status, 0);
  r = run(dir.path(), {"--render", "tune", "m.rec", "-"});
  EXPECT_TRUE(r.out == wav(kTune, kBank));

  r = run(dir.path(), {"--render", "3", "m.rec", "-"});
  EXPECT_EQ(r.out, "");
  EXPECT_OUTPUT(r.err, framed("REC error :m.rec melody 3 cut: the tracks do not parse (voice 1 "
                              "pitch events: cut short at ROL byte 390)...\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(run(dir.path(), {"--render", "1", "m.rec", "-"}, {.full_stdout = true}).status, 1);
  // The null device is written as it is, the console texts where they are.
  r = run(dir.path(), {"--render", "1", "lacks.bnk", "m.rec", kPosix ? "/dev/null" : "NUL"});
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_OUTPUT(r.err, kMissingOrgan);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), before);
}

// It is the song itself: the WAV file equals the render of the ROL file
// --extract writes, read from that file, and of the ROL file it was made of.
TEST(RenderOfAMelody, IsTheRenderOfItsRolFile) {
  NEEDS_PLAYBACK();
  TempDir dir;
  prepare(dir);
  ASSERT_EQ(run(dir.path(), {"--render", "1", "m.rec", "tune.wav"}).status, 0);
  ASSERT_EQ(run(dir.path(), {"--extract", "1", "m.rec", "tune.rol"}).status, 0);
  const zavorin::File song = zavorin::open_regular((dir / "tune.rol").string().c_str(),
                                                   zavorin::Access::read);
  ASSERT_TRUE(song);
  const Bytes rendered = dir.read("tune.wav");
  ASSERT_GT(rendered.size(), zavorin::kWavHeaderSize + 100000);
  EXPECT_TRUE(rendered == wav(zavorin::FileRegion(song, 0, zavorin::file_size(song)),
                              zavorin::MemorySource(kBank)));
  EXPECT_TRUE(rendered == wav(kTune, kBank));
  EXPECT_GT(peak_dbfs(rendered), -20.0);
}

// The parts of an instrument the bank lacks play as silence: the tune
// sounds as it does with that voice's notes made rests, but for the
// emulator's rounding of a channel at its lowest level (one step of 16 bits
// at most). A render with none of its instruments is refused (Render).
TEST(RenderWithoutInstruments, PlaysTheirPartsAsSilence) {
  NEEDS_PLAYBACK();
  TempDir dir;
  prepare(dir);
  Result r = run(dir.path(), {"--render", "1", "lacks.bnk", "m.rec", "piano.wav"});
  EXPECT_EQ(r.err, kMissingOrgan);
  ASSERT_EQ(r.status, 0);
  const Bytes piano_alone = songs::rol(changed([](songs::Song& s) {
    s.voices[1].notes = {{0, 16}};
  }));
  const std::vector<int> heard = samples(dir.read("piano.wav"));
  const std::vector<int> alone = samples(wav(piano_alone, kBank));
  ASSERT_EQ(heard.size(), alone.size());
  int most = 0;
  for (std::size_t i = 0; i < heard.size(); ++i) most = std::max(most, std::abs(heard[i] - alone[i]));
  EXPECT_LE(most, 1);
  EXPECT_GT(peak_dbfs(dir.read("piano.wav")), -30.0);

}

// In a bank out of order the player's search for piano1 meets it in the
// middle, and the range it gives begins at xylo's entry: AdPlug plays
// xylo's record for it, as the warning says, and nothing for organ2,
// which the search misses.
TEST(RenderWithBankOutOfOrder, PlaysTheRecordOfTheEntryTheSearchSettlesOn) {
  NEEDS_PLAYBACK();
  TempDir dir;
  prepare(dir);
  const Bytes xylo = songs::instrument({.multiple = 4, .output_level = 8}, {.attack = 10, .release = 2});
  const auto misleading = [&](const Bytes& piano) {
    return songs::bnk({.names = {"xylo", "piano1", "organ2"}, .records = {xylo, piano, kOrgan}});
  };
  dir.write("mislead.bnk", misleading(kPiano));
  const Result r = run(dir.path(), {"--render", "1", "mislead.bnk", "m.rec", "a.wav"});
  EXPECT_OUTPUT(r.err,
                "zavorin: melody 1 tune: instrument piano1: the player takes the record of entry 1 "
                "(xylo), since the bank's order misleads its search\n"
                "zavorin: melody 1 tune: instrument ORGAN2 lost to the order of mislead.bnk: the "
                "player's search misses it\n");
  ASSERT_EQ(r.status, 0);
  const Bytes heard = dir.read("a.wav");
  // The same bytes where piano1's record is xylo's, and where a bank in
  // order gives piano1 xylo's record and lacks organ2; not those of
  // piano1's own record.
  EXPECT_TRUE(heard == wav(kTune, misleading(xylo)));
  EXPECT_TRUE(heard == wav(kTune, songs::bnk({.names = {"piano1"}, .records = {xylo}})));
  EXPECT_FALSE(heard == wav(kTune, songs::bnk({.names = {"piano1"}, .records = {kPiano}})));
  EXPECT_GT(peak_dbfs(heard), -30.0);
}

// Every melody of a record file at once, on several threads: each file
// holds the bytes that --render of that melody alone gives, and the lines
// come in the order of the melodies, each melody's together.
TEST(RenderEveryMelody, GivesEachFileTheBytesOfItsRenderAlone) {
  NEEDS_PLAYBACK();
  TempDir dir;
  const Bytes percussive = songs::rol(changed([](songs::Song& s) {
    s.mode = 0;
    s.voices[6].notes = {{48, 4}, {0, 4}, {48, 8}};
    s.voices[7].notes = {{60, 2}, {0, 2}, {60, 12}};
  }));
  const Bytes longer = songs::rol(changed([](songs::Song& s) {
    for (auto& voice : s.voices) {
      const auto notes = voice.notes;
      for (int i = 0; i < 5; ++i) voice.notes.insert(voice.notes.end(), notes.begin(), notes.end());
    }
    s.tempo_events = {{20, 1.5f}, {60, 0.75f}};
  }));
  const Bytes xylo = songs::rol(changed([](songs::Song& s) { s.voices[1].timbres = {{0, "xylo"}}; }));
  const std::vector<std::pair<std::string, Bytes>> melodies{
      {"tune", kTune}, {"drums", percussive}, {"long", longer}, {"xylo", xylo},
      {"t\x01ne", kTune}, {"CON", longer}, {"last", kTune}};
  std::vector<Bytes> entries;
  for (const auto& [name, song] : melodies) entries.push_back(entry(name, song));
  dir.write("m.rec", record(kBank, entries));
  const auto before = dir.snapshot();

  const Result r = run(dir.path(), {"--render", "m.rec"});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_OUTPUT(r.out, framed("writing: 1-tune.wav\nwriting: 2-drums.wav\nwriting: 3-long.wav\n"
                              "writing: 4-xylo.wav\nwriting: 5-t_ne.wav\nwriting: 6-CON.wav\n"
                              "writing: 7-last.wav\n"));
  EXPECT_EQ(r.err,
            "zavorin: melody 4 xylo: instrument xylo missing from the bank: its parts play as "
            "silence\n");
  const std::vector<std::string> names{"1-tune.wav", "2-drums.wav", "3-long.wav", "4-xylo.wav",
                                       "5-t_ne.wav", "6-CON.wav", "7-last.wav"};
  EXPECT_EQ(dir.snapshot().size(), before.size() + names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    ASSERT_EQ(run(dir.path(), {"--render", std::to_string(i + 1), "m.rec", "alone.wav"}).status, 0);
    const Bytes alone = dir.read("alone.wav");
    EXPECT_TRUE(dir.read(names[i]) == alone) << names[i];
    EXPECT_TRUE(alone == wav(melodies[i].second, kBank)) << names[i];
    std::filesystem::remove(dir / "alone.wav");
  }
}

// What --render RECORD refuses, before anything is written: every melody
// the player cannot play and every name that exists, each on its line, in
// the order of the melodies; a record file without melodies writes nothing
// and says so.
TEST_P(RenderEveryMelodyRefuses, WithOneLineForEachCause) {
  NEEDS_PLAYBACK();
  TempDir dir;
  prepare(dir);
  dir.write("one.rec", record(kBank, {entry("first", kTune), entry("again", kTune)}));
  // The bank lacks the one instrument of melody 2.
  const Bytes tuba = songs::rol(changed([](songs::Song& s) {
    s.voices[0].timbres = {{0, "tuba"}};
    s.voices[1].timbres = {{0, "TUBA"}};
  }));
  dir.write("mixed.rec", record(kBank, {entry("fine", kTune), entry("tuba", tuba)}));
  dir.write("empty.rec", record(kBank, {}));
  dir.write("damaged.rec", record_with_count(kBank, 2, entry("whole", kTune) + le32(4000) + Bytes(20, 'x')));
  dir.write("1-tune.wav", "someone's sound");
  dir.write("2-again.wav", "someone's sound");
  check_run(dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    EveryMelody, RenderEveryMelodyRefuses,
    ::testing::Values(
        RenderCase{"unplayable_melodies",
                   {"--render", "m.rec"},
                   "WAV error :1-tune.wav file exists; give -f to replace it...\n" + kUnplayable, 1, {}},
        RenderCase{"a_melody_the_bank_leaves_silent", {"--render", "mixed.rec"},
                   "REC error :mixed.rec melody 2 tuba: the bank does not hold its one "
                   "instrument, so the render would be silence; fill it with --fill-bank BNK... "
                   "mixed.rec, or give a bank: --render 2 BNK mixed.rec OUT...\n",
                   1, {}},
        RenderCase{"a_name_exists", {"--render", "one.rec"},
                   "WAV error :2-again.wav file exists; give -f to replace it...\n", 1, {}},
        RenderCase{"no_melody", {"--render", "empty.rec"}, "", 0, {},
                   "zavorin: empty.rec holds no melody: nothing written\n"},
        RenderCase{"damaged", {"--render", "damaged.rec"},
                   "REC error :damaged.rec file damaged...\n", 1, {}},
        RenderCase{"record_missing", {"--render", "gone.rec"},
                   "REC error :gone.rec file not found...\n", 1, {},
                   "zavorin: gone.rec: No such file or directory\n"}),
    ByTitle());

// A build without the playback library says so in one line, and writes
// nothing.
TEST(RenderWithoutPlayback, SaysThatItCannotRender) {
  if (!zavorin::playback_library().empty()) GTEST_SKIP() << "this build has a playback library";
  TempDir dir;
  prepare(dir);
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), {"--render", "1", "m.rec"});
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_EQ(r.err, "zavorin: this build cannot render: it was built without AdPlug\n");
  EXPECT_EQ(r.status, 1);
  // Every melody: the model's refusals, then the one line.
  const Result all = run(dir.path(), {"--render", "m.rec"});
  EXPECT_OUTPUT(all.out, framed(kUnplayable));
  EXPECT_EQ(all.err, r.err);
  EXPECT_EQ(all.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

}  // namespace
