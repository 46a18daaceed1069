// A write that fails at any byte: the file size limit is set at every offset
// the run would write to, and the record file must come out as it was, with
// one error line and exit status 1; at the full size the run succeeds.
#include <gtest/gtest.h>

#include <filesystem>

#include "failing_calls.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

const std::string kFrame = "Enter message for song.rol file(20):old Melody(s) :";
const std::string kWriteFailed = "REC error :m.rec write failed...\n";

TEST(FaultAtEveryByte, AddLeavesTheRecordFileAsItWas) {
  TempDir dir;
  const Bytes song = rol(330, 4);
  const Bytes old = record(bnk(45), {entry("first", rol(260, 2))});
  const Bytes added = record(bnk(45), {entry("first", rol(260, 2)), entry("second", song)});
  dir.write("song.rol", song);
  for (std::size_t limit = old.size(); limit <= added.size(); ++limit) {
    dir.write("m.rec", old);
    const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"},
                         {.input = "second", .file_limit = static_cast<std::int64_t>(limit)});
    if (limit < added.size()) {
      ASSERT_EQ(dir.read("m.rec"), old) << "limit " << limit;
      ASSERT_EQ(dir.snapshot().size(), 2u) << "limit " << limit;
      ASSERT_OUTPUT(r.out, framed(kFrame + "1 \n" + kWriteFailed)) << "limit " << limit;
      ASSERT_EQ(r.status, 1);
    } else {
      ASSERT_EQ(dir.read("m.rec"), added);
      ASSERT_EQ(r.status, 0);
    }
  }
}

TEST(FaultAtEveryByte, NewRecordFileIsWholeOrNotThere) {
  const Bytes song = rol(280, 6);
  const Bytes made = record("", {entry("one", song)});
  // From no file at all, from an empty file, and over a record file with
  // melodies: each stands as it was, and no temporary file is left behind.
  struct Before {
    bool exists;
    Bytes bytes;
  };
  for (const Before& before : {Before{false, ""}, Before{true, ""},
                               Before{true, record(bnk(30), {entry("old", rol(300, 1))})}}) {
    TempDir dir;
    dir.write("song.rol", song);
    if (before.exists) dir.write("m.rec", before.bytes);
    const auto unchanged = dir.snapshot();
    for (std::size_t limit = 0; limit <= made.size(); ++limit) {
      const Result r = run(dir.path(), {"-n", "song.rol", "m.rec"},
                           {.input = "one", .file_limit = static_cast<std::int64_t>(limit)});
      if (limit < made.size()) {
        ASSERT_EQ(dir.snapshot(), unchanged) << "limit " << limit;
        ASSERT_OUTPUT(r.out, framed(kFrame + "0 \n" + kWriteFailed)) << "limit " << limit;
        ASSERT_EQ(r.status, 1);
      } else {
        ASSERT_EQ(dir.read("m.rec"), made);
        ASSERT_EQ(r.status, 0);
      }
    }
  }
}

// Extracting every melody, each file written whole or not at all: a run
// that stops before the first file exits 1 with nothing written; one that
// stops after writing some keeps them, says how many as its last line, and
// exits 3.
TEST(FaultAtEveryByte, ExtractingEveryMelodyTellsWhatItWrote) {
  TempDir dir;
  dir.write("m.rec", record(bnk(30), {entry("a", rol(240, 1)), entry("b", rol(400, 2))}));
  ASSERT_EQ(run(dir.path(), {"--extract", "m.rec"}).status, 0);
  const Bytes first = dir.read("1-a.rol");
  const Bytes second = dir.read("2-b.rol");
  ASSERT_LT(first.size(), second.size());
  const auto before = [&] {
    fs::remove(dir / "1-a.rol");
    fs::remove(dir / "2-b.rol");
    return dir.snapshot();
  }();
  for (std::size_t limit = 0; limit < second.size(); ++limit) {
    const Result r = run(dir.path(), {"--extract", "m.rec"},
                         {.file_limit = static_cast<std::int64_t>(limit)});
    if (limit < first.size()) {
      ASSERT_EQ(r.status, 1) << "limit " << limit;
      ASSERT_EQ(dir.snapshot(), before) << "limit " << limit;
      ASSERT_OUTPUT(r.out, framed("ROL error :1-a.rol write failed...\n")) << "limit " << limit;
      continue;
    }
    ASSERT_EQ(r.status, 3) << "limit " << limit;
    ASSERT_OUTPUT(r.out, framed("extracting: 1-a.rol\nROL error :2-b.rol write failed...\n"))
        << "limit " << limit;
    const std::string last = "\nzavorin: stopped after writing 1 of 2 files\n";
    ASSERT_EQ(r.err.substr(r.err.size() - std::min(r.err.size(), last.size())), last) << r.err;
    ASSERT_EQ(dir.read("1-a.rol"), first);
    ASSERT_EQ(dir.snapshot().size(), before.size() + 1) << "limit " << limit;
    fs::remove(dir / "1-a.rol");
  }
}

// The picture is written by a thread of its own, half a MiB at a time: a
// write that fails in any of those pieces, or in the last, leaves no file.
TEST(FaultAtEveryByte, APictureThatCannotBeWrittenLeavesNoFile) {
  TempDir dir;
  songs::Song song;
  for (songs::Voice& voice : song.voices) voice.notes.assign(3000, {60, 1});
  dir.write("m.rec", record(Bytes(), {entry("song", songs::rol(song))}));
  ASSERT_EQ(run(dir.path(), {"--picture", "1", "m.rec", "whole.svg"}).status, 0);
  const std::size_t size = dir.read("whole.svg").size();
  ASSERT_GT(size, std::size_t{3} << 20);
  fs::remove(dir / "whole.svg");
  const auto before = dir.snapshot();
  for (const std::size_t limit : {std::size_t{0}, std::size_t{4096}, std::size_t{524288},
                                  std::size_t{524289}, std::size_t{1} << 20, size / 2, size - 1}) {
    const Result r = run(dir.path(), {"--picture", "1", "m.rec", "x.svg"},
                         {.file_limit = static_cast<std::int64_t>(limit)});
    ASSERT_EQ(r.status, 1) << "limit " << limit;
    ASSERT_OUTPUT(r.out, framed("SVG error :x.svg write failed...\n")) << "limit " << limit;
    ASSERT_EQ(dir.snapshot(), before) << "limit " << limit;
  }
  const Result r = run(dir.path(), {"--picture", "1", "m.rec", "x.svg"},
                       {.file_limit = static_cast<std::int64_t>(size)});
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(dir.read("x.svg").size(), size);
}

TEST(FaultAtEveryByte, BankSpliceLeavesTheRecordFileAsItWas) {
  TempDir dir;
  const std::vector<Bytes> melodies{entry("a", rol(240, 1)), entry("b", rol(300, 2))};
  const Bytes old = record(bnk(90, 1), melodies);
  const Bytes spliced = record(bnk(150, 2), melodies);
  dir.write("bank.bnk", bnk(150, 2));
  for (std::size_t limit = 0; limit <= spliced.size(); ++limit) {
    dir.write("m.rec", old);
    const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"},
                         {.file_limit = static_cast<std::int64_t>(limit)});
    if (limit < spliced.size()) {
      ASSERT_EQ(dir.read("m.rec"), old) << "limit " << limit;
      ASSERT_FALSE(dir.exists("VESPOLIN.$$$")) << "limit " << limit;
      ASSERT_EQ(dir.snapshot().size(), 2u) << "limit " << limit;
      ASSERT_OUTPUT(r.out, framed(kWriteFailed)) << "limit " << limit;
      ASSERT_EQ(r.status, 1);
    } else {
      ASSERT_EQ(dir.read("m.rec"), spliced);
      ASSERT_EQ(dir.read("VESPOLIN.$$$"), spliced);
      ASSERT_EQ(r.status, 0);
    }
  }
}

// A close that fails once the change is made takes nothing back: the run
// says so in a warning and exits 0, the new file in place, as the same run
// without the fault leaves it. NAME is the file whose every close fails.
struct CloseCase {
  const char* title;
  std::vector<std::string> args;
  std::string input;  // the melody name asked for
  std::string name;
  std::string err;
  friend void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.title; }
};

class FailedClose : public ::testing::TestWithParam<CloseCase> {};

// A song naming `instrument`.
Bytes naming(const Bytes& instrument) {
  songs::Song song;
  song.voices[0].notes = {{48, 4}};
  song.voices[0].timbres = {{0, instrument}};
  return songs::rol(song);
}

void lay_out_files(const TempDir& dir) {
  dir.write("song.rol", naming("piano1"));
  dir.write("b.bnk", songs::bnk({.names = {"piano1", "strings"}}));
  dir.write("c.bnk", songs::bnk({.names = {"piano1"}}));
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}),
                            {entry("one", naming("piano1")), entry("two", naming("strings"))}));
}

TEST_P(FailedClose, AfterTheChangeIsAWarning) {
  const CloseCase& c = GetParam();
  TempDir clean;
  lay_out_files(clean);
  const Result expected = run(clean.path(), c.args, {.input = c.input});
  ASSERT_EQ(expected.status, 0) << expected.out;
  TempDir dir;
  lay_out_files(dir);
  const Result r = [&] {
    const FailingCalls failing({{"ZAVORIN_FAIL_CLOSE", c.name}});
    return run(dir.path(), c.args, {.input = c.input});
  }();
  EXPECT_OUTPUT(r.out, expected.out);
  EXPECT_OUTPUT(r.err, c.err);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.snapshot(), clean.snapshot());
}

std::string failed(const std::string& name) {
  return "zavorin: " + name + ": close failed (Input/output error), but the change was made\n";
}
const std::string kNoBank = "zavorin: m.rec holds no bank yet; splice one with -b\n";
const std::string kReplaced = "zavorin: replaced m.rec: 2 melodies and a bank of 1 entry\n";
const std::string kTakenStrings = "zavorin: instrument strings taken from b.bnk\n";

INSTANTIATE_TEST_SUITE_P(
    Changes, FailedClose,
    ::testing::Values(
        CloseCase{"add_song", {"-a", "song.rol", "m.rec"}, "three", "song.rol", failed("song.rol")},
        CloseCase{"add_record", {"-a", "song.rol", "m.rec"}, "three", "m.rec", failed("m.rec")},
        CloseCase{"new_song", {"-n", "song.rol", "m.rec"}, "one", "song.rol",
                  kReplaced + kNoBank + failed("song.rol")},
        CloseCase{"new_record", {"-n", "song.rol", "m.rec"}, "one", "m.rec",
                  failed("m.rec") + kReplaced + kNoBank + failed("the old m.rec")},
        CloseCase{"bank_bnk", {"-b", "b.bnk", "m.rec"}, "", "b.bnk", failed("b.bnk")},
        CloseCase{"bank_record", {"-b", "b.bnk", "m.rec"}, "", "m.rec",
                  failed("m.rec") + failed("the old m.rec")},
        CloseCase{"bank_scratch", {"-b", "b.bnk", "m.rec"}, "", "VESPOLIN.$$$",
                  failed("VESPOLIN.$$$")},
        // How to bring in what the melodies lack stays the last line.
        CloseCase{"bank_lacking", {"-b", "c.bnk", "m.rec"}, "", "c.bnk",
                  "zavorin: instrument strings missing from the bank, used by melody 2\n" +
                      failed("c.bnk") +
                      "zavorin: to bring them in: zavorin --fill-bank BNK... m.rec\n"},
        CloseCase{"remove", {"--remove", "2", "m.rec"}, "", "m.rec",
                  failed("m.rec") + failed("the old m.rec")},
        CloseCase{"rename", {"--rename", "2", "zwei", "m.rec"}, "", "m.rec",
                  failed("m.rec") + failed("the old m.rec")},
        CloseCase{"move", {"--move", "2", "1", "m.rec"}, "", "m.rec",
                  failed("m.rec") + failed("the old m.rec")},
        CloseCase{"fill_bnk", {"--fill-bank", "b.bnk", "m.rec"}, "", "b.bnk",
                  kTakenStrings + failed("b.bnk")},
        CloseCase{"fill_record", {"--fill-bank", "b.bnk", "m.rec"}, "", "m.rec",
                  failed("m.rec") + kTakenStrings + failed("the old m.rec")}),
    ByTitle());

}  // namespace

// The record file lies on a small file system that has no room for its new
// content, while the working folder has: the splice fails with the record
// file as it was, and once there is room the same splice again keeps every
// melody.
#include <sys/mount.h>

namespace {

class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "small");
    if (::mount("zavorin-test", (dir_ / "small").c_str(), "tmpfs", 0, "size=256k") != 0) {
      GTEST_SKIP() << "cannot mount a small file system here";
    }
    mounted_ = true;
  }
  void TearDown() override {
    if (mounted_) ::umount((dir_ / "small").c_str());
  }
  TempDir dir_;
  bool mounted_ = false;
};

TEST_F(SmallFileSystem, AFailedSpliceLeavesTheRecordFileAndTheRetryKeepsEveryMelody) {
  const std::vector<Bytes> melodies{entry("a", rol(8000, 1)), entry("b", rol(9000, 2))};
  const Bytes old = record(bnk(100), melodies);
  const Bytes spliced = record(bnk(40000, 3), melodies);
  dir_.write("small/m.rec", old);
  // Room for the old file and a little more, not for the new one beside it.
  dir_.write("small/filler", Bytes(256 * 1024 - 4 * 4096 - old.size(), 'f'));
  dir_.write("bank.bnk", bnk(40000, 3));
  const auto before = dir_.snapshot();

  for (int attempt = 0; attempt < 2; ++attempt) {
    const Result r = run(dir_.path(), {"-b", "bank.bnk", "small/m.rec"});
    EXPECT_OUTPUT(r.out, framed("REC error :small/m.rec write failed...\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(dir_.read("small/m.rec") == old);
    EXPECT_TRUE(dir_.snapshot() == before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "small"), {}), 2);
  }

  std::filesystem::remove(dir_ / "small/filler");
  EXPECT_EQ(run(dir_.path(), {"-b", "bank.bnk", "small/m.rec"}).status, 0);
  EXPECT_TRUE(dir_.read("small/m.rec") == spliced);
  EXPECT_TRUE(dir_.read("VESPOLIN.$$$") == spliced);
}

}  // namespace

namespace {

// The other way round: the working folder, where the scratch copy goes, is
// the one without room. The record file holds its new content, and the run
// says so, with exit status 3: 1 would tell a script that nothing changed.
TEST_F(SmallFileSystem, AScratchCopyWithoutRoomIsToldAsAChangeMade) {
  const std::vector<Bytes> melodies{entry("a", rol(8000, 1)), entry("b", rol(9000, 2))};
  const Bytes spliced = record(bnk(300000, 3), melodies);
  dir_.write("m.rec", record(bnk(100), melodies));
  dir_.write("bank.bnk", bnk(300000, 3));
  // The run's own standard error lies elsewhere, where there is room.
  const std::filesystem::path io = dir_ / "small" / ".io";
  std::filesystem::create_directory(io);
  ASSERT_EQ(::mount("zavorin-test", io.c_str(), "tmpfs", 0, "size=64k"), 0);
  const Result r = run(dir_ / "small", {"-b", "../bank.bnk", "../m.rec"});
  ::umount(io.c_str());
  EXPECT_OUTPUT(r.out, framed("REC error :VESPOLIN.$$$ write failed, but ../m.rec holds its new "
                              "content...\n"));
  EXPECT_EQ(r.err, "zavorin: VESPOLIN.$$$: No space left on device\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(dir_.read("m.rec") == spliced);
}

}  // namespace
