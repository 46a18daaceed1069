// A write that fails at any byte: the file size limit is set at every offset
// the run would write to, and the record file must come out as it was, with
// one error line and exit status 1; at the full size the run succeeds.
#include <gtest/gtest.h>

#include "fixture.h"

using namespace fixture;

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
  // From no file at all, and from a file too short to be a record file.
  for (const Bytes& before : {Bytes(), Bytes("junk!")}) {
    TempDir dir;
    dir.write("song.rol", song);
    for (std::size_t limit = before.size(); limit <= made.size(); ++limit) {
      if (before.empty()) {
        std::filesystem::remove(dir / "m.rec");
      } else {
        dir.write("m.rec", before);
      }
      const Result r = run(dir.path(), {"-n", "song.rol", "m.rec"},
                           {.input = "one", .file_limit = static_cast<std::int64_t>(limit)});
      if (limit < kEmptyRecord.size()) {
        ASSERT_EQ(dir.exists("m.rec"), !before.empty()) << "limit " << limit;
        if (!before.empty()) {
          ASSERT_EQ(dir.read("m.rec"), before) << "limit " << limit;
        }
        ASSERT_OUTPUT(r.out, framed(kWriteFailed)) << "limit " << limit;
        ASSERT_EQ(r.status, 1);
      } else if (limit < made.size()) {
        ASSERT_EQ(dir.read("m.rec"), kEmptyRecord) << "limit " << limit;
        ASSERT_OUTPUT(r.out, framed(kFrame + "0 \n" + kWriteFailed)) << "limit " << limit;
        ASSERT_EQ(r.status, 1);
      } else {
        ASSERT_EQ(dir.read("m.rec"), made);
        ASSERT_EQ(r.status, 0);
      }
    }
  }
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
      ASSERT_OUTPUT(r.out, framed("REC error :VESPOLIN.$$$ write failed...\n")) << "limit " << limit;
      ASSERT_EQ(r.status, 1);
    } else {
      ASSERT_EQ(dir.read("m.rec"), spliced);
      ASSERT_EQ(dir.read("VESPOLIN.$$$"), spliced);
      ASSERT_EQ(r.status, 0);
    }
  }
}

}  // namespace

// The copy back over the record file fails, here because the record file
// lies on a small file system that fills up while the scratch file, in the
// working folder, has room: the line says where the new content is.
#include <sys/mount.h>

namespace {

class SmallFileSystem : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(dir_ / "small");
    if (::mount("zavorin-test", (dir_ / "small").c_str(), "tmpfs", 0, "size=64k") != 0) {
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

TEST_F(SmallFileSystem, AFailedCopyBackNamesTheScratchFile) {
  const std::vector<Bytes> melodies{entry("a", rol(8000, 1)), entry("b", rol(9000, 2))};
  const Bytes old = record(bnk(100), melodies);
  const Bytes spliced = record(bnk(40000, 3), melodies);
  dir_.write("small/m.rec", old);
  dir_.write("small/filler", Bytes(64 * 1024 - 4096 - old.size(), 'f'));
  dir_.write("bank.bnk", bnk(40000, 3));

  const Result r = run(dir_.path(), {"-b", "bank.bnk", "small/m.rec"});
  EXPECT_OUTPUT(r.out, framed("REC error :small/m.rec write failed, its new content is in "
                              "VESPOLIN.$$$...\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir_.read("VESPOLIN.$$$"), spliced);
}

}  // namespace
