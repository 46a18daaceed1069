// --play through the built tool, into SDL's disk driver (SDL_AUDIODRIVER=
// disk, SDL_DISKAUDIOFILE), which writes to a file exactly what the device
// was given: the render's samples, the very frames --render writes after
// the WAV header, for one melody, with another bank, and for every melody
// of a record file one after another. SDL hands the device whole blocks:
// the last one is padded with silence, and the device, asked once more
// after it, is given one more block of silence while it is being closed;
// so the capture is the render's samples, then zeros to a whole number of
// blocks, fewer than two. Before them may stand whole blocks of silence,
// which SDL gives a device between its open and its start. Then the stops, at random instants, and every
// refusal. Elsewhere SDL_AUDIODRIVER=dummy, so that no run needs a sound
// card. Skipped, by name, in a build without SDL2 or AdPlug.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <iostream>
#include <random>
#include <thread>

#include "audio/render.h"
#include "audio/sound.h"
#include "audio/wav.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

#define NEEDS_SOUND()                                                                         \
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library"; \
  if (!zavorin::sound_built()) GTEST_SKIP() << "this build has no SDL2"

// The bytes of each block SDL's device asks for: 1024 stereo frames.
constexpr std::size_t kBlock = 1024 * 4;

songs::Song tune(std::int16_t beat) {
  songs::Song song;
  song.mode = 1;
  song.voices[0].notes = {{60, beat}, {64, beat}, {67, beat}, {72, beat}};
  song.voices[0].timbres = {{0, "piano1"}};
  song.voices[1].notes = {{0, 2}, {48, 6}, {55, 8}};
  song.voices[1].timbres = {{0, "ORGAN2"}};
  return song;
}

const Bytes kPiano = songs::instrument({.feedback = 3, .output_level = 28}, {.sustaining = 0, .decay = 4});
const Bytes kOrgan = songs::instrument({.multiple = 2, .output_level = 12, .fm = 0}, {.release = 3});
const Bytes kTune = songs::rol(tune(4));
const Bytes kLonger = songs::rol(tune(12));
const Bytes kBank = songs::bnk({.names = {"organ2", "piano1"}, .records = {kOrgan, kPiano}});
const Bytes kLacksOrgan = songs::bnk({.names = {"bass", "piano1"}, .records = {kOrgan, kPiano}});
const Bytes kLacksBoth = songs::bnk({.names = {"bass", "xylo"}, .records = {kOrgan, kPiano}});
const Bytes kSlow = [] {
  songs::Song song = tune(4);
  song.tempo = 0.0f;
  return songs::rol(song);
}();

// The samples --render writes of the song with the bank: the WAV file's
// data chunk.
Bytes samples(const Bytes& song, const Bytes& bank) {
  // A build without the playback library has none: its tests are skipped.
  if (zavorin::playback_library().empty()) return Bytes();
  Bytes out;
  const zavorin::MemorySource s(song), b(bank);
  const zavorin::SongLength length = zavorin::measure_song(s, b);
  const zavorin::Playback played =
      zavorin::render_song(s, b, length, [&](const unsigned char* data, std::size_t size) {
        out.append(reinterpret_cast<const char*>(data), size);
        return true;
      });
  EXPECT_EQ(played, zavorin::Playback::done);
  return out.substr(zavorin::kWavHeaderSize);
}

// The silence the device played before its first block of sound: whole
// blocks, handed to the device by SDL while it was opened and not yet
// started. Where the samples too begin with silence, what lies before the
// first sound of each tells it. npos where the two cannot line up.
std::size_t silence_before(const Bytes& capture, const Bytes& played) {
  const std::size_t heard = capture.find_first_not_of('\0');
  const std::size_t sound = played.find_first_not_of('\0');
  if (heard == Bytes::npos || sound == Bytes::npos) return 0;
  if (heard < sound || (heard - sound) % kBlock != 0) return Bytes::npos;
  return heard - sound;
}

// True where `capture` is silence to a whole number of the device's
// blocks, then `played`, then silence to a whole block. How many blocks of
// silence alone follow is SDL's: with the disk driver's pacing off, its
// thread writes them as fast as it may until the device is closed, the
// more the busier the machine.
::testing::AssertionResult played_then_silence(const Bytes& capture, const Bytes& played) {
  const std::size_t before = silence_before(capture, played);
  if (before == Bytes::npos || capture.size() < before + played.size() ||
      capture.compare(before, played.size(), played) != 0) {
    return ::testing::AssertionFailure() << "the capture of " << capture.size()
                                         << " bytes does not hold the " << played.size()
                                         << " bytes played";
  }
  if (capture.size() % kBlock != 0) {
    return ::testing::AssertionFailure() << capture.size() << " bytes: no whole block";
  }
  const std::size_t end = before + played.size();
  if (capture.find_first_not_of('\0', end) != Bytes::npos) {
    return ::testing::AssertionFailure() << "sound behind the samples played";
  }
  return ::testing::AssertionSuccess();
}

// The frames of `played` that `capture` holds from its first sound on.
Bytes heard_of(const Bytes& capture, const Bytes& played) {
  const std::size_t before = silence_before(capture, played);
  if (before == Bytes::npos) return Bytes();
  std::size_t same = 0;
  while (before + same < capture.size() && same < played.size() &&
         capture[before + same] == played[same]) {
    ++same;
  }
  return played.substr(0, same / 4 * 4);
}

void prepare(const TempDir& dir) {
  dir.write("m.rec", record(kBank, {entry("tune", kTune), entry("slow", kSlow)}));
  dir.write("three.rec",
            record(kBank, {entry("tune", kTune), entry("longer", kLonger), entry("again", kTune)}));
  dir.write("lacks.bnk", kLacksOrgan);
  dir.write("none.bnk", kLacksBoth);
}

class Play : public ::testing::Test {
 protected:
  void SetUp() override {
    set_environment("SDL_AUDIODRIVER", "dummy");
    unset_environment("SDL_DISKAUDIOFILE");
    unset_environment("SDL_DISKAUDIODELAY");
  }
  void TearDown() override { unset_environment("SDL_AUDIODRIVER"); }
};

// Each run's capture goes to a folder of its own, beside the one it plays
// from, so that the folder it reads is left as it was.
struct CaptureCase {
  const char* title;
  std::vector<std::string> args;
  Bytes played;
  std::string err;
  friend void PrintTo(const CaptureCase& c, std::ostream* os) { *os << c.title; }
};

class PlayCapture : public Play, public ::testing::WithParamInterface<CaptureCase> {};

TEST_P(PlayCapture, GivesTheDeviceTheRenderedSamples) {
  NEEDS_SOUND();
  const CaptureCase& c = GetParam();
  TempDir dir, capture;
  prepare(dir);
  set_environment("SDL_AUDIODRIVER", "disk");
  set_environment("SDL_DISKAUDIOFILE", (capture / "sound.raw").string());
  set_environment("SDL_DISKAUDIODELAY", "0");
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), c.args);
  EXPECT_EQ(r.status, 0);
  EXPECT_OUTPUT(r.out, c.args[0] == "-q" ? std::string() : framed(""));
  EXPECT_OUTPUT(r.err, c.err);
  EXPECT_TRUE(played_then_silence(capture.read("sound.raw"), c.played));
  EXPECT_TRUE(dir.snapshot() == before);
}

const std::string kMissingOrgan =
    "zavorin: melody 1 tune: instrument ORGAN2 missing from lacks.bnk: its parts play as silence\n";

INSTANTIATE_TEST_SUITE_P(
    Melodies, PlayCapture,
    ::testing::Values(
        CaptureCase{"by_number", {"--play", "1", "m.rec"}, samples(kTune, kBank), ""},
        CaptureCase{"by_name_quiet", {"-q", "--play", "tune", "m.rec"}, samples(kTune, kBank), ""},
        CaptureCase{"with_another_bank", {"--play", "1", "lacks.bnk", "m.rec"},
                    samples(kTune, kLacksOrgan), kMissingOrgan},
        // One stream: the three renders one after another, no gap between.
        CaptureCase{"every_melody_in_turn", {"--play", "three.rec"},
                    samples(kTune, kBank) + samples(kLonger, kBank) + samples(kTune, kBank), ""}),
    ByTitle());

// A stop at a random instant silences the device within a block or two,
// closes it, and ends the run by its signal: the capture is what was
// played, a beginning of the samples, then silence.
TEST_F(Play, AStopEndsTheRunByItsSignal) {
  NEEDS_SOUND();
  TempDir dir, capture;
  prepare(dir);
  // Paced as a sound card plays, a block's time for each block.
  set_environment("SDL_AUDIODRIVER", "disk");
  set_environment("SDL_DISKAUDIOFILE", (capture / "sound.raw").string());
  const Bytes played = samples(kLonger, kBank);
  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<int> instant(20, 1500);
  for (const int stop : {SIGINT, SIGTERM, SIGINT, SIGTERM}) {
    const Started started = start(dir.path(), {"-q", "--play", "longer", "three.rec"});
    const int after = instant(random);
    std::this_thread::sleep_for(std::chrono::milliseconds(after));
    const auto sent = std::chrono::steady_clock::now();
    ::kill(static_cast<pid_t>(started.pid), stop);
    const Result r = finish(started);
    const auto ended = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - sent);
    std::cout << "stopped by " << stop << " after " << after << " ms: ended in " << ended.count()
              << " ms\n";
    EXPECT_EQ(r.status, 128 + stop);
    EXPECT_OUTPUT(r.err, "");
    // A generous bound: the stop is told to end in 0.1 s (bench/).
    EXPECT_LT(ended.count(), 5000);
    const Bytes sound = capture.read("sound.raw");
    const Bytes heard = heard_of(sound, played);
    EXPECT_TRUE(played_then_silence(sound, heard)) << "stopped after " << after << " ms";
    EXPECT_LT(heard.size(), played.size()) << "the stop came after the end";
  }
}

// Every refusal comes before any sound, as --render gives it; the device
// that does not open is one line with SDL's reason.
class PlayRefuses : public Play, public ::testing::WithParamInterface<RunCase> {};

TEST_P(PlayRefuses, BeforeAnySound) {
  NEEDS_SOUND();
  TempDir dir;
  prepare(dir);
  check_run(dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Melodies, PlayRefuses,
    ::testing::Values(
        RunCase{"no_such_melody", {"--play", "9", "m.rec"}, "REC error :m.rec has no melody 9...\n", 1, {}},
        RunCase{"a_song_it_cannot_play", {"--play", "slow", "m.rec"},
                "REC error :m.rec melody 2 slow: a tempo gives no rate to play at (zero, below "
                "zero, not a number or infinite): at tick 0, 4 ticks a beat x 0 beats a minute x "
                "1...\n",
                1, {}},
        RunCase{"silence", {"--play", "1", "none.bnk", "m.rec"},
                "REC error :m.rec melody 1 tune: none.bnk holds none of its 2 instruments, so "
                "the render would be silence; give a bank that holds them...\n",
                1, {}},
        // One melody that cannot play, and none plays.
        RunCase{"every_melody_one_cannot", {"--play", "m.rec"},
                "REC error :m.rec melody 2 slow: a tempo gives no rate to play at (zero, below "
                "zero, not a number or infinite): at tick 0, 4 ticks a beat x 0 beats a minute x "
                "1...\n",
                1, {}}),
    ByTitle());

TEST_F(Play, ADeviceThatDoesNotOpenIsOneLine) {
  NEEDS_SOUND();
  TempDir dir;
  prepare(dir);
  set_environment("SDL_AUDIODRIVER", "nonexistent");
  const Result r = run(dir.path(), {"-q", "--play", "1", "m.rec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_OUTPUT(r.out, "");
  EXPECT_OUTPUT(r.err, "zavorin: the sound device does not open: Audio target 'nonexistent' not available\n");
}

struct UsageCase {
  const char* title;
  std::vector<std::string> args;
  std::string line;
  friend void PrintTo(const UsageCase& c, std::ostream* os) { *os << c.title; }
};

class PlayUsage : public Play, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(PlayUsage, IsAUsageError) {
  TempDir dir;
  prepare(dir);
  const Result r = run(dir.path(), GetParam().args);
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find(GetParam().line), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(
    Words, PlayUsage,
    ::testing::Values(
        UsageCase{"force", {"-f", "--play", "1", "m.rec"}, "zavorin: -f goes only with"},
        UsageCase{"json", {"--json", "--play", "1", "m.rec"}, "zavorin: --json goes only with"},
        UsageCase{"too_many", {"--play", "1", "a.bnk", "m.rec", "x"}, "--play takes MELODY RECORD or"}),
    ByTitle());

}  // namespace
