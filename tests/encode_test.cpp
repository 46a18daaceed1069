// --render into FLAC, Ogg Opus, Ogg Vorbis and MP3 through the built tool:
// each file decoded again by its format's own reference decoder, where the
// machine has it (a row is skipped, by name, where not), and judged against
// the WAV render of the same melody: FLAC the same samples, the lossy ones
// as long, and as loud over time. Then the ways to name the format
// (extension, --format), standard output and FIFOs, a whole collection,
// and a write that fails. A build without the encoding libraries refuses
// each format in one line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cctype>
#include <cstring>
#include <map>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <optional>
#include <thread>

#include "audio/loudness.h"
#include "audio/render.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

bool builds(const std::string& format) {
  return (std::string(" ") + ZAVORIN_ENCODES + " ").find(" " + format + " ") != std::string::npos;
}

#define NEEDS_FORMAT(format)                                                           \
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build cannot render"; \
  if (!builds(format)) GTEST_SKIP() << "this build cannot write " << (format)

bool have(const std::string& tool) {
  return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// A few seconds of sound: three voices of long notes that change, loud and
// soft, with a rest in the middle where the sound dies away.
Bytes song_of_seconds(int lift = 0) {
  songs::Song song;
  song.mode = 1;
  for (std::size_t v = 0; v < 3; ++v) {
    const auto pitch = static_cast<std::int16_t>(48 + lift + 5 * static_cast<int>(v));
    song.voices[v].notes = {{pitch, 8}, {static_cast<std::int16_t>(pitch + 12), 8}, {0, 8},
                            {static_cast<std::int16_t>(pitch + 7), 8}};
    song.voices[v].timbres = {{0, "piano1"}};
    song.voices[v].volumes = {{0, 0.9f}, {16, 0.4f}, {24, 1.0f}};
  }
  return songs::rol(song);
}

void prepare(const TempDir& dir) {
  const Bytes piano = songs::instrument({.feedback = 3, .output_level = 20}, {.sustaining = 1});
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}, .records = {piano}}),
                            {entry("tune", song_of_seconds()), entry("again", song_of_seconds(3)),
                             entry("third", song_of_seconds(-7))}));
}

struct Format {
  const char* word;  // as --format takes it, and the extension
  const char* tool;  // the reference decoder
  const char* decode;  // the shell command that decodes IN to raw 16-bit little-endian OUT
  int rate;
  const char* kind;  // what its error lines call it
};

const Format kFormats[] = {
    {"flac", "flac", "flac -s -d -f --force-raw-format --endian=little --sign=signed -o OUT IN",
     49716, "FLAC"},
    {"opus", "opusdec", "opusdec --quiet --rate 48000 IN OUT", 48000, "OPUS"},
    {"ogg", "oggdec", "oggdec -Q -R -o OUT IN", 49716, "OGG"},
    {"mp3", "mpg123", "mpg123 -q -e s16 -s IN > OUT", 48000, "MP3"},
};

std::string name_of(const ::testing::TestParamInfo<Format>& info) { return info.param.word; }

// The samples of raw 16-bit little-endian stereo frames.
std::vector<int> samples_of(const Bytes& raw) {
  std::vector<int> out;
  for (std::size_t i = 0; i + 1 < raw.size(); i += 2) {
    out.push_back(static_cast<std::int16_t>(static_cast<std::uint16_t>(
        static_cast<unsigned char>(raw[i]) | static_cast<unsigned char>(raw[i + 1]) << 8)));
  }
  return out;
}

// Decodes `file` of the folder by the format's decoder into its samples.
std::optional<std::vector<int>> decoded(const TempDir& dir, const Format& format,
                                        const std::string& file) {
  std::string command = format.decode;
  command.replace(command.find("IN"), 2, (dir / file).string());
  command.replace(command.find("OUT"), 3, (dir / "decoded.raw").string());
  if (std::system(command.c_str()) != 0) return std::nullopt;
  return samples_of(dir.read("decoded.raw"));
}

// The loudness of each 100 ms window, in dB below full scale.
std::vector<double> loudness(const std::vector<int>& samples, int rate) {
  const std::size_t window = static_cast<std::size_t>(rate / 10) * 2;
  std::vector<double> out;
  for (std::size_t at = 0; at + window <= samples.size(); at += window) {
    double sum = 0;
    for (std::size_t i = at; i < at + window; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(10 * std::log10(sum / double(window) / (32768.0 * 32768.0) + 1e-12));
  }
  return out;
}

class Encoded : public ::testing::TestWithParam<Format> {};

// The file decodes to the WAV's sound: FLAC to its very samples; the lossy
// formats to as many seconds, within a codec frame and its delay, and to
// the same loudness, window by window, where the WAV is not near silence.
TEST_P(Encoded, DecodesToTheSoundOfTheWav) {
  const Format& format = GetParam();
  NEEDS_FORMAT(format.word);
  if (!have(format.tool)) GTEST_SKIP() << format.tool << " is not on this machine";
  TempDir dir;
  prepare(dir);
  const std::string out = std::string("song.") + format.word;
  ASSERT_EQ(run(dir.path(), {"-q", "--render", "1", "m.rec", "song.wav"}).status, 0);
  const Result r = run(dir.path(), {"-q", "--render", "1", "m.rec", out});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  const std::vector<int> wav = samples_of(dir.read("song.wav").substr(44));
  const auto got = decoded(dir, format, out);
  ASSERT_TRUE(got.has_value()) << format.tool << " cannot decode " << out;
  if (std::string(format.word) == "flac") {
    EXPECT_TRUE(*got == wav) << "the FLAC file holds other samples than the WAV";
    return;
  }
  const double seconds = double(wav.size()) / 2 / 49716;
  EXPECT_NEAR(double(got->size()) / 2 / format.rate, seconds, 0.06);
  const std::vector<double> expected = loudness(wav, 49716);
  const std::vector<double> heard = loudness(*got, format.rate);
  int compared = 0;
  for (std::size_t i = 0; i < std::min(expected.size(), heard.size()); ++i) {
    if (expected[i] < -40) continue;
    EXPECT_NEAR(heard[i], expected[i], 3.0) << "window " << i;
    ++compared;
  }
  EXPECT_GT(compared, 10);
}

// The file carries the melody's tags, read back by mutagen: its name and
// the record file's by the JSON rule for text (a byte outside UTF-8 as code
// page 437 shows it, a control byte kept), its place among the melodies,
// the tool, and the ReplayGain the meter gives the WAV's very samples; the
// whole record file's files the album's gain too.
TEST_P(Encoded, CarriesTheTagsOfTheMelody) {
  const Format& format = GetParam();
  NEEDS_FORMAT(format.word);
  if (std::string(ZAVORIN_MUTAGEN_PYTHON).empty()) GTEST_SKIP() << "no python3 with mutagen";
  TempDir dir;
  const Bytes piano = songs::instrument({.feedback = 3, .output_level = 20}, {.sustaining = 1});
  dir.write("Best of.rec",
            record(songs::bnk({.names = {"piano1"}, .records = {piano}}),
                   {entry("tune", song_of_seconds()), entry("caf\xe9\x01", song_of_seconds(3)),
                    entry("third", song_of_seconds(-7))}));
  const std::string out = std::string("song.") + format.word;
  ASSERT_EQ(run(dir.path(), {"-q", "--render", "2", "Best of.rec", "song.wav"}).status, 0);
  const Result r = run(dir.path(), {"-q", "--render", "2", "Best of.rec", out});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto read = [&](const std::string& file) {
    const std::string command = std::string(ZAVORIN_MUTAGEN_PYTHON) + " '" + ZAVORIN_READ_TAGS +
                                "' '" + (dir / file).string() + "' >'" +
                                (dir / "tags.json").string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    const nlohmann::json report = nlohmann::json::parse(dir.read("tags.json"));
    std::map<std::string, std::string> tags;
    for (const auto& pair : report["tags"]) {
      tags[pair[0].get<std::string>()] = pair[1].get<std::string>();
    }
    return tags;
  };
  // The meter of each melody's WAV, and of the album's part that takes
  // them all in turn.
  std::vector<zavorin::Loudness> meters(3);
  zavorin::Loudness part(zavorin::Loudness::Of::album_part);
  double peak = 0;
  for (std::size_t i = 0; i < meters.size(); ++i) {
    const std::string name = std::to_string(i + 1) + ".wav";
    ASSERT_EQ(run(dir.path(), {"-q", "--render", std::to_string(i + 1), "Best of.rec", name})
                  .status,
              0);
    const Bytes bytes = dir.read(name).substr(44);
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), 2 * samples.size());
    meters[i].add(samples.data(), samples.size() / 2);
    part.next_track();
    part.add(samples.data(), samples.size() / 2);
    ASSERT_TRUE(meters[i].gain().has_value());
    peak = std::max(peak, meters[i].gain()->peak);
  }
  const auto gain = meters[1].gain();
  const auto album = zavorin::album_gain({&part}, peak);
  ASSERT_TRUE(album.has_value());
  const std::string title = "caf\xce\x98\x01";  // U+0398 for the byte 0xE9
  const std::string version = std::string("zavorin ") + ZAVORIN_VERSION;
  std::map<std::string, std::string> expected;
  if (std::string(format.word) == "mp3") {
    expected = {{"TIT2", title}, {"TALB", "Best of"}, {"TRCK", "2/3"}, {"TSSE", version},
                {"TXXX:REPLAYGAIN_TRACK_GAIN", zavorin::replay_gain_text(*gain)},
                {"TXXX:REPLAYGAIN_TRACK_PEAK", zavorin::replay_peak_text(*gain)}};
  } else {
    expected = {{"TITLE", title}, {"ALBUM", "Best of"}, {"TRACKNUMBER", "2/3"},
                {"ENCODER", version}};
    if (std::string(format.word) == "opus") {
      expected["R128_TRACK_GAIN"] = std::to_string(zavorin::r128_gain(*gain));
    } else {
      expected["REPLAYGAIN_TRACK_GAIN"] = zavorin::replay_gain_text(*gain);
      expected["REPLAYGAIN_TRACK_PEAK"] = zavorin::replay_peak_text(*gain);
    }
  }
  // Only the tags the tool writes: an encoding library may add a line of
  // its own, as Vorbis its vendor's.
  const auto ours = [](std::map<std::string, std::string> tags) {
    std::erase_if(tags, [](const auto& tag) {
      for (const char* name : {"TITLE", "ALBUM", "TRACKNUMBER", "ENCODER", "REPLAYGAIN_", "R128_",
                               "TIT2", "TALB", "TRCK", "TSSE", "TXXX:"}) {
        if (tag.first.rfind(name, 0) == 0) return false;
      }
      return true;
    });
    return tags;
  };
  EXPECT_EQ(ours(read(out)), expected);

  // The whole record file: each file its melody's tags, and the album's
  // gain over all three.
  const Result whole =
      run(dir.path(), {"-q", "-j", "2", "--format", format.word, "--render", "Best of.rec"});
  ASSERT_EQ(whole.status, 0) << whole.err;
  if (std::string(format.word) == "mp3") {
    expected["TXXX:REPLAYGAIN_ALBUM_GAIN"] = zavorin::replay_gain_text(*album);
    expected["TXXX:REPLAYGAIN_ALBUM_PEAK"] = zavorin::replay_peak_text(*album);
  } else if (std::string(format.word) == "opus") {
    expected["R128_ALBUM_GAIN"] = std::to_string(zavorin::r128_gain(*album));
  } else {
    expected["REPLAYGAIN_ALBUM_GAIN"] = zavorin::replay_gain_text(*album);
    expected["REPLAYGAIN_ALBUM_PEAK"] = zavorin::replay_peak_text(*album);
  }
  EXPECT_EQ(ours(read(std::string("2-caf__.") + format.word)), expected);

  const Result streamed =
      run(dir.path(), {"-q", "--format", format.word, "--render", "2", "Best of.rec", "-"});
  ASSERT_EQ(streamed.status, 0) << streamed.err;
  dir.write(std::string("stream.") + format.word, streamed.out);
  // A stream carries from its start the tags known before its sound: no
  // gain, and in FLAC, through libsndfile, no encoder.
  std::map<std::string, std::string> head;
  for (const auto& [name, text] : read(std::string("stream.") + format.word)) {
    std::string upper = name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    head[upper] = text;
  }
  std::erase_if(expected, [&](const auto& tag) {
    return tag.first.find("GAIN") != std::string::npos ||
           tag.first.find("PEAK") != std::string::npos ||
           (tag.first == "ENCODER" && std::string(format.word) == "flac");
  });
  EXPECT_EQ(ours(head), expected);
}

// Standard output and a FIFO, where the encoder cannot go back: a stream
// the decoder takes, the same bytes on both, the same samples for FLAC,
// and for the Ogg formats, which are written in order always, the bytes of
// a file.
TEST_P(Encoded, StreamsToStandardOutputAndAFifo) {
  const Format& format = GetParam();
  NEEDS_FORMAT(format.word);
  TempDir dir;
  prepare(dir);
  const Result r = run(dir.path(), {"-q", "--format", format.word, "--render", "1", "m.rec", "-"});
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  dir.write("stream.bin", r.out);

  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  Bytes got;
  std::thread reader([&] {
    const int fd = ::open((dir / "fifo").c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      got.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
  const Result fifo = run(dir.path(), {"-q", "--render", "--format=" + std::string(format.word),
                                       "1", "m.rec", "fifo"});
  reader.join();
  EXPECT_EQ(fifo.status, 0) << fifo.err;
  EXPECT_TRUE(got == r.out);
  const bool ogg = std::string(format.word) == "ogg" || std::string(format.word) == "opus";

  if (!have(format.tool)) return;
  const auto streamed = decoded(dir, format, "stream.bin");
  ASSERT_TRUE(streamed.has_value()) << format.tool << " cannot decode the stream";
  ASSERT_EQ(run(dir.path(), {"-q", "--render", "1", "m.rec", std::string("file.") + format.word})
                .status,
            0);
  // The file differs from the stream in its tags alone: it holds the same
  // packets of sound, which decode to its very samples.
  const auto whole = decoded(dir, format, std::string("file.") + format.word);
  ASSERT_TRUE(whole.has_value());
  if (std::string(format.word) == "flac" || ogg) {
    EXPECT_TRUE(*streamed == *whole);
  } else {
    // MP3 without its LAME header keeps the encoder's delay: a frame or two.
    EXPECT_NEAR(double(streamed->size()) / 2 / format.rate, double(whole->size()) / 2 / format.rate,
                0.06);
  }
}

// A write that fails (a file size limit) is the format's write failure,
// and leaves nothing: one of the sound, and one of the tags, which a limit
// a byte short of the tagged file's size leaves alone to fail, with the
// system's words.
TEST_P(Encoded, AFailedWriteIsToldAndLeavesNothing) {
  const Format& format = GetParam();
  NEEDS_FORMAT(format.word);
  TempDir dir;
  prepare(dir);
  const std::string out = std::string("out.") + format.word;
  ASSERT_EQ(run(dir.path(), {"-q", "--render", "1", "m.rec", out}).status, 0);
  const auto tagged = static_cast<std::int64_t>(dir.read(out).size());
  std::filesystem::remove(dir / out);
  const auto before = dir.snapshot();
  const std::string failed = std::string(format.kind) + " error :" + out + " write failed...\n";
  for (const auto& [limit, then] :
       {std::pair<std::int64_t, std::string>{4000, ""},
        {tagged - 1, "zavorin: " + out + ": the tags could not be written: File too large\n"}}) {
    // libopusenc's header holds a comment of its own that the tags take
    // the place of: such a limit stops its sound already.
    if (!then.empty() && std::string(format.word) == "opus") continue;
    const Result r = run(dir.path(), {"-q", "--render", "1", "m.rec", out}, {.file_limit = limit});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind(failed + then, 0), 0u) << r.err;
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// A forced render of the whole collection whose second melody cannot be
// written (a file size limit that only its file passes) keeps every old
// file as it was and leaves no temporary file of the melodies around it,
// written or not.
TEST_P(Encoded, AFailedMelodyOfAForcedCollectionLeavesTheOldFiles) {
  const Format& format = GetParam();
  NEEDS_FORMAT(format.word);
  TempDir dir;
  songs::Song long_song;
  long_song.mode = 1;
  for (std::size_t v = 0; v < 3; ++v) {
    long_song.voices[v].notes = {{static_cast<std::int16_t>(50 + 4 * static_cast<int>(v)), 200}};
    long_song.voices[v].timbres = {{0, "piano1"}};
  }
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}),
                            {entry("one", song_of_seconds()), entry("long", songs::rol(long_song)),
                             entry("three", song_of_seconds(5))}));
  const std::string ext = std::string(".") + format.word;
  const std::vector<std::string> names{"1-one" + ext, "2-long" + ext, "3-three" + ext};
  ASSERT_EQ(run(dir.path(), {"-q", "--format", format.word, "--render", "m.rec"}).status, 0);
  const auto limit = static_cast<std::int64_t>(
      (std::max(dir.read(names[0]).size(), dir.read(names[2]).size()) +
       dir.read(names[1]).size()) / 2);
  ASSERT_GT(dir.read(names[1]).size(), static_cast<std::size_t>(limit) + 4096);
  for (const std::string& name : names) dir.write(name, "old " + name);
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), {"-q", "-f", "-j", "3", "--format", format.word, "--render",
                                    "m.rec"},
                       {.file_limit = limit});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find(std::string(format.kind) + " error :" + names[1] + " write failed..."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(dir.snapshot(), before);
}

// The whole collection as NN-NAME.EXT of the format gives the same bytes
// on three threads at once as in turn, every file the sound of its melody
// rendered alone: a melody gives the same bytes however often, and on
// whichever thread, it is rendered, and the album's gain the same
// whichever thread measured which melody. Where the run may not hold every
// file open until the last is measured, the files carry no album gain,
// and a line says so.
TEST_P(Encoded, EveryMelodyGivesTheBytesOfEachAlone) {
  const Format& format = GetParam();
  NEEDS_FORMAT(format.word);
  TempDir dir;
  prepare(dir);
  const std::string ext = std::string(".") + format.word;
  const std::vector<std::string> names{"1-tune" + ext, "2-again" + ext, "3-third" + ext};
  const auto whole = [&](const std::string& jobs, const RunOptions& options = {}) {
    const Result r =
        run(dir.path(), {"-q", "-j", jobs, "--format", format.word, "--render", "m.rec"}, options);
    EXPECT_EQ(r.status, 0) << r.err;
    std::vector<Bytes> files;
    for (const std::string& name : names) {
      files.push_back(dir.read(name));
      std::filesystem::remove(dir / name);
    }
    return std::pair{files, r.err};
  };
  const auto [together, err] = whole("3");
  EXPECT_EQ(err, "");
  EXPECT_TRUE(whole("1").first == together);
  // 30 descriptors hold the three files and the run's own, but not beside
  // ten that the run was started with.
  EXPECT_TRUE(whole("1", {.open_files = 30}) == std::pair(together, std::string()));
  const auto [unsealed, told] = whole("1", {.open_files = 30, .inherited_files = 10});
  EXPECT_EQ(told,
            "zavorin: the files carry no album gain: this run may not hold every one of them "
            "open until the last is measured\n");
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string alone = "alone" + ext;
    ASSERT_EQ(run(dir.path(), {"-q", "--render", std::to_string(i + 1), "m.rec", alone}).status, 0);
    EXPECT_TRUE(unsealed[i] == dir.read(alone)) << names[i];
    if (have(format.tool)) {
      dir.write("sealed" + ext, together[i]);
      EXPECT_TRUE(decoded(dir, format, alone) == decoded(dir, format, "sealed" + ext)) << names[i];
    }
    std::filesystem::remove(dir / alone);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, Encoded, ::testing::ValuesIn(kFormats), name_of);

// The format OUT's extension names, in any case; any other extension, or
// none, and standard output without --format, stay WAV. --format names it
// where OUT cannot, or where OUT's extension names none.
TEST(RenderFormat, IsTheExtensionsOrTheWordsAndElseWav) {
  NEEDS_FORMAT("flac");
  TempDir dir;
  prepare(dir);
  const struct {
    std::vector<std::string> args;
    std::string file;  // made, "-" for standard output
    std::string starts;
  } cases[] = {
      {{"--render", "1", "m.rec", "a.FLAC"}, "a.FLAC", "fLaC"},
      {{"--render", "1", "m.rec", "b"}, "b", "RIFF"},
      {{"--render", "1", "m.rec", "c.rol"}, "c.rol", "RIFF"},
      {{"--render", "1", "m.rec", "-"}, "-", "RIFF"},
      {{"--render", "1", "m.rec", "--format", "flac", "-"}, "-", "fLaC"},
      {{"--format=flac", "--render", "1", "m.rec", "d"}, "d", "fLaC"},
      {{"--format", "flac", "--render", "1", "m.rec"}, "tune.flac", "fLaC"},
      {{"--format", "wav", "--render", "1", "m.rec", "e.rol"}, "e.rol", "RIFF"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Result r = run(dir.path(), args);
    ASSERT_EQ(r.status, 0) << c.file << ": " << r.err;
    const Bytes made = c.file == "-" ? r.out : dir.read(c.file);
    EXPECT_EQ(made.substr(0, 4), c.starts) << c.file;
  }
}

// --format's mistakes are usage errors that touch nothing.
TEST(RenderFormat, MistakesAreUsageErrors) {
  TempDir dir;
  prepare(dir);
  const auto before = dir.snapshot();
  const struct {
    std::vector<std::string> args;
    std::string fault;
  } cases[] = {
      {{"--format", "aac", "--render", "1", "m.rec"},
       "--format takes wav, flac, opus, ogg or mp3, not aac"},
      {{"--render", "1", "m.rec", "--format"}, "--format takes wav, flac, opus, ogg or mp3"},
      {{"--format=FLAC", "--render", "1", "m.rec"},
       "--format takes wav, flac, opus, ogg or mp3, not FLAC"},
      {{"--format", "flac", "--list", "m.rec"}, "--format goes only with --render"},
      {{"--format", "flac", "--extract", "1", "m.rec"}, "--format goes only with --render"},
      {{"--format", "flac", "--vgm", "1", "m.rec"}, "--format goes only with --render"},
      {{"--dro", "1", "m.rec", "--format", "wav"}, "--format goes only with --render"},
      {{"--format", "flac", "--render", "1", "m.rec", "a.mp3"},
       "--format flac and the extension of a.mp3 name different formats"},
  };
  for (const auto& c : cases) {
    const Result r = run(dir.path(), c.args);
    EXPECT_EQ(r.status, 2) << c.fault;
    EXPECT_EQ(r.err, "zavorin: " + c.fault + "\nTry 'zavorin --help'.\n");
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// A build without the libraries refuses each format it lacks in one line,
// before any file is made, naming the first library of the format's that
// the build lacks (its --version names those it has).
TEST(RenderFormat, ABuildWithoutTheLibrariesRefusesFirst) {
  const struct {
    std::string word;
    std::string title;
    std::vector<std::string> libraries;  // in the order they are named
  } lacking[] = {{"flac", "FLAC", {"libsndfile"}},
                 {"opus", "Opus", {"libopusenc", "libsoxr"}},
                 {"ogg", "Ogg Vorbis", {"libvorbis"}},
                 {"mp3", "MP3", {"libsndfile", "libsoxr"}}};
  const std::string linked = std::string("|") + ZAVORIN_ENCODING;
  TempDir dir;
  prepare(dir);
  const auto before = dir.snapshot();
  for (const auto& [word, title, libraries] : lacking) {
    if (builds(word)) continue;
    std::string library;
    for (const std::string& name : libraries) {
      if (linked.find("|" + name + " ") == std::string::npos) {
        library = name;
        break;
      }
    }
    const Result r = run(dir.path(), {"-q", "--render", "1", "m.rec", "out." + word});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "zavorin: this build cannot write " + title + ": it was built without " +
                         library + "\n");
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// A library that does not load as the run goes, here a file of its name
// that is no library, found first by the system's search: each format of
// libsndfile is refused before any file is made, in one line that says
// why, and --version says so; without libebur128 a render is made, with no
// gain in its tags.
TEST(RenderFormat, ALibraryThatDoesNotLoadIsToldAndNothingIsMade) {
  NEEDS_FORMAT("flac");
  if (!builds("ogg") || zavorin::loudness_library().empty()) {
    GTEST_SKIP() << "this build has no Ogg Vorbis or no loudness library";
  }
  TempDir dir;
  prepare(dir);
  ASSERT_EQ(run(dir.path(), {"-q", "--render", "1", "m.rec", "gained.ogg"}).status, 0);
  const std::filesystem::path broken = dir / "broken";
  std::filesystem::create_directory(broken);
  for (const char* name : {ZAVORIN_SNDFILE_LIBRARY, ZAVORIN_EBUR128_LIBRARY}) {
    dir.write(std::string("broken/") + name, "not a library\n");
  }
  struct Search {
    explicit Search(const std::filesystem::path& folder) {
      set_environment("LD_LIBRARY_PATH", folder.string());
    }
    ~Search() { unset_environment("LD_LIBRARY_PATH"); }
  } search(broken);
  const std::string why =
      "libsndfile does not load: " + (broken / ZAVORIN_SNDFILE_LIBRARY).string() + ": ";
  const auto before = dir.snapshot();
  for (const auto& [word, title] : {std::pair{"flac", "FLAC"}, std::pair{"mp3", "MP3"}}) {
    const Result r = run(dir.path(), {"-q", "--render", "1", "m.rec", std::string("out.") + word});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err.rfind("zavorin: cannot write " + std::string(title) + ": " + why, 0), 0u)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(dir.snapshot(), before);
  }
  const Result version = run(dir.path(), {"--version"});
  EXPECT_EQ(version.status, 0);
  for (const std::string& line :
       {"\n" + why, "\nlibebur128 does not load: " +
                        (broken / ZAVORIN_EBUR128_LIBRARY).string() + ": "}) {
    EXPECT_NE(version.out.find(line), std::string::npos) << version.out;
  }
  const Result ungained = run(dir.path(), {"-q", "--render", "1", "m.rec", "ungained.ogg"});
  ASSERT_EQ(ungained.status, 0) << ungained.err;
  EXPECT_EQ(ungained.err, "");
  const std::string gain = "REPLAYGAIN_TRACK_GAIN=";
  EXPECT_NE(dir.read("gained.ogg").find(gain), std::string::npos);
  EXPECT_EQ(dir.read("ungained.ogg").find(gain), std::string::npos);
  EXPECT_NE(dir.read("ungained.ogg").find("TITLE=tune"), std::string::npos);
}

}  // namespace
