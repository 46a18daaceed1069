// The tags of the audio files and the loudness their gains come from. Files
// of each format are made here by the formats' own encoders from a tone,
// tagged through a File, then read back by another reader (mutagen) and
// decoded again (flac, oggdec, opusdec, ffmpeg): the tags must read as
// written and the samples stay as they were. The meter is held against
// another EBU R128 meter, ffmpeg's. A case whose tools are missing says so
// and is skipped, as one is in a build without the libraries.
#include "audio/tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <numbers>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "audio/audio_format.h"
#include "audio/loudness.h"
#include "fixture.h"
#include "system/system.h"

using namespace zavorin;
using fixture::Bytes;
using fixture::ByTitle;
using fixture::TempDir;

namespace {

#define NEEDS_TAGS() \
  if (tags_library().empty()) GTEST_SKIP() << "this build has no tag library"
#define NEEDS_LOUDNESS() \
  if (loudness_library().empty()) GTEST_SKIP() << "this build has no loudness library"
#define NEEDS_TOOL(tool)                                       \
  if (std::system("command -v " tool " >/dev/null 2>&1") != 0) \
  GTEST_SKIP() << tool " is not installed"
#define NEEDS_MUTAGEN() \
  if (std::string(ZAVORIN_MUTAGEN_PYTHON).empty()) GTEST_SKIP() << "no python3 with mutagen"

constexpr int kRate = 49716;
constexpr int kOpusRate = 48000;

// `seconds` of stereo frames: a sine of `hertz` at `level` of full scale,
// the right channel half as loud; with `hertz` 0, noise of about that
// level, its highs taken away as music has few (the same numbers every run).
std::vector<std::int16_t> signal(double seconds, double hertz, double level, int rate = kRate) {
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<std::int16_t> samples(2 * frames);
  std::uint32_t noise = 12345;
  double low = 0;
  for (std::size_t i = 0; i < frames; ++i) {
    double value = 0;
    if (hertz > 0) {
      value = std::sin(2 * std::numbers::pi * hertz * static_cast<double>(i) / rate);
    } else {
      noise = noise * 1664525u + 1013904223u;
      low += (static_cast<double>(noise >> 8) / double(1u << 23) - 1.0 - low) / 8;
      value = std::clamp(3 * low, -1.0, 1.0);
    }
    samples[2 * i] = static_cast<std::int16_t>(std::lround(value * level * 32767));
    samples[2 * i + 1] = static_cast<std::int16_t>(std::lround(value * level * 32767 / 2));
  }
  return samples;
}

// A plain WAV file of those samples, as the encoders read it.
Bytes wav(const std::vector<std::int16_t>& samples, int rate = kRate) {
  const auto data = static_cast<std::uint32_t>(2 * samples.size());
  Bytes b = "RIFF" + fixture::le32(static_cast<std::int32_t>(36 + data)) + "WAVEfmt ";
  b += fixture::le32(16) + fixture::le16(1) + fixture::le16(2) + fixture::le32(rate) +
       fixture::le32(rate * 4) + fixture::le16(4) + fixture::le16(16);
  b += "data" + fixture::le32(static_cast<std::int32_t>(data));
  for (const std::int16_t s : samples) b += fixture::le16(s);
  return b;
}

// Runs a shell command; true where it exits 0.
bool shell(const std::string& command) { return std::system(command.c_str()) == 0; }

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

// Feeds `samples` to `meter` a block at a time, as a render gives them.
void feed(Loudness& meter, const std::vector<std::int16_t>& s) {
  for (std::size_t frame = 0; frame < s.size() / 2; frame += 4096) {
    EXPECT_TRUE(meter.add(s.data() + 2 * frame, std::min<std::size_t>(4096, s.size() / 2 - frame)));
  }
}

// The gain of track `at`, or that of the album, measured as the jobs of a
// render measure it: each track by a meter of its own, and the tracks in
// turn by `parts` meters of the album's parts.
Gain measured(const std::vector<std::vector<std::int16_t>>& tracks, bool album,
              std::size_t at = 0, std::size_t parts = 1) {
  std::vector<Loudness> meters(tracks.size());
  std::vector<Loudness> part_meters;
  for (std::size_t p = 0; p < parts; ++p) part_meters.emplace_back(Loudness::Of::album_part);
  double peak = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t) {
    feed(meters[t], tracks[t]);
    Loudness& part = part_meters[t % parts];
    EXPECT_TRUE(part.next_track());
    feed(part, tracks[t]);
    if (meters[t].gain()) peak = std::max(peak, meters[t].gain()->peak);
  }
  std::vector<const Loudness*> all;
  for (const Loudness& meter : part_meters) all.push_back(&meter);
  const std::optional<Gain> gain = album ? album_gain(all, peak) : meters[at].gain();
  EXPECT_TRUE(gain.has_value());
  return gain.value_or(Gain{});
}

// ffmpeg's EBU R128 meter on the WAV files, one programme after the
// other: the integrated loudness in LUFS and the true peak as a ratio to
// full scale, as it last tells them, to three decimals (the summary it
// prints rounds the loudness to one).
Gain ffmpeg_meter(const TempDir& dir, const std::vector<std::string>& files) {
  std::string inputs, concat;
  for (std::size_t i = 0; i < files.size(); ++i) {
    inputs += " -i " + quoted(dir / files[i]);
    concat += "[" + std::to_string(i) + ":a]";
  }
  const std::string graph = concat + "concat=n=" + std::to_string(files.size()) +
                            ":v=0:a=1,ebur128=peak=true:metadata=1,ametadata=mode=print:file=" +
                            (dir / "meter.txt").string();
  EXPECT_TRUE(shell("ffmpeg -nostdin -nostats -v error" + inputs + " -filter_complex '" + graph +
                    "' -f null - 2>" + quoted(dir / "ffmpeg.log")))
      << dir.read("ffmpeg.log");
  std::istringstream lines(dir.read("meter.txt"));
  Gain gain{std::nan(""), std::nan("")};
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("lavfi.r128.I=", 0) == 0) gain.loudness = std::stod(line.substr(13));
    if (line.rfind("lavfi.r128.true_peak=", 0) == 0) gain.peak = std::stod(line.substr(21));
  }
  return gain;
}

TEST(Loudness, TextsOfTheGains) {
  struct Case {
    double loudness, peak;
    const char *gain, *peak_text;
    std::int16_t r128;
  };
  const std::vector<Case> cases = {
      {-14.79, 0.9123454, "-3.21 dB", "0.912345", -2102},
      {-20.1, 1.0234567, "+2.10 dB", "1.023457", -742},
      {-18.0, 0.0, "+0.00 dB", "0.000000", -1280},
      {-18.004, 0.0000004, "+0.00 dB", "0.000000", -1279},  // never "-0.00 dB"
      {-17.996, 0.5, "+0.00 dB", "0.500000", -1281},
      {-23.0, 1.0, "+5.00 dB", "1.000000", 0},
      {-69.99, 0.001, "+51.99 dB", "0.001000", 12029},
      {-200.0, 0.0, "+182.00 dB", "0.000000", 32767},  // held within 16 bits
      {120.0, 2.0, "-138.00 dB", "2.000000", -32768},
  };
  for (const Case& c : cases) {
    const Gain gain{c.loudness, c.peak};
    EXPECT_EQ(replay_gain_text(gain), c.gain) << c.loudness;
    EXPECT_EQ(replay_peak_text(gain), c.peak_text) << c.peak;
    EXPECT_EQ(r128_gain(gain), c.r128) << c.loudness;
  }
}

// Ours and ffmpeg's, within 0.1 dB, on a tone, on noise, and on an album
// of the two, some 10 dB apart.
TEST(Loudness, AgreesWithAnotherMeter) {
  NEEDS_LOUDNESS();
  NEEDS_TOOL("ffmpeg");
  TempDir dir;
  const std::vector<std::int16_t> tone = signal(6, 997, 0.5), noise = signal(5, 0, 0.3);
  dir.write("tone.wav", wav(tone));
  dir.write("noise.wav", wav(noise));
  struct Case {
    const char* title;
    std::vector<std::string> files;
    bool album;
  };
  for (const Case& c : {Case{"tone", {"tone.wav"}, false}, Case{"noise", {"noise.wav"}, false},
                        Case{"album", {"tone.wav", "noise.wav"}, true}}) {
    std::vector<std::vector<std::int16_t>> tracks;
    for (const std::string& file : c.files) tracks.push_back(file == "tone.wav" ? tone : noise);
    const Gain ours = measured(tracks, c.album);
    const Gain theirs = ffmpeg_meter(dir, c.files);
    std::cout << c.title << ": " << ours.loudness << " LUFS, peak " << ours.peak << "; ffmpeg "
              << theirs.loudness << " LUFS, peak " << theirs.peak << "\n";
    EXPECT_NEAR(ours.loudness, theirs.loudness, 0.1) << c.title;
    EXPECT_NEAR(20 * std::log10(ours.peak), 20 * std::log10(theirs.peak), 0.1) << c.title;
  }
}

// The album's loudness is that of the blocks of all its tracks, each
// weighing as much as the others: the mean of the tracks' energy by their
// blocks, where every block passes the gates; a track more than 10 LU
// under the rest falls under the relative gate, and the album is as loud
// as the rest alone.
TEST(Loudness, AlbumOverTracksOfDifferentLoudness) {
  NEEDS_LOUDNESS();
  struct Case {
    const char* title;
    double quiet_level;
    bool gated;
  };
  for (const Case& c : {Case{"6 dB apart", 0.4, false}, Case{"18 dB apart", 0.1, true}}) {
    const std::vector<std::int16_t> loud = signal(4, 440, 0.8),
                                    quiet = signal(8, 440, c.quiet_level);
    const Gain a = measured({loud, quiet}, false, 0), b = measured({loud, quiet}, false, 1);
    const Gain album = measured({loud, quiet}, true);
    EXPECT_NEAR(a.loudness - b.loudness, 20 * std::log10(0.8 / c.quiet_level), 0.05) << c.title;
    // 37 and 77 blocks of 400 ms, 100 ms apart.
    const double energy =
        (37 * std::pow(10, a.loudness / 10) + 77 * std::pow(10, b.loudness / 10)) / 114;
    EXPECT_NEAR(album.loudness, c.gated ? a.loudness : 10 * std::log10(energy), 0.05) << c.title;
    EXPECT_EQ(album.peak, a.peak) << c.title;
  }
}

// Silence has no loudness: no gain, and an album of it none; among other
// tracks, its blocks fall below the gate and leave the album's loudness as
// the others make it.
TEST(Loudness, SilenceHasNoGain) {
  NEEDS_LOUDNESS();
  const std::vector<std::int16_t> silence(2 * kRate * 3, 0), tone = signal(3, 440, 0.5);
  Loudness quiet, other;
  ASSERT_TRUE(quiet.add(silence.data(), silence.size() / 2));
  ASSERT_TRUE(other.add(tone.data(), tone.size() / 2));
  EXPECT_FALSE(quiet.gain().has_value());
  EXPECT_FALSE(album_gain({&quiet}, 0).has_value());
  EXPECT_FALSE(album_gain({}, 0).has_value());
  const std::optional<Gain> album = album_gain({&quiet, &other}, other.gain()->peak);
  ASSERT_TRUE(album.has_value());
  EXPECT_NEAR(album->loudness, other.gain()->loudness, 1e-9);
  EXPECT_EQ(album->peak, other.gain()->peak);
}

// Tracks taken in turn by meters of the album's parts, in any split among
// them, give the album the loudness that a meter of each track gives it:
// no block spans two tracks, and none is lost. Without next_track(), the
// blocks across the end of one track and the start of the next count too.
TEST(Loudness, AlbumPartsMeasureAsTheTracksDo) {
  NEEDS_LOUDNESS();
  // Lengths that end within a block, tones whose filter memory would
  // carry over, a track of silence among them.
  const std::vector<std::vector<std::int16_t>> tracks = {
      signal(2.37, 440, 0.8), signal(1.93, 0, 0.05), std::vector<std::int16_t>(2 * 30000, 0),
      signal(3.11, 3000, 0.5), signal(0.7, 120, 0.9)};
  std::vector<Loudness> meters(tracks.size());
  for (std::size_t t = 0; t < tracks.size(); ++t) feed(meters[t], tracks[t]);
  std::vector<const Loudness*> each;
  for (const Loudness& meter : meters) each.push_back(&meter);
  const std::optional<Gain> alone = album_gain(each, 1);
  ASSERT_TRUE(alone.has_value());
  for (const std::size_t parts : {1u, 2u, 5u}) {
    EXPECT_DOUBLE_EQ(measured(tracks, true, 0, parts).loudness, alone->loudness) << parts;
  }
  Loudness joined(Loudness::Of::album_part);
  for (const std::vector<std::int16_t>& track : tracks) feed(joined, track);
  const std::optional<Gain> run_on = album_gain({&joined}, 1);
  ASSERT_TRUE(run_on.has_value());
  EXPECT_GT(std::abs(run_on->loudness - alone->loudness), 1e-6);
  // A meter of a part tells no gain of its own.
  EXPECT_FALSE(joined.gain().has_value());
}

// The tags of one format: how a file of it is made from a WAV file, how
// its samples are decoded to a file, and the names of its tags.
struct Format {
  const char* title;
  AudioFormat format;
  const char* encoder;  // the program each command needs
  const char* decoder;
  int rate;
  std::string encode;  // IN and OUT stand for the files
  std::string decode;
  friend void PrintTo(const Format& f, std::ostream* os) { *os << f.title; }
};

const std::vector<Format> kFormats = {
    {"flac", AudioFormat::flac, "flac", "flac", kRate, "flac -s -f --no-padding -o OUT IN",
     "flac -s -d -f -o OUT IN"},
    {"ogg", AudioFormat::ogg, "oggenc", "oggdec", kRate, "oggenc -Q -o OUT IN",
     "oggdec -Q -o OUT IN"},
    {"opus", AudioFormat::opus, "opusenc", "opusdec", kOpusRate, "opusenc --quiet IN OUT",
     "opusdec --quiet --no-dither IN OUT"},
    {"mp3", AudioFormat::mp3, "ffmpeg", "ffmpeg", kRate,
     "ffmpeg -nostdin -v error -y -i IN -c:a libmp3lame -b:a 128k OUT",
     "ffmpeg -nostdin -v error -y -i IN -f s16le OUT"},
};

std::string with_files(std::string command, const std::filesystem::path& in,
                       const std::filesystem::path& out) {
  command.replace(command.find("IN"), 2, quoted(in));
  command.replace(command.find("OUT"), 3, quoted(out));
  return command;
}

class Tags : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    NEEDS_TAGS();
    NEEDS_MUTAGEN();
    const Format& f = GetParam();
    if (!shell(std::string("command -v ") + f.encoder + " >/dev/null && command -v " + f.decoder +
               " >/dev/null")) {
      GTEST_SKIP() << f.encoder << " or " << f.decoder << " is not installed";
    }
    dir.write("tone.wav", wav(signal(2, 440, 0.5, f.rate), f.rate));
    ASSERT_TRUE(shell(with_files(f.encode, dir / "tone.wav", path())));
    before = decoded();
    ASSERT_FALSE(before.empty());
  }

  std::filesystem::path path() const {
    return dir / (std::string("tone") + std::string(format_extension(GetParam().format)));
  }

  Bytes decoded() {
    EXPECT_TRUE(shell(with_files(GetParam().decode, path(), dir / "decoded")));
    return dir.read("decoded");
  }

  // Writes the tags through a File of the whole file, opened so.
  bool write(const AudioTags& tags, Access access = Access::read_write) {
    File file = open_regular(path().string().c_str(), access);
    EXPECT_TRUE(file);
    const bool written = write_tags(file, GetParam().format, tags);
    EXPECT_TRUE(file.close());
    return written;
  }

  // The tags mutagen reads, each name with its texts.
  std::map<std::string, std::vector<std::string>> read(nlohmann::json* report = nullptr) {
    const std::string command = std::string(ZAVORIN_MUTAGEN_PYTHON) + " " +
                                quoted(std::filesystem::path(ZAVORIN_READ_TAGS)) + " " +
                                quoted(path()) + " >" + quoted(dir / "tags.json");
    EXPECT_TRUE(shell(command));
    const nlohmann::json json = nlohmann::json::parse(dir.read("tags.json"));
    std::map<std::string, std::vector<std::string>> tags;
    for (const auto& pair : json["tags"]) tags[pair[0]].push_back(pair[1]);
    if (report != nullptr) *report = json;
    return tags;
  }

  // The names and texts each format should carry for `tags`.
  std::map<std::string, std::vector<std::string>> expected(const AudioTags& tags) const {
    const bool id3 = GetParam().format == AudioFormat::mp3;
    const bool opus = GetParam().format == AudioFormat::opus;
    std::map<std::string, std::vector<std::string>> want;
    const auto put = [&](const char* xiph, const char* frame, const std::string& text) {
      if (text.empty()) return;
      want[id3 ? (frame != nullptr ? frame : std::string("TXXX:") + xiph) : xiph].push_back(text);
    };
    std::string track;
    if (tags.track > 0) track = std::to_string(tags.track);
    if (tags.track > 0 && tags.tracks > 0) track += "/" + std::to_string(tags.tracks);
    put("TITLE", "TIT2", tags.title);
    put("ALBUM", "TALB", tags.album);
    put("TRACKNUMBER", "TRCK", track);
    put("ENCODER", "TSSE", tags.encoder);
    for (const auto& [kind, gain] :
         {std::pair{"TRACK", tags.track_gain}, {"ALBUM", tags.album_gain}}) {
      if (!gain) continue;
      if (opus) {
        put(("R128_" + std::string(kind) + "_GAIN").c_str(), nullptr,
            std::to_string(r128_gain(*gain)));
      } else {
        put(("REPLAYGAIN_" + std::string(kind) + "_GAIN").c_str(), nullptr,
            replay_gain_text(*gain));
        put(("REPLAYGAIN_" + std::string(kind) + "_PEAK").c_str(), nullptr,
            replay_peak_text(*gain));
      }
    }
    return want;
  }

  TempDir dir;
  Bytes before;
};

// A title of text a name may hold, as the caller gives it: accented and
// other scripts, a quote, a control character, and long.
const std::string kTitle =
    "Z\xC3\xA1vor \xE2\x99\xAA \xD0\x96\xE5\xA3\xB0 \"quoted\" \x01 end " + std::string(600, 'x');

AudioTags full_tags() {
  AudioTags tags;
  tags.title = kTitle;
  tags.album = "Album \xC3\xA9t\xC3\xA9";
  tags.track = 3;
  tags.tracks = 12;
  tags.encoder = "zavorin 1.1.0";
  tags.track_gain = Gain{-14.79, 0.912345};
  tags.album_gain = Gain{-20.1, 1.0234567};
  return tags;
}

TEST_P(Tags, ReadBackAsWrittenAndTheSamplesStay) {
  const AudioTags tags = full_tags();
  ASSERT_TRUE(write(tags));
  nlohmann::json report;
  std::map<std::string, std::vector<std::string>> found = read(&report);
  // What the encoders wrote of their own, which tags of ours replace.
  found.erase("WAVEFORMATEXTENSIBLE_CHANNEL_MASK");
  EXPECT_EQ(found, expected(tags));
  if (GetParam().format == AudioFormat::mp3) {
    EXPECT_EQ(report["id3"], "2.3");
  }
  if (GetParam().format == AudioFormat::opus) {
    EXPECT_EQ(report["output_gain"], 0);
  }
  EXPECT_TRUE(decoded() == before) << "the samples changed";
}

// Written again over tags of its own: longer, then shorter, then with
// fewer tags (no album, no gains). The stale ones go, the file stays whole.
TEST_P(Tags, WrittenAgainReplacesTheOldTags) {
  AudioTags tags = full_tags();
  ASSERT_TRUE(write(tags));
  tags.title = std::string(5000, 'L');
  ASSERT_TRUE(write(tags));
  EXPECT_EQ(read(), expected(tags));
  tags.title = "short";
  tags.album.clear();
  tags.tracks = 0;
  tags.track_gain.reset();
  tags.album_gain.reset();
  ASSERT_TRUE(write(tags));
  EXPECT_EQ(read(), expected(tags));
  EXPECT_TRUE(decoded() == before) << "the samples changed";
}

// A file the tags cannot be written into is left as it was: one of
// another format, and one the File may only read.
TEST_P(Tags, RefusedFilesStayAsTheyWere) {
  const Bytes file = dir.read(path().filename().string());
  EXPECT_FALSE(write(full_tags(), Access::read));
  EXPECT_TRUE(dir.read(path().filename().string()) == file);
  for (const Bytes& other : {Bytes(3000, 'x'), wav(signal(1, 440, 0.5)), Bytes()}) {
    dir.write(path().filename().string(), other);
    EXPECT_FALSE(write(full_tags()));
    EXPECT_TRUE(dir.read(path().filename().string()) == other);
  }
}

// An ID3v1 tag behind the frames. FLAC keeps it: TagLib writes it again
// where it stood, which must still be the last 128 bytes after the tag in
// front has grown, with nothing between. MP3 loses it, for its one ID3v2
// tag.
TEST_P(Tags, TagBehindTheFrames) {
  const bool kept = GetParam().format == AudioFormat::flac;
  if (!kept && GetParam().format != AudioFormat::mp3) GTEST_SKIP() << "no ID3v1 tag in Ogg";
  Bytes id3v1 = "TAG" + std::string("behind");
  id3v1.resize(127, '\0');
  id3v1 += '\xFF';
  const std::string name = path().filename().string();
  const Bytes file = dir.read(name);
  dir.write(name, file + id3v1);
  ASSERT_TRUE(write(full_tags()));
  const Bytes after = dir.read(name);
  EXPECT_GT(after.size(), file.size() + 128);
  EXPECT_EQ(after.substr(after.size() - 128) == id3v1, kept);
  EXPECT_EQ(after.find("TAGbehind") != Bytes::npos, kept);
  EXPECT_EQ(read()[kept ? "TITLE" : "TIT2"], std::vector<std::string>{kTitle});
  // The decoder takes no tag behind the frames.
  if (kept) dir.write(name, after.substr(0, after.size() - 128));
  EXPECT_TRUE(decoded() == before) << "the samples changed";
}

INSTANTIATE_TEST_SUITE_P(Formats, Tags, ::testing::ValuesIn(kFormats), ByTitle());

TEST(Tags, WavFilesAreLeftAlone) {
  TempDir dir;
  const Bytes bytes = wav(signal(1, 440, 0.5));
  dir.write("a.wav", bytes);
  File file = open_regular((dir / "a.wav").string().c_str(), Access::read_write);
  EXPECT_TRUE(write_tags(file, AudioFormat::wav, full_tags()));
  EXPECT_TRUE(file.close());
  EXPECT_TRUE(dir.read("a.wav") == bytes);
}

// The peak of this process's memory (VmHWM) in KiB; -1 where the system
// does not tell it.
long peak_memory_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// A tag put in front of 50 MB of MP3 frames moves them all, a block at a
// time: the memory of the process grows by no more than a few blocks, and
// every byte lands where it belongs.
TEST(Tags, TagInFrontOfALargeFileTakesLittleMemory) {
  NEEDS_TAGS();
  NEEDS_TOOL("ffmpeg");
  if (peak_memory_kib() < 0) GTEST_SKIP() << "this system does not tell the memory's peak";
  TempDir dir;
  dir.write("tone.wav", wav(signal(1, 440, 0.5)));
  ASSERT_TRUE(shell("ffmpeg -nostdin -v error -i " + quoted(dir / "tone.wav") +
                    " -c:a libmp3lame -write_xing 0 -id3v2_version 0 " + quoted(dir / "one.mp3")));
  const Bytes frames = dir.read("one.mp3");
  constexpr std::int64_t kSize = 50 * 1000 * 1000;
  const std::int64_t copies = kSize / static_cast<std::int64_t>(frames.size()) + 1;
  {
    std::ofstream out(dir / "large.mp3", std::ios::binary);
    for (std::int64_t i = 0; i < copies; ++i)
      out.write(frames.data(), static_cast<std::streamsize>(frames.size()));
    ASSERT_TRUE(out.flush());
  }
  const long peak_before = peak_memory_kib();
  File file = open_regular((dir / "large.mp3").string().c_str(), Access::read_write);
  ASSERT_TRUE(write_tags(file, AudioFormat::mp3, full_tags()));
  ASSERT_TRUE(file.close());
  const long peak_after = peak_memory_kib();
  std::cout << "tagging a file of " << copies * static_cast<std::int64_t>(frames.size())
            << " bytes: the memory's peak rose from " << peak_before << " KiB to " << peak_after
            << " KiB\n";
  RecordProperty("peak_rise_kib", std::to_string(peak_after - peak_before));
  EXPECT_LT(peak_after - peak_before, 4096);

  // The tag, then the frames, each where it belongs.
  std::ifstream in(dir / "large.mp3", std::ios::binary);
  char header[10];
  ASSERT_TRUE(in.read(header, sizeof header));
  ASSERT_EQ(std::string(header, 3), "ID3");
  EXPECT_EQ(header[3], 3);
  const std::int64_t tag = 10 + ((header[6] & 0x7F) << 21 | (header[7] & 0x7F) << 14 |
                                 (header[8] & 0x7F) << 7 | (header[9] & 0x7F));
  in.seekg(tag);
  Bytes copy(frames.size(), '\0');
  std::int64_t whole = 0;
  while (in.read(copy.data(), static_cast<std::streamsize>(copy.size()))) {
    if (copy != frames) break;
    ++whole;
  }
  EXPECT_EQ(whole, copies);
  EXPECT_EQ(in.gcount(), 0);
}

}  // namespace
