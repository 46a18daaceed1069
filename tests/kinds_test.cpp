// A file of the wrong kind, through the built tool: a ROL song or a bank
// given where a record file goes, a ROL song or a record file given where a
// bank goes. Every word that takes one names the file as what it is in its
// one error line and changes nothing; --check reports it, and --instruments
// lists the instruments of a song.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "audio/render.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

const Bytes kSong = songs::rol(songs::every_event());
const Bytes kBank = songs::bnk({.names = {"bass2", "cymbal", "flute", "piano1", "snare"}});
const Bytes kRecord = record(kBank, {entry("tune", kSong)});

void prepare(const TempDir& dir) {
  dir.write("HIP_D.ROL", kSong);
  dir.write("tune.rol", kSong);
  dir.write("standard.bnk", kBank);
  dir.write("music.rec", kRecord);
  dir.write("other.rec", kRecord);
}

const std::string kSongAsRecord =
    "REC error :HIP_D.ROL is a ROL song, not a record file; make one with --new HIP_D.ROL RECORD "
    "NAME...\n";
const std::string kBankAsRecord =
    "REC error :standard.bnk is a BNK bank, not a record file; put it in one with -b standard.bnk "
    "RECORD...\n";
const std::string kSongAsBank =
    "BNK error :HIP_D.ROL is a ROL song, not a bank; put it in a record file with --add HIP_D.ROL "
    "RECORD NAME...\n";
const std::string kRecordAsBank =
    "BNK error :other.rec is a record file, not a bank; take its bank out with --extract-bank "
    "other.rec...\n";

// A word with "@" where the file of the wrong kind goes.
struct Word {
  const char* title;
  std::vector<std::string> args;
  bool renders = false;  // needs a build that plays
};

const std::vector<Word> kTakeARecord{
    {"new", {"--new", "tune.rol", "@", "tune"}},
    {"n", {"-n", "tune.rol", "@"}},
    {"add", {"--add", "tune.rol", "@", "tune"}},
    {"a", {"-a", "tune.rol", "@"}},
    {"list", {"--list", "@"}},
    {"l", {"-l", "@"}},
    {"bank", {"-b", "standard.bnk", "@"}},
    {"remove", {"--remove", "1", "@"}},
    {"rename", {"--rename", "1", "intro", "@"}},
    {"move", {"--move", "1", "1", "@"}},
    {"extract", {"--extract", "1", "@", "out.rol"}},
    {"extract_all", {"--extract", "@"}},
    {"render", {"--render", "1", "@", "out.wav"}, true},
    {"render_all", {"--render", "@"}, true},
    {"midi", {"--midi", "1", "@", "out.mid"}},
    {"midi_all", {"--midi", "@"}},
    {"picture", {"--picture", "1", "@", "out.svg"}},
    {"extract_bank", {"--extract-bank", "@", "out.bnk"}},
    {"fill_bank", {"--fill-bank", "standard.bnk", "@"}},
};

const std::vector<Word> kTakeABank{
    {"bank", {"-b", "@", "music.rec"}},
    {"long_bank", {"--bank", "@", "music.rec"}},
    {"fill_bank", {"--fill-bank", "@", "music.rec"}},
    {"fill_bank_second", {"--fill-bank", "standard.bnk", "@", "music.rec"}},
    {"render", {"--render", "1", "@", "music.rec", "out.wav"}, true},
    {"picture", {"--picture", "1", "@", "music.rec", "out.svg"}},
};

std::vector<RunCase> wrong_kinds() {
  struct Given {
    const char* title;
    const std::vector<Word>& words;
    const char* file;
    const std::string& line;
  };
  const Given given[] = {
      {"song_as_record", kTakeARecord, "HIP_D.ROL", kSongAsRecord},
      {"bank_as_record", kTakeARecord, "standard.bnk", kBankAsRecord},
      {"song_as_bank", kTakeABank, "HIP_D.ROL", kSongAsBank},
      {"record_as_bank", kTakeABank, "other.rec", kRecordAsBank},
  };
  const bool plays = !zavorin::playback_library().empty();
  std::vector<RunCase> cases;
  for (const Given& g : given) {
    for (const Word& w : g.words) {
      if (w.renders && !plays) continue;
      std::vector<std::string> args = w.args;
      for (std::string& arg : args) {
        if (arg == "@") arg = g.file;
      }
      // The title lives as long as the table.
      static std::deque<std::string> titles;
      titles.push_back(std::string(g.title) + "_" + w.title);
      cases.push_back({titles.back().c_str(), args, g.line, 1, {}});
    }
  }
  return cases;
}

class WrongKind : public ::testing::TestWithParam<RunCase> {};

// One error line, exit status 1, every file as it was and none made.
TEST_P(WrongKind, IsToldAsWhatItIs) {
  TempDir dir;
  prepare(dir);
  check_run(dir, GetParam());
}

INSTANTIATE_TEST_SUITE_P(EveryWord, WrongKind, ::testing::ValuesIn(wrong_kinds()), ByTitle());

// A record file written without the signature is read as a record file,
// as ever, whatever its first bytes hold but a bank's: the version words of
// a song among them, as its directory offset is one a record file has.
TEST(WrongKind, AnUnsignedRecordFileIsStillRead) {
  const Bytes heads[] = {Bytes(10, '\0'), Bytes("OLDRECORD\x1A"), Bytes("\0\0\x04\0\0\0\0\0\0\0", 10)};
  for (const Bytes& head : heads) {
    TempDir dir;
    Bytes unsigned_record = kRecord;
    unsigned_record.replace(0, 10, head);
    dir.write("old.rec", unsigned_record);
    check_run(dir, {"unsigned", {"-l", "old.rec"}, "RECORD N:1   /CODE NAME:tune\n", 0, {}});
  }
}

// --check of a ROL song alone: its kind, and the one problem.
TEST(WrongKind, CheckOfASongSaysWhatItIs) {
  TempDir dir;
  prepare(dir);
  const std::string problem =
      "kind: HIP_D.ROL is a ROL song, neither a record file nor a bank; make a record file of it "
      "with --new HIP_D.ROL RECORD NAME";
  check_run(dir, {"text",
                  {"--check", "HIP_D.ROL"},
                  "file: HIP_D.ROL, " + std::to_string(kSong.size()) + " bytes\nkind: ROL song\n" +
                      "PROBLEM: " + problem + "\nresult: 1 problem\n",
                  1,
                  {}});
  const Result r = run(dir.path(), {"--json", "--check", "HIP_D.ROL"});
  EXPECT_OUTPUT(r.out, "{\n\"file\":\"HIP_D.ROL\",\n\"kind\":\"song\",\n\"size\":" +
                           std::to_string(kSong.size()) + ",\n\"problems\":[\"" + problem +
                           "\"],\n\"findings\":[\n{\"severity\":\"problem\",\"topic\":\"kind\",\"text\":\"" +
                           problem +
                           "\",\"entries\":[],\"melodies\":[],\"melody_count\":0}\n],\n"
                           "\"problem_count\":1,\n\"note_count\":0\n}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 1);
}

// --check BNK RECORD, where BNK is a song or a record file: the record
// file's first lines, then the one problem, and nothing judged against it;
// a bank in the place of the record file is told as a bank.
TEST(WrongKind, CheckWithABankOfAnotherKindSaysWhatItIs) {
  TempDir dir;
  prepare(dir);
  const std::string head = "record file: music.rec, " + std::to_string(kRecord.size()) +
                           " bytes\nsignature: ZKR-ROLS1\ndirectory: offset " +
                           std::to_string(14 + kBank.size()) + " of " +
                           std::to_string(kRecord.size()) + " bytes\n";
  for (const RunCase& c : {
      RunCase{"song",
              {"--check", "HIP_D.ROL", "music.rec"},
              head + "bank: HIP_D.ROL, " + std::to_string(kSong.size()) +
                  " bytes, in place of the record file's own\n" +
                  "PROBLEM: bank: HIP_D.ROL is a ROL song, not a bank; put it in a record file "
                  "with --add HIP_D.ROL RECORD NAME\nresult: 1 problem\n",
              1,
              {}},
      RunCase{"record",
              {"--check", "other.rec", "music.rec"},
              head + "bank: other.rec, " + std::to_string(kRecord.size()) +
                  " bytes, in place of the record file's own\n" +
                  "PROBLEM: bank: other.rec is a record file, not a bank; take its bank out "
                  "with --extract-bank other.rec\nresult: 1 problem\n",
              1,
              {}},
      RunCase{"bank_as_record",
              {"--check", "standard.bnk", "standard.bnk"},
              "bank file: standard.bnk, " + std::to_string(kBank.size()) + " bytes\n" +
                  "PROBLEM: kind: standard.bnk is a BNK bank, not a record file; put it in one "
                  "with -b standard.bnk RECORD\nresult: 1 problem\n",
              1,
              {}}}) {
    check_run(dir, c);
  }
  const std::string wrong =
      "bank: HIP_D.ROL is a ROL song, not a bank; put it in a record file with --add HIP_D.ROL "
      "RECORD NAME";
  const Result r = run(dir.path(), {"--json", "--check", "HIP_D.ROL", "music.rec"});
  EXPECT_OUTPUT(r.out, "{\n\"file\":\"music.rec\",\n\"kind\":\"record\",\n\"size\":" +
                           std::to_string(kRecord.size()) +
                           ",\n\"signature\":true,\n\"directory_offset\":" +
                           std::to_string(14 + kBank.size()) +
                           ",\n\"bank\":{\n\"file\":\"HIP_D.ROL\",\n\"offset\":0,\n\"size\":" +
                           std::to_string(kSong.size()) +
                           "\n},\n\"lacking\":false,\n\"problems\":[\"" + wrong +
                           "\"],\n\"findings\":[\n{\"severity\":\"problem\",\"topic\":\"kind\",\"text\":\"" +
                           wrong +
                           "\",\"entries\":[],\"melodies\":[],\"melody_count\":0}\n],\n"
                           "\"problem_count\":1,\n\"note_count\":0\n}\n");
  EXPECT_EQ(r.status, 1);
}

// --instruments of a ROL song: the instruments its played voices name, each
// once, in the order first named; in JSON an object each.
TEST(WrongKind, InstrumentsOfASongListsThem) {
  TempDir dir;
  prepare(dir);
  std::string lines;
  std::string objects;
  for (const std::string& name : songs::every_event_instruments()) {
    lines += "INSTRUMENT: " + name + "  song\n";
    Bytes hex;
    for (const char c : name) {
      constexpr char kDigits[] = "0123456789abcdef";
      const auto byte = static_cast<unsigned char>(c);
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 15];
    }
    objects += std::string(objects.empty() ? "" : ",\n") + "{\"name\":{\"text\":\"" + name +
               "\",\"hex\":\"" + hex + "\"}}";
  }
  check_run(dir, {"text", {"--instruments", "HIP_D.ROL"}, lines, 0, {}});
  const Result r = run(dir.path(), {"--json", "--instruments", "HIP_D.ROL"});
  EXPECT_OUTPUT(r.out, "{\n\"file\":\"HIP_D.ROL\",\n\"kind\":\"song\",\n\"instruments\":[\n" +
                           objects + "\n]\n}\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
}

}  // namespace
