// --vgm and --dro: the files hold the very writes AdPlug's ROL player makes
// to its chip, at the frames the render makes them, and play back as the
// render sounds. The writes are taken here through a stand-in of the chip
// interface of the test's own, the files parsed back field by field, and
// played through AdPlug's emulator and its DRO 2 player.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "audio/render.h"
#include "audio/wav.h"
#include "fixture.h"
#include "rol/player.h"
#include "songs.h"

#if ZAVORIN_TEST_ADPLUG
#define stricmp strcasecmp
#include <adplug/dro2.h>
#include <adplug/fprovide.h>
#include <adplug/nemuopl.h>
#include <adplug/rol.h>
#undef stricmp
#endif
#if ZAVORIN_TEST_ZLIB
#include <zlib.h>
#endif

using namespace fixture;

namespace {

#define NEEDS_PLAYBACK()                                                                     \
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library"

constexpr std::int64_t kChipRate = zavorin::rol::kChipRate;

std::uint32_t u32(const Bytes& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(b.at(at + static_cast<std::size_t>(i)));
  return v;
}
std::uint32_t u16(const Bytes& b, std::size_t at) {
  return static_cast<unsigned char>(b.at(at)) | static_cast<unsigned>(static_cast<unsigned char>(b.at(at + 1))) << 8;
}
unsigned u8(const Bytes& b, std::size_t at) { return static_cast<unsigned char>(b.at(at)); }

// One write to the chip: where it stands (a frame, a sample or a
// millisecond), the register and the byte.
struct Write {
  std::int64_t at;
  int reg;
  int value;
  bool operator==(const Write&) const = default;
  friend void PrintTo(const Write& w, std::ostream* os) { *os << w.at << ":" << w.reg << "=" << w.value; }
};

#if ZAVORIN_TEST_ADPLUG
// Frames as the documented roundings give them, half up.
std::int64_t sample_of(std::int64_t frame) { return (frame * 44100 * 2 + kChipRate) / (2 * kChipRate); }
std::int64_t ms_of(std::int64_t frame) { return (frame * 1000 * 2 + kChipRate) / (2 * kChipRate); }

std::vector<Write> mapped(const std::vector<Write>& frames, std::int64_t (*to)(std::int64_t)) {
  std::vector<Write> out = frames;
  for (Write& w : out) w.at = to(w.at);
  return out;
}

#endif

// A bank of sounding instruments for every_event(), its names in the
// player's order.
Bytes every_event_bank() {
  std::vector<std::string> names = songs::every_event_instruments();
  std::sort(names.begin(), names.end());
  songs::Bank bank;
  int n = 0;
  for (const std::string& name : names) {
    bank.names.push_back(name);
    bank.records.push_back(songs::instrument({.multiple = 1 + n, .feedback = n % 8, .output_level = 10 + n},
                                             {.attack = 12 - n, .decay = 2 + n, .release = 4}));
    ++n;
  }
  return songs::bnk(bank);
}

songs::Song every_event(int mode, int ticks_per_beat) {
  songs::Song song = songs::every_event();
  song.mode = static_cast<std::uint8_t>(mode);
  song.ticks_per_beat = static_cast<std::uint16_t>(ticks_per_beat);
  return song;
}

// A little-endian UTF-16 string as the test compares it.
std::u16string utf16(const Bytes& b, std::size_t& at) {
  std::u16string s;
  for (;;) {
    const auto unit = static_cast<char16_t>(u16(b, at));
    at += 2;
    if (unit == 0) return s;
    s += unit;
  }
}

// A VGM file read back: its header fields, its writes at their samples,
// where its data ends, and its GD3 strings.
struct Vgm {
  bool parsed = false;
  std::vector<Write> writes;
  std::int64_t end_sample = 0;  // the samples of all its waits
  std::size_t data_end = 0;     // behind the 0x66
  std::vector<std::u16string> tags;
  std::uint32_t gd3_version = 0;
};

Vgm parse_vgm(const Bytes& b) {
  Vgm v;
  if (b.size() < 0x80 || b.compare(0, 4, "Vgm ") != 0) return v;
  std::size_t at = 0x34 + u32(b, 0x34);
  for (;;) {
    const unsigned command = u8(b, at++);
    if (command == 0x5A) {
      v.writes.push_back({v.end_sample, static_cast<int>(u8(b, at)), static_cast<int>(u8(b, at + 1))});
      at += 2;
    } else if (command == 0x61) {
      v.end_sample += u16(b, at);
      at += 2;
    } else if (command == 0x62 || command == 0x63) {
      v.end_sample += command == 0x62 ? 735 : 882;
    } else if (command >= 0x70 && command <= 0x7F) {
      v.end_sample += command - 0x70 + 1;
    } else if (command == 0x66) {
      break;
    } else {
      ADD_FAILURE() << "command " << command << " at " << at - 1;
      return v;
    }
  }
  v.data_end = at;
  std::size_t gd3 = 0x14 + u32(b, 0x14);
  if (b.compare(gd3, 4, "Gd3 ") != 0) return v;
  v.gd3_version = u32(b, gd3 + 4);
  const std::size_t end = gd3 + 12 + u32(b, gd3 + 8);
  for (std::size_t s = gd3 + 12; s < end;) v.tags.push_back(utf16(b, s));
  v.parsed = end == b.size();
  return v;
}

// A DRO 2.0 file read back: its writes at their milliseconds.
struct Dro {
  bool parsed = false;
  std::vector<Write> writes;
  std::int64_t end_ms = 0;
  std::string codemap;
  std::uint32_t pairs = 0;
};

Dro parse_dro(const Bytes& b) {
  Dro d;
  if (b.size() < 26 || b.compare(0, 8, "DBRAWOPL") != 0) return d;
  d.pairs = u32(b, 12);
  const unsigned short_code = u8(b, 23), long_code = u8(b, 24), entries = u8(b, 25);
  d.codemap = b.substr(26, entries);
  std::size_t at = 26 + entries;
  for (std::uint32_t i = 0; i < d.pairs; ++i, at += 2) {
    const unsigned index = u8(b, at), value = u8(b, at + 1);
    if (index == short_code) {
      d.end_ms += value + 1;
    } else if (index == long_code) {
      d.end_ms += (value + 1) * 256;
    } else if (index < entries) {
      d.writes.push_back({d.end_ms, static_cast<unsigned char>(d.codemap[index]), static_cast<int>(value)});
    } else {
      ADD_FAILURE() << "index " << index << " outside the codemap";
      return d;
    }
  }
  d.parsed = at == b.size();
  return d;
}

#if ZAVORIN_TEST_ADPLUG
Bytes gunzip(const Bytes& packed) {
#if ZAVORIN_TEST_ZLIB
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 15 + 16), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(packed.data()));
  z.avail_in = static_cast<uInt>(packed.size());
  Bytes out;
  char block[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(block);
    z.avail_out = sizeof block;
    status = inflate(&z, Z_NO_FLUSH);
    out.append(block, sizeof block - z.avail_out);
  }
  EXPECT_EQ(status, Z_STREAM_END);
  EXPECT_EQ(z.avail_in, 0u) << "bytes behind the gzip member";
  inflateEnd(&z);
  return out;
#else
  (void)packed;
  return Bytes();
#endif
}


// The stand-in of the chip interface: every write, at the frame the
// render has reached, and, where given, on to a real chip.
class Recorder : public Copl {
 public:
  explicit Recorder(Copl* chip = nullptr) : chip_(chip) {}
  void write(int reg, int value) override {
    EXPECT_EQ(currChip, 0) << "a write to the second chip";
    writes.push_back({frame, reg, value});
    if (chip_ != nullptr) chip_->write(reg, value);
  }
  void init() override {
    if (chip_ != nullptr) chip_->init();
  }
  std::vector<Write> writes;
  std::int64_t frame = 0;

 private:
  Copl* chip_;
};

// The writes AdPlug's ROL player makes as it plays the song with the bank,
// tick by tick, each at the frames of the ticks before it; and the frames
// of all its ticks.
struct Played {
  std::vector<Write> writes;
  std::int64_t frames = 0;
};

Played play_rol(const TempDir& dir, const Bytes& rol, const Bytes& bank) {
  dir.write("melody.rol", rol);
  dir.write("standard.bnk", bank);
  Recorder chip;
  CrolPlayer player(&chip);
  CProvider_Filesystem files;
  EXPECT_TRUE(player.load((dir / "melody.rol").string(), files));
  zavorin::rol::FrameCount count(zavorin::kMaxWavFrames);
  for (bool more = true; more;) {
    more = player.update();
    chip.frame += count.add(player.getrefresh());
  }
  return {chip.writes, chip.frame};
}

// The 16-bit stereo samples of the emulator the render plays through, given
// the writes at their frames, up to `frames`.
std::vector<std::int16_t> replay(const std::vector<Write>& writes, std::int64_t frames) {
  CNemuopl chip(static_cast<int>(kChipRate));
  chip.init();
  std::vector<std::int16_t> samples(static_cast<std::size_t>(frames) * 2);
  std::int64_t made = 0;
  const auto make_to = [&](std::int64_t to) {
    while (made < to) {
      const int block = static_cast<int>(std::min<std::int64_t>(to - made, 4096));
      chip.update(samples.data() + made * 2, block);
      made += block;
    }
  };
  for (const Write& w : writes) {
    make_to(std::min(w.at, frames));
    chip.write(w.reg, w.value);
  }
  make_to(frames);
  return samples;
}

std::vector<std::int16_t> wav_samples(const Bytes& wav) {
  std::vector<std::int16_t> samples((wav.size() - zavorin::kWavHeaderSize) / 2);
  std::memcpy(samples.data(), wav.data() + zavorin::kWavHeaderSize, samples.size() * 2);
  return samples;
}

// The loudness of each window of `frames` frames, as its RMS.
std::vector<double> loudness(const std::vector<std::int16_t>& samples, std::size_t frames) {
  std::vector<double> out;
  for (std::size_t at = 0; at + frames * 2 <= samples.size(); at += frames * 2) {
    double sum = 0;
    for (std::size_t i = at; i < at + frames * 2; ++i) sum += double(samples[i]) * samples[i];
    out.push_back(std::sqrt(sum / double(frames * 2)));
  }
  return out;
}

// The loudness of the two agrees, window by window, within a part of the
// loudest window: timings a frame or a millisecond apart move little sound.
void expect_same_loudness(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& want,
                          std::size_t window, double part) {
  const std::vector<double> a = loudness(got, window), b = loudness(want, window);
  ASSERT_EQ(a.size(), b.size());
  const double loudest = *std::max_element(b.begin(), b.end());
  ASSERT_GT(loudest, 100.0) << "the song is silent: the test would show nothing";
  for (std::size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], b[i], loudest * part) << "window " << i;
  }
}

struct Made {
  Bytes vgm, vgz, dro, wav;
};

// The files the tool makes of the song's one melody, with the bank.
Made make_files(const TempDir& dir, const Bytes& rol, const Bytes& bank, bool with_wav = false) {
  dir.write("m.rec", record(bank, {entry("tune", rol)}));
  Made made;
  for (const auto& [word, name, out] : {std::tuple{"--vgm", "out.vgm", &made.vgm},
                                       std::tuple{"--vgm", "out.vgz", &made.vgz},
                                       std::tuple{"--dro", "out.dro", &made.dro},
                                       std::tuple{"--render", "out.wav", &made.wav}}) {
    if (out == &made.vgz && std::string(ZAVORIN_ZLIB_NAME).empty()) continue;
    if (out == &made.wav && !with_wav) continue;
    const Result r = run(dir.path(), {"-q", word, "1", "m.rec", name});
    EXPECT_EQ(r.status, 0) << word << " " << name << ": " << r.err;
    EXPECT_EQ(r.err, "");
    *out = dir.read(name);
  }
  return made;
}

struct SongCase {
  const char* title;
  int mode;
  int ticks_per_beat;
};

// The song of the case, its bank, and the writes the player makes of them.
class ChipFiles : public ::testing::TestWithParam<SongCase> {
 protected:
  void SetUp() override {
    NEEDS_PLAYBACK();
    rol = songs::rol(every_event(GetParam().mode, GetParam().ticks_per_beat));
    played = play_rol(dir, rol, bank);
  }

  TempDir dir;
  Bytes rol;
  const Bytes bank = every_event_bank();
  Played played;
};

// Both files hold the player's writes, each at its frame's sample or
// millisecond, and end at the render's last frame; the .vgz is the .vgm.
TEST_P(ChipFiles, HoldThePlayersWritesAtTheirFrames) {
  ASSERT_GT(played.writes.size(), 50u);
  // Percussive mode sets its bit in 0xBD, as the player does.
  const bool percussive = std::any_of(played.writes.begin(), played.writes.end(), [](const Write& w) {
    return w.reg == 0xBD && (w.value & 0x20) != 0;
  });
  EXPECT_EQ(percussive, GetParam().mode == 0);

  const Made made = make_files(dir, rol, bank);
  const Vgm vgm = parse_vgm(made.vgm);
  ASSERT_TRUE(vgm.parsed);
  EXPECT_EQ(vgm.writes, mapped(played.writes, sample_of));
  EXPECT_EQ(vgm.end_sample, sample_of(played.frames));
  EXPECT_EQ(u32(made.vgm, 0x18), sample_of(played.frames));
  if (!made.vgz.empty()) {
    EXPECT_TRUE(gunzip(made.vgz) == made.vgm) << "the .vgz is not the .vgm";
  }

  const Dro dro = parse_dro(made.dro);
  ASSERT_TRUE(dro.parsed);
  EXPECT_EQ(dro.writes, mapped(played.writes, ms_of));
  EXPECT_EQ(dro.end_ms, ms_of(played.frames));
  EXPECT_EQ(u32(made.dro, 16), ms_of(played.frames));
  // Each register once, in the order of its first write.
  std::string first_use;
  for (const Write& w : played.writes) {
    if (first_use.find(static_cast<char>(w.reg)) == std::string::npos) first_use += static_cast<char>(w.reg);
  }
  EXPECT_TRUE(dro.codemap == first_use);
}

// The VGM's writes, played into the render's emulator, give the render's
// samples: exactly at the frames the player made them, and within a frame
// of them at the frames its samples stand for. The DRO, played by
// AdPlug's own DRO 2 player, makes the same writes within a millisecond
// of theirs, and sounds as the render does.
TEST_P(ChipFiles, SoundAsTheRender) {
  const Made made = make_files(dir, rol, bank, true);
  const std::vector<std::int16_t> render = wav_samples(made.wav);
  ASSERT_EQ(static_cast<std::int64_t>(render.size()), played.frames * 2);
  EXPECT_TRUE(replay(played.writes, played.frames) == render) << "the writes miss some of the render";

  std::vector<Write> at_frames = parse_vgm(made.vgm).writes;
  ASSERT_EQ(at_frames.size(), played.writes.size());
  for (std::size_t i = 0; i < at_frames.size(); ++i) {
    at_frames[i].at = (at_frames[i].at * kChipRate * 2 + 44100) / (2 * 44100);
    EXPECT_LE(std::abs(at_frames[i].at - played.writes[i].at), 1) << "write " << i;
  }
  expect_same_loudness(replay(at_frames, played.frames), render, 441, 0.02);

  // The DRO 2 player, as a host plays it: an update, then 1 / refresh
  // seconds of the chip.
  dir.write("out.dro", made.dro);
  CNemuopl chip(static_cast<int>(kChipRate));
  Recorder recorder(&chip);
  Cdro2Player player(&recorder);
  CProvider_Filesystem files;
  ASSERT_TRUE(player.load((dir / "out.dro").string(), files));
  std::vector<std::int16_t> sound;
  double due = 0;
  while (player.update()) {
    due += kChipRate / player.getrefresh();
    const auto frames = static_cast<std::int64_t>(due) - recorder.frame;
    std::vector<std::int16_t> block(static_cast<std::size_t>(frames) * 2);
    if (frames > 0) chip.update(block.data(), static_cast<int>(frames));
    sound.insert(sound.end(), block.begin(), block.end());
    recorder.frame += frames;
  }
  ASSERT_EQ(recorder.writes.size(), played.writes.size());
  for (std::size_t i = 0; i < played.writes.size(); ++i) {
    EXPECT_EQ(recorder.writes[i].reg, played.writes[i].reg) << "write " << i;
    EXPECT_EQ(recorder.writes[i].value, played.writes[i].value) << "write " << i;
    EXPECT_LE(std::abs(recorder.writes[i].at - played.writes[i].at), kChipRate / 1000 + 1) << "write " << i;
  }
  EXPECT_LE(std::abs(recorder.frame - played.frames), kChipRate / 1000 + 1);
  // Voices that sound together meet at other phases where their writes
  // move by up to a millisecond: the loudness of a tenth of a second moves
  // by a tenth at most, where a note missed or misplaced moves it more.
  sound.resize(render.size());
  expect_same_loudness(sound, render, 4972, 0.15);
}

INSTANTIATE_TEST_SUITE_P(
    Songs, ChipFiles,
    ::testing::Values(SongCase{"percussive_1", 0, 1}, SongCase{"percussive_4", 0, 4},
                      SongCase{"percussive_60", 0, 60}, SongCase{"percussive_200", 0, 200},
                      SongCase{"melodic_1", 1, 1}, SongCase{"melodic_4", 1, 4},
                      SongCase{"melodic_60", 1, 60}, SongCase{"melodic_200", 1, 200}),
    ByTitle());
#endif

}  // namespace

namespace {

// A record file of the tune under a name with a control byte and bytes
// that are no UTF-8, and its files as the tool writes them.
struct Tagged {
  TempDir dir;
  Bytes vgm, dro;
};

const Bytes kOddName = "a\x01\xc3\xa9\xff";

// The header of a VGM file of these sizes, as the format lays it out.
Bytes vgm_header(std::uint32_t size, std::uint32_t gd3_at, std::uint32_t samples) {
  Bytes h = "Vgm " + le32(static_cast<std::int32_t>(size - 4)) + le32(0x151) + Bytes(8, '\0') +
            le32(static_cast<std::int32_t>(gd3_at - 0x14)) + le32(static_cast<std::int32_t>(samples)) +
            Bytes(0x34 - 0x1C, '\0') + le32(0x4C) + Bytes(0x50 - 0x38, '\0') + le32(3579545);
  return h + Bytes(0x80 - h.size(), '\0');
}

// Each field of the header and of the GD3 block: the tags tell the melody's
// name and the record file's by the JSON rule (valid UTF-8 kept, other
// bytes as code page 437 shows them, control bytes as they are), the
// tool's version, the ticks a beat and the bank.
TEST(VgmFile, HeaderAndTagsFieldByField) {
  NEEDS_PLAYBACK();
  TempDir dir;
  dir.write("my songs.rec", record(every_event_bank(), {entry(kOddName, songs::rol(every_event(1, 4)))}));
  dir.write("other.bnk", every_event_bank());
  for (const auto& [args, bank] :
       {std::pair{std::vector<std::string>{"-q", "--vgm", "1", "my songs.rec", "out.vgm"}, u"my songs.rec"},
        std::pair{std::vector<std::string>{"-q", "--vgm", "1", "other.bnk", "my songs.rec", "out.vgm"},
                  u"other.bnk"}}) {
    std::filesystem::remove(dir / "out.vgm");
    ASSERT_EQ(run(dir.path(), args).status, 0);
    const Bytes file = dir.read("out.vgm");
    const Vgm vgm = parse_vgm(file);
    ASSERT_TRUE(vgm.parsed);
    EXPECT_TRUE(file.substr(0, 0x80) ==
                vgm_header(static_cast<std::uint32_t>(file.size()), static_cast<std::uint32_t>(vgm.data_end),
                           static_cast<std::uint32_t>(vgm.end_sample)));
    EXPECT_EQ(vgm.gd3_version, 0x100u);
    const std::string version = ZAVORIN_VERSION;
    const std::vector<std::u16string> tags{u"a\u0001\u00e9\u00a0", u"", u"my songs", u"", u"AdLib", u"",
                                           u"", u"", u"", u"zavorin " + std::u16string(version.begin(), version.end()),
                                           std::u16string(u"ticks a beat: 4; bank: ") + bank};
    EXPECT_TRUE(vgm.tags == tags);
  }
}

// The DRO header: the signature, version 2.0, the pairs and milliseconds
// the data holds, an OPL2, no compression, and the delay codes behind the
// codemap.
TEST(DroFile, HeaderFieldByField) {
  NEEDS_PLAYBACK();
  TempDir dir;
  dir.write("m.rec", record(every_event_bank(), {entry("tune", songs::rol(every_event(0, 4)))}));
  ASSERT_EQ(run(dir.path(), {"-q", "--dro", "1", "m.rec", "out.dro"}).status, 0);
  const Bytes file = dir.read("out.dro");
  const Dro dro = parse_dro(file);
  ASSERT_TRUE(dro.parsed);
  const auto codes = static_cast<char>(dro.codemap.size());
  EXPECT_TRUE(file.substr(0, 26) == "DBRAWOPL" + le16(2) + le16(0) +
                                        le32(static_cast<std::int32_t>((file.size() - 26 - dro.codemap.size()) / 2)) +
                                        le32(static_cast<std::int32_t>(dro.end_ms)) + Bytes(3, '\0') + codes +
                                        static_cast<char>(codes + 1) + codes);
  EXPECT_LE(dro.codemap.size(), 127u);
}

// A run of a whole record file writes each melody as the single run does,
// on one core or on all; to standard output too; another bank plays as
// --render plays it.
TEST(ChipWords, EveryMelodyIsTheSingleRunsFile) {
  NEEDS_PLAYBACK();
  TempDir dir;
  dir.write("m.rec", record(every_event_bank(), {entry("one", songs::rol(every_event(0, 4))),
                                                 entry("two", songs::rol(every_event(1, 60))),
                                                 entry("three", songs::rol(songs::piano_note(30)))}));
  for (const std::string word : {"--vgm", "--dro"}) {
    const std::string ext = word == "--vgm" ? ".vgm" : ".dro";
    std::vector<Bytes> single;
    for (const std::string melody : {"1", "2", "3"}) {
      ASSERT_EQ(run(dir.path(), {"-q", word, melody, "m.rec", "single" + ext}).status, 0) << word;
      single.push_back(dir.read("single" + ext));
      std::filesystem::remove(dir / ("single" + ext));
      const Result out = run(dir.path(), {"-q", word, melody, "m.rec", "-"});
      EXPECT_EQ(out.status, 0);
      EXPECT_TRUE(out.out == single.back()) << word << " " << melody << " to standard output";
    }
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "1"}, std::vector<std::string>{}}) {
      std::vector<std::string> args{"-q"};
      args.insert(args.end(), jobs.begin(), jobs.end());
      args.insert(args.end(), {word, "m.rec"});
      ASSERT_EQ(run(dir.path(), args).status, 0) << word;
      const char* names[] = {"1-one", "2-two", "3-three"};
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(dir.read(names[i] + ext) == single[i]) << names[i] << ext;
        std::filesystem::remove(dir / (names[i] + ext));
      }
    }
  }
}

// Whatever --render refuses, both refuse with its very line, and leave
// every file as it was; a file under the name stands.
TEST(ChipWords, RefuseAsTheRenderDoes) {
  NEEDS_PLAYBACK();
  TempDir dir;
  songs::Song endless = songs::piano_note(10);
  endless.ticks_per_beat = 0;
  songs::Song unheard = songs::piano_note(10);
  unheard.voices[0].timbres = {{0, "nothing"}};
  dir.write("m.rec", record(every_event_bank(), {entry("endless", songs::rol(endless)),
                                                 entry("unheard", songs::rol(unheard)),
                                                 entry("fine", songs::rol(songs::piano_note(10)))}));
  dir.write("out.vgm", "stands");
  const auto before = dir.snapshot();
  for (const std::string melody : {"1", "2"}) {
    const Result render = run(dir.path(), {"-q", "--render", melody, "m.rec", "x.out"});
    ASSERT_EQ(render.status, 1);
    for (const std::string word : {"--vgm", "--dro"}) {
      const Result r = run(dir.path(), {"-q", word, melody, "m.rec", "x.out"});
      EXPECT_EQ(r.status, 1) << word << " " << melody;
      EXPECT_EQ(r.err, render.err) << word << " " << melody;
      const Result all = run(dir.path(), {"-q", word, "m.rec"});
      EXPECT_EQ(all.status, 1) << word;
      EXPECT_TRUE(dir.snapshot() == before) << word << " " << melody;
    }
  }
  const Result exists = run(dir.path(), {"-q", "--vgm", "3", "m.rec", "out.vgm"});
  EXPECT_EQ(exists.status, 1);
  EXPECT_TRUE(dir.snapshot() == before);
}

}  // namespace

namespace {

// A build without AdPlug, or without zlib for a .vgz, says so in one line,
// exits 1 and makes no file.
TEST(ChipWords, SayWhatTheBuildLacks) {
  const bool plays = !zavorin::playback_library().empty();
  const bool packs = !std::string(ZAVORIN_ZLIB_NAME).empty();
  if (plays && packs) GTEST_SKIP() << "this build has AdPlug and zlib";
  TempDir dir;
  dir.write("m.rec", record(every_event_bank(), {entry("tune", songs::rol(songs::piano_note(10)))}));
  const auto before = dir.snapshot();
  const std::string no_adplug = "zavorin: this build cannot write VGM or DRO files: it was built without AdPlug\n";
  const std::string no_zlib = "zavorin: this build cannot write .vgz files: it was built without zlib; name a .vgm file\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  std::vector<Case> cases;
  if (!plays) {
    cases = {{{"-q", "--vgm", "1", "m.rec"}, no_adplug},
             {{"-q", "--dro", "1", "m.rec", "-"}, no_adplug},
             {{"-q", "--vgm", "m.rec"}, no_adplug},
             {{"-q", "--dro", "m.rec"}, no_adplug}};
  }
  if (!packs) cases.push_back({{"-q", "--vgm", "1", "m.rec", "out.vgz"}, no_zlib});
  for (const Case& c : cases) {
    const Result r = run(dir.path(), c.args);
    EXPECT_EQ(r.status, 1) << c.args[1];
    EXPECT_EQ(r.err, c.err) << c.args[1];
    EXPECT_TRUE(dir.snapshot() == before) << c.args[1];
  }
}

}  // namespace
