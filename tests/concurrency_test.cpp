// Runs at the same time on one record file, or in one folder: no melody is
// lost or mixed, and a listing sees a whole file. Each case runs 20 rounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "fixture.h"

using namespace fixture;

namespace {

constexpr int kRounds = 20;

TEST(Concurrent, TwentyFourAddsGiveTwentyFourWholeEntries) {
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    dir.write("m.rec", kEmptyRecord);
    std::vector<Bytes> expected;
    std::vector<Started> runs;
    for (unsigned i = 0; i < 24; ++i) {
      const std::string name = "song" + std::to_string(i);
      const Bytes song = rol(300 + 97 * i, i);
      dir.write(name + ".rol", song);
      expected.push_back(entry(name, song));
    }
    for (unsigned i = 0; i < 24; ++i) {
      const std::string name = "song" + std::to_string(i);
      runs.push_back(start(dir.path(), {"-a", name + ".rol", "m.rec"}, {.input = name}));
    }
    for (const Started& s : runs) ASSERT_EQ(finish(s).status, 0);

    // Walk the entries as they stand and compare them, in any order.
    const Bytes file = dir.read("m.rec");
    ASSERT_EQ(file.substr(0, 16), Bytes("ZKR-ROLS1\x1A\x0E\0\0\0\x18\0", 16));
    std::vector<Bytes> found;
    std::size_t at = 16;
    while (at + 24 <= file.size()) {
      const auto length = static_cast<std::size_t>(
          static_cast<unsigned char>(file[at]) | static_cast<unsigned char>(file[at + 1]) << 8);
      found.push_back(file.substr(at, 24 + length));
      at += 24 + length;
    }
    EXPECT_EQ(at, file.size());
    std::sort(found.begin(), found.end());
    std::sort(expected.begin(), expected.end());
    ASSERT_EQ(found, expected) << "round " << round;
  }
}

TEST(Concurrent, SplicesInOneFolderKeepTheirOwnBanksAndMelodies) {
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    std::vector<Started> runs;
    for (unsigned i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      dir.write("m" + n + ".rec", record(bnk(100 + i, i), {entry("tune" + n, rol(400 + i, i))}));
      dir.write("b" + n + ".bnk", bnk(200000 + 1000 * i, 10 + i));
    }
    for (unsigned i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      runs.push_back(start(dir.path(), {"-b", "b" + n + ".bnk", "m" + n + ".rec"}));
    }
    for (const Started& s : runs) ASSERT_EQ(finish(s).status, 0);
    for (unsigned i = 0; i < 4; ++i) {
      const std::string n = std::to_string(i);
      ASSERT_EQ(dir.read("m" + n + ".rec"),
                record(bnk(200000 + 1000 * i, 10 + i), {entry("tune" + n, rol(400 + i, i))}))
          << "round " << round << " record " << n;
    }
  }
}

TEST(Concurrent, ListingsDuringSplicesSeeAWholeFile) {
  const std::vector<Bytes> melodies{entry("one", rol(500, 1)), entry("two", rol(600, 2))};
  const std::string listing = framed("RECORD N:1   /CODE NAME:one\nRECORD N:2   /CODE NAME:two\n");
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    dir.write("m.rec", record(bnk(10), melodies));
    dir.write("big.bnk", bnk(1 << 20, 3));
    dir.write("small.bnk", bnk(20));
    std::thread splices([&] {
      for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(run(dir.path(), {"-b", i % 2 == 0 ? "big.bnk" : "small.bnk", "m.rec"}).status, 0);
      }
    });
    for (int i = 0; i < 8; ++i) {
      const Result r = run(dir.path(), {"-l", "m.rec"});
      EXPECT_OUTPUT(r.out, listing) << "round " << round;
      EXPECT_EQ(r.status, 0);
    }
    splices.join();
  }
}

}  // namespace

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// An add waiting for its melody name holds no lock: a listing runs, and a
// splice replaces the file meanwhile; the add then takes the name to the
// file as it stands by then.
TEST(Concurrent, AnAddAtItsPromptBlocksNobody) {
  TempDir dir;
  const Bytes one = entry("one", rol(300, 1));
  const Bytes song = rol(260, 2);
  dir.write("m.rec", record(bnk(10), {one}));
  dir.write("song.rol", song);
  dir.write("bank.bnk", bnk(99, 3));
  int typed[2];
  ASSERT_EQ(::pipe2(typed, O_CLOEXEC), 0);
  const Started add = start(dir.path(), {"-a", "song.rol", "m.rec"}, {.input_fd = typed[0]});
  ::close(typed[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  EXPECT_OUTPUT(run(dir.path(), {"-l", "m.rec"}).out, framed("RECORD N:1   /CODE NAME:one\n"));
  EXPECT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);

  ASSERT_EQ(::write(typed[1], "two\n", 4), 4);
  ::close(typed[1]);
  const Result r = finish(add);
  EXPECT_OUTPUT(r.out, framed("Enter message for song.rol file(20):old Melody(s) :1 \n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.read("m.rec") == record(bnk(99, 3), {one, entry("two", song)}));
}

// Ctrl-C at the prompt of -n leaves the old record file as it was.
TEST(Concurrent, AnInterruptAtThePromptOfNewChangesNothing) {
  TempDir dir;
  dir.write("m.rec", record(bnk(10), {entry("one", rol(300, 1))}));
  dir.write("song.rol", rol(260, 2));
  const auto before = dir.snapshot();
  int typed[2];
  ASSERT_EQ(::pipe2(typed, O_CLOEXEC), 0);
  const Started run_new = start(dir.path(), {"-n", "song.rol", "m.rec"}, {.input_fd = typed[0]});
  ::close(typed[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ::kill(static_cast<pid_t>(run_new.pid), SIGINT);
  EXPECT_EQ(finish(run_new).status, 128 + SIGINT);
  ::close(typed[1]);
  EXPECT_EQ(dir.snapshot(), before);
}

// The name of the record file is swapped, again and again, between a record
// file and a link to the song while -n runs: the song is never written.
TEST(Concurrent, ANameSwappedUnderNewNeverLeadsItToTheSong) {
  TempDir dir;
  const Bytes song = rol(400, 4);
  dir.write("song.rol", song);
  dir.write("plain.rec", kEmptyRecord);
  std::atomic<bool> done{false};
  std::thread swapper([&] {
    for (bool link = false; !done; link = !link) {
      std::error_code ignored;
      if (link) {
        fs::create_symlink("song.rol", dir / "swap.tmp", ignored);
      } else {
        fs::copy_file(dir / "plain.rec", dir / "swap.tmp", fs::copy_options::overwrite_existing,
                      ignored);
      }
      fs::rename(dir / "swap.tmp", dir / "m.rec", ignored);
    }
  });
  for (int i = 0; i < 200; ++i) {
    const int status = run(dir.path(), {"-n", "song.rol", "m.rec"}, {.input = "x"}).status;
    EXPECT_TRUE(status == 0 || status == 1);
  }
  done = true;
  swapper.join();
  EXPECT_TRUE(dir.read("song.rol") == song);
}

}  // namespace
