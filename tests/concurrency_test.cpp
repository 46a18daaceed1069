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
    dir.write("small.bnk", bnk(10));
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
