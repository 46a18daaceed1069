// A run killed outright (SIGKILL) at any instant, then the same run again,
// then a different splice: every step sees the old record file or the new
// one, whole, and the retry and the splice end in exactly the bytes the
// format gives. The files are large and sparse, so that each phase of a run
// lasts long enough for kills to land in it; where each kill landed is told
// from the files it left, and every phase that writes must be hit.
//
// ZAVORIN_KILLS sets the kills for each operation (default 10).
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <thread>

#include "audio/render.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;
// The bank a retry splices once the attack is over.
const Bytes kOtherBank = bnk(20, 9);

int kills() {
  const char* text = std::getenv("ZAVORIN_KILLS");
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : 10;
}

// A file of `size` bytes that begins with `head` and holds no data blocks
// behind it.
void sparse(const TempDir& dir, const std::string& name, const Bytes& head, std::size_t size) {
  dir.write(name, head);
  fs::resize_file(dir / name, size);
}

bool left(const TempDir& dir, const std::string& prefix) {
  for (const std::string& name : dir.leftovers()) {
    if (name.rfind(prefix + ".zavorin-", 0) == 0) return true;
  }
  return false;
}

// The record file after a splice of `bank` into `file`, which holds no bytes
// behind its counted entries.
Bytes spliced(const Bytes& file, const Bytes& bank) {
  const auto d = static_cast<std::size_t>(static_cast<unsigned char>(file[10]) |
                                          static_cast<unsigned char>(file[11]) << 8 |
                                          static_cast<unsigned char>(file[12]) << 16 |
                                          static_cast<unsigned char>(file[13]) << 24);
  return file.substr(0, 10) + le32(static_cast<std::int32_t>(14 + bank.size())) + bank +
         file.substr(d);
}

std::string listing(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    out += "RECORD N:" + std::to_string(i + 1) + "   /CODE NAME:" + names[i] + "\n";
  }
  return framed(out);
}

// One operation under attack: how to set its files up, what it is run
// with, and how to judge what a kill left.
struct Attack {
  std::vector<std::string> args;
  std::string input;
  std::function<void(const TempDir&)> prepare;
  // Checks the files a killed run left, and names the phase it was killed
  // in; `finished` when the run ended before the kill.
  std::function<std::string(const TempDir&, bool finished)> judge;
  // Checks the files after the same run again, then a different splice.
  std::function<void(const TempDir&)> after_retry;
  std::vector<std::string> phases_that_write;
  // Where the same run again is refused, with exit status 1, because the
  // killed run had done its job (a melody removed cannot be removed twice).
  std::function<bool(const TempDir&)> retry_refused;
};

double milliseconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

void attack(const std::string& title, const Attack& a) {
  TempDir dir;
  a.prepare(dir);
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(run(dir.path(), a.args, {.input = a.input}).status, 0) << title;
  const double whole = milliseconds(std::chrono::steady_clock::now() - begun);

  std::map<std::string, int> landed;
  std::mt19937 pick(12345);
  const int planned = kills();
  for (int i = 0;; ++i) {
    bool missing = false;
    for (const std::string& phase : a.phases_that_write) missing = missing || landed[phase] == 0;
    if (i >= planned && (!missing || i >= planned + 40)) break;
    // Spread over the whole run and a little past it, then at random.
    const double delay = i < planned ? whole * 1.1 * i / planned
                                     : std::uniform_real_distribution<double>(0, whole)(pick);
    a.prepare(dir);
    const Started started = start(dir.path(), a.args, {.input = a.input});
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(delay));
    ::kill(static_cast<pid_t>(started.pid), SIGKILL);
    const Result killed = finish(started);
    const std::string phase = a.judge(dir, killed.status == 0);
    if (::testing::Test::HasFatalFailure()) return;
    ++landed[phase];
    // The next change removes what an earlier kill left: kills one after
    // another never leave more than the last one's temporary file.
    EXPECT_LE(dir.leftovers().size(), 1u) << title << " after a kill " << phase;

    const bool refused = a.retry_refused && a.retry_refused(dir);
    const Result retried = run(dir.path(), a.args, {.input = a.input});
    ASSERT_EQ(retried.status, refused ? 1 : 0) << title << " after a kill " << phase;
    a.after_retry(dir);
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(dir.leftovers().empty()) << title << ": the retry after a kill " << phase
                                        << " left a temporary file";
  }
  std::cout << title << ": a whole run " << whole << " ms; kills landed:";
  for (const auto& [phase, count] : landed) std::cout << " " << phase << " " << count << ";";
  std::cout << "\n";
  for (const std::string& phase : a.phases_that_write) {
    EXPECT_GT(landed[phase], 0) << title << ": no kill landed while " << phase;
  }
}

// A record of a bank and two melodies, one of them of 16 MiB.
Bytes big_record(const TempDir& dir, const Bytes& bank) {
  const std::size_t length = 16 * kMiB;
  const Bytes small = entry("small", rol(400, 9));
  const Bytes big_head = le32(static_cast<std::int32_t>(length)) + "big" + Bytes(17, '\0');
  dir.write("m.rec", record_with_count(bank, 2, small + big_head));
  fs::resize_file(dir / "m.rec", fs::file_size(dir / "m.rec") + length);
  return dir.read("m.rec");
}

// A forced --extract of the melody of 16 MiB over a file that stands under
// its name: the old file or the new one, whole, never a part of either.
TEST(KilledAtAnyInstant, ForcedExtractReplacesTheFileWhole) {
  const Bytes old = "someone's song";
  Bytes made;
  Attack a;
  a.args = {"-f", "--extract", "big", "m.rec", "out.rol"};
  a.prepare = [&](const TempDir& dir) {
    big_record(dir, bnk(4000));
    dir.write("out.rol", old);
    if (made.empty()) made = run(dir.path(), {"--extract", "big", "m.rec", "-"}).out;
  };
  a.judge = [&](const TempDir& dir, bool finished) {
    const Bytes now = dir.read("out.rol");
    for (const std::string& name : dir.leftovers()) {
      EXPECT_EQ(name.rfind("out.rol.zavorin-", 0), 0u) << name;
    }
    if (now == made) return finished ? "finished" : "after the rename";
    EXPECT_TRUE(now == old) << "neither the old file nor the new";
    return left(dir, "out.rol") ? "writing the new file" : "before the new file";
  };
  a.after_retry = [&](const TempDir& dir) { ASSERT_TRUE(dir.read("out.rol") == made); };
  a.phases_that_write = {"writing the new file"};
  attack("-f --extract", a);
}

TEST(KilledAtAnyInstant, AddKeepsEveryMelody) {
  // The record file of big_record, and a song of 16 MiB to add to it.
  const Bytes bank = bnk(4000);
  Bytes old;
  Bytes song;
  Bytes added;
  Attack a;
  a.args = {"-a", "song.rol", "m.rec"};
  a.input = "new";
  a.prepare = [&](const TempDir& dir) {
    old = big_record(dir, bank);
    dir.write("bank.bnk", kOtherBank);
    if (song.empty()) {
      sparse(dir, "song.rol", rol(300), 16 * kMiB);
      song = dir.read("song.rol");
      added = old + entry("new", song);
      added.replace(14 + bank.size(), 2, le16(3));
    }
  };
  a.judge = [&](const TempDir& dir, bool finished) {
    const Bytes now = dir.read("m.rec");
    EXPECT_TRUE(dir.leftovers().empty());
    const Result l = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(l.status, 0);
    if (now == added) {
      EXPECT_OUTPUT(l.out, listing({"small", "big", "new"}));
      return finished ? "finished" : "after the count was raised";
    }
    // The old melodies and count, with what the add had written behind.
    EXPECT_TRUE(now.compare(0, old.size(), old) == 0) << "neither the old file nor the new";
    EXPECT_OUTPUT(l.out, listing({"small", "big"}));
    return now.size() == old.size() ? "before the entry" : "writing the entry";
  };
  a.after_retry = [&](const TempDir& dir) {
    const Bytes now = dir.read("m.rec");
    Bytes twice = added + entry("new", song);
    twice.replace(14 + bank.size(), 2, le16(4));
    ASSERT_TRUE(now == added || now == twice) << "the retry did not add one whole melody";
    ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == spliced(now, kOtherBank));
  };
  a.phases_that_write = {"writing the entry"};
  attack("-a", a);
}

TEST(KilledAtAnyInstant, NewReplacesTheRecordFileWhole) {
  Bytes old;
  Bytes made;
  Attack a;
  a.args = {"-n", "song.rol", "m.rec"};
  a.input = "new";
  a.prepare = [&](const TempDir& dir) {
    old = big_record(dir, bnk(4000));
    dir.write("bank.bnk", kOtherBank);
    if (made.empty()) {
      sparse(dir, "song.rol", rol(300), 16 * kMiB);
      made = record("", {entry("new", dir.read("song.rol"))});
    }
  };
  a.judge = [&](const TempDir& dir, bool finished) {
    const Bytes now = dir.read("m.rec");
    const Result l = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(l.status, 0);
    for (const std::string& name : dir.leftovers()) {
      EXPECT_EQ(name.rfind("m.rec.zavorin-", 0), 0u) << name;
    }
    if (now == made) {
      EXPECT_OUTPUT(l.out, listing({"new"}));
      return finished ? "finished" : "after the rename";
    }
    EXPECT_TRUE(now == old) << "neither the old file nor the new";
    EXPECT_OUTPUT(l.out, listing({"small", "big"}));
    return left(dir, "m.rec") ? "writing the new file" : "before the new file";
  };
  a.after_retry = [&](const TempDir& dir) {
    ASSERT_TRUE(dir.read("m.rec") == made);
    ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == spliced(made, kOtherBank));
  };
  a.phases_that_write = {"writing the new file"};
  attack("-n", a);
}

// --add onto a record file that does not exist makes it as --new does: no
// file, or the whole one; the retry adds the melody to the one made.
TEST(KilledAtAnyInstant, AddMakesTheRecordFileWhole) {
  Bytes made;
  Attack a;
  a.args = {"--add", "song.rol", "m.rec", "new"};
  a.prepare = [&](const TempDir& dir) {
    fs::remove(dir / "m.rec");
    dir.write("bank.bnk", kOtherBank);
    if (made.empty()) {
      sparse(dir, "song.rol", rol(300), 16 * kMiB);
      made = record("", {entry("new", dir.read("song.rol"))});
    }
  };
  a.judge = [&](const TempDir& dir, bool finished) {
    for (const std::string& name : dir.leftovers()) {
      EXPECT_EQ(name.rfind("m.rec.zavorin-", 0), 0u) << name;
    }
    if (!fs::exists(dir / "m.rec")) {
      EXPECT_FALSE(finished);
      return left(dir, "m.rec") ? "writing the new file" : "before the new file";
    }
    EXPECT_TRUE(dir.read("m.rec") == made) << "a part of the new file";
    const Result l = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(l.status, 0);
    EXPECT_OUTPUT(l.out, listing({"new"}));
    return finished ? "finished" : "after the rename";
  };
  // The melody the killed run made holds the name the retry gives.
  a.retry_refused = [&](const TempDir& dir) { return fs::exists(dir / "m.rec"); };
  a.after_retry = [&](const TempDir& dir) {
    ASSERT_TRUE(dir.read("m.rec") == made);
    ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == spliced(made, kOtherBank));
  };
  a.phases_that_write = {"writing the new file"};
  attack("--add onto no file", a);
}

TEST(KilledAtAnyInstant, RemoveReplacesTheRecordFileWhole) {
  Bytes old;
  Bytes made;
  Attack a;
  a.args = {"--remove", "small", "m.rec"};
  a.prepare = [&](const TempDir& dir) {
    old = big_record(dir, bnk(4000));
    dir.write("bank.bnk", kOtherBank);
    if (made.empty()) {
      const std::size_t d = 14 + 4000;
      made = old.substr(0, d) + le16(1) + old.substr(d + 2 + entry("small", rol(400, 9)).size());
    }
  };
  a.judge = [&](const TempDir& dir, bool finished) {
    const Bytes now = dir.read("m.rec");
    const Result l = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(l.status, 0);
    if (now == made) {
      EXPECT_OUTPUT(l.out, listing({"big"}));
      return finished ? "finished" : "after the rename";
    }
    EXPECT_TRUE(now == old) << "neither the old file nor the new";
    EXPECT_OUTPUT(l.out, listing({"small", "big"}));
    return left(dir, "m.rec") ? "writing the new file" : "before the new file";
  };
  a.retry_refused = [&](const TempDir& dir) { return dir.read("m.rec") == made; };
  a.after_retry = [&](const TempDir& dir) {
    ASSERT_TRUE(dir.read("m.rec") == made);
    ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == spliced(made, kOtherBank));
  };
  a.phases_that_write = {"writing the new file"};
  attack("--remove", a);
}

// A fill of a record file of 16 MiB whose bank names are out of order and
// lack one that a melody needs, taken from another bank: the old file or
// the filled one, and a retry finds nothing left to do.
TEST(KilledAtAnyInstant, FillBankReplacesTheRecordFileWhole) {
  songs::Bank disordered;
  disordered.names = {"piano1", "flute", "bass2"};
  const Bytes old_bank = songs::bnk(disordered);
  songs::Bank donor;
  donor.names = {"strings"};
  const Bytes strings = songs::bnk(donor);
  songs::Song song;
  song.voices[0].notes = {{48, 4}};
  song.voices[0].timbres = {{0, "strings"}};
  const Bytes tune = entry("tune", songs::rol(song));
  Bytes old;
  Bytes made;
  Attack a;
  a.args = {"--fill-bank", "strings.bnk", "m.rec"};
  a.prepare = [&](const TempDir& dir) {
    old = big_record(dir, old_bank);
    old.replace(14 + old_bank.size(), 2, le16(3));
    old += tune;
    dir.write("m.rec", old);
    dir.write("strings.bnk", strings);
    dir.write("bank.bnk", kOtherBank);
    if (made.empty()) {
      // The names in order, strings behind the three old records.
      songs::Bank filled;
      filled.names = {"bass2", "flute", "piano1", "strings"};
      filled.indexes = {2, 1, 0, 3};
      const std::size_t records = 28 + 12 * 3;
      filled.records = {old_bank.substr(records, 30), old_bank.substr(records + 30, 30),
                        old_bank.substr(records + 60, 30), strings.substr(28 + 12, 30)};
      made = spliced(old, songs::bnk(filled));
    }
  };
  a.judge = [&](const TempDir& dir, bool finished) {
    const Bytes now = dir.read("m.rec");
    const Result l = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(l.status, 0);
    EXPECT_OUTPUT(l.out, listing({"small", "big", "tune"}));
    if (now == made) return finished ? "finished" : "after the rename";
    EXPECT_TRUE(now == old) << "neither the old file nor the new";
    return left(dir, "m.rec") ? "writing the new file" : "before the new file";
  };
  a.after_retry = [&](const TempDir& dir) {
    ASSERT_TRUE(dir.read("m.rec") == made);
    ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == spliced(made, kOtherBank));
  };
  a.phases_that_write = {"writing the new file"};
  attack("--fill-bank", a);
}

// A splice to a smaller bank (4 MiB replaced by 1200 bytes) and to a larger
// one (24 MiB): the record file is never a mix of the two.
TEST(KilledAtAnyInstant, SpliceReplacesTheRecordFileWhole) {
  for (const std::size_t new_bank : {std::size_t{1200}, 24 * kMiB}) {
    Bytes old;
    Bytes made;
    Attack a;
    a.args = {"-b", "new.bnk", "m.rec"};
    a.prepare = [&](const TempDir& dir) {
      old = big_record(dir, Bytes(4 * kMiB, '\0'));
      std::error_code ignored;
      fs::remove(dir / "VESPOLIN.$$$", ignored);
      dir.write("bank.bnk", kOtherBank);
      if (made.empty()) {
        sparse(dir, "new.bnk", bnk(1200), new_bank);
        made = spliced(old, dir.read("new.bnk"));
      }
    };
    a.judge = [&](const TempDir& dir, bool finished) {
      const Bytes now = dir.read("m.rec");
      const Result l = run(dir.path(), {"-l", "m.rec"});
      EXPECT_EQ(l.status, 0);
      EXPECT_OUTPUT(l.out, listing({"small", "big"}));
      if (now == made) {
        // The copy in the scratch file comes last: a kill there may leave
        // it short of the new content.
        if (finished) return "finished";
        return dir.exists("VESPOLIN.$$$") ? "copying into the scratch file"
                                          : "after the record file was replaced";
      }
      EXPECT_TRUE(now == old) << "neither the old file nor the new";
      // The scratch file is made before the change begins; it stays empty
      // until the record file holds its new content.
      EXPECT_TRUE(!dir.exists("VESPOLIN.$$$") || dir.read("VESPOLIN.$$$").empty());
      return left(dir, "m.rec") ? "writing the new record file" : "before the new record file";
    };
    a.after_retry = [&](const TempDir& dir) {
      ASSERT_TRUE(dir.read("m.rec") == made);
      ASSERT_TRUE(dir.read("VESPOLIN.$$$") == made);
      ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
      EXPECT_TRUE(dir.read("m.rec") == spliced(made, kOtherBank));
    };
    a.phases_that_write = {"writing the new record file", "copying into the scratch file"};
    attack(new_bank < kMiB ? "-b to a smaller bank" : "-b to a larger bank", a);
  }
}

// Runs `args`, which write the files `outs` from m.rec in `dir`, and kills
// each run at an instant spread over a whole run: every kill leaves each
// file whole or none, and at most a temporary name for each that the run
// again removes. `writing` names the phase a kill lands in before the
// files are named; it must be hit.
void kill_while_writing(const TempDir& dir, const std::vector<std::string>& args,
                        const std::vector<std::string>& outs, const std::string& writing) {
  const auto begun = std::chrono::steady_clock::now();
  ASSERT_EQ(run(dir.path(), args).status, 0);
  const double whole = milliseconds(std::chrono::steady_clock::now() - begun);
  std::map<std::string, Bytes> made;
  for (const std::string& out : outs) made[out] = dir.read(out);
  const auto remove_outs = [&] {
    for (const std::string& out : outs) fs::remove(dir / out);
  };
  remove_outs();

  std::map<std::string, int> landed;
  const int planned = kills();
  for (int i = 0; i < planned; ++i) {
    const Started started = start(dir.path(), args);
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(whole * 1.1 * i / planned));
    ::kill(static_cast<pid_t>(started.pid), SIGKILL);
    const bool finished = finish(started).status == 0;
    std::vector<std::string> others;
    for (const auto& item : fs::directory_iterator(dir.path())) {
      const std::string name = item.path().filename().string();
      // .io holds the fixture's own files.
      if (name != "m.rec" && !made.contains(name) && name != ".io") others.push_back(name);
    }
    std::string phase = finished ? "finished" : writing;
    for (const std::string& out : outs) {
      EXPECT_TRUE(!finished || dir.exists(out)) << "a run that ended well left no " << out;
      if (dir.exists(out)) {
        EXPECT_TRUE(dir.read(out) == made[out]) << "a killed run left a part of " << out;
        if (!finished) phase = "after a file was named";
      }
    }
#if ZAVORIN_UNNAMED_FILES
    EXPECT_TRUE(others.empty()) << "a killed run left " << others.front();
#else
    EXPECT_LE(others.size(), outs.size());
    for (const std::string& name : others) {
      const std::string out = name.substr(0, name.rfind(".zavorin-"));
      EXPECT_TRUE(made.contains(out)) << name;
      EXPECT_EQ(name.size(), (out + ".zavorin-XXXXXX").size()) << name;
    }
    if (!others.empty()) {
      remove_outs();
      ASSERT_EQ(run(dir.path(), args).status, 0);
      for (const std::string& out : outs) EXPECT_TRUE(dir.read(out) == made[out]);
      for (const std::string& name : others) EXPECT_FALSE(dir.exists(name)) << "left: " << name;
    }
#endif
    ++landed[phase];
    remove_outs();
  }
  std::cout << args[0] << " " << outs.front() << ": a whole run " << whole
            << " ms; kills landed:";
  for (const auto& [phase, count] : landed) std::cout << " " << phase << " " << count << ";";
  std::cout << "\n";
  EXPECT_GT(landed[writing], 0);
}

// A render killed at any instant, in each format, leaves the whole file
// under its name or nothing there, never a part of it: a kill that lands after the file
// was named leaves it whole. Where the system makes unnamed files
// (O_TMPFILE) it leaves nothing else at all; elsewhere at most the one
// temporary file, named after the output, which the same render again
// removes.
class KilledRender : public ::testing::TestWithParam<std::string> {};

TEST_P(KilledRender, LeavesNoHalfFile) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  const std::string format = GetParam();
  if (format != "wav" &&
      (std::string(" ") + ZAVORIN_ENCODES + " ").find(" " + format + " ") == std::string::npos) {
    GTEST_SKIP() << "this build cannot write " << format;
  }
  // A minute of sound: four voices, a long note in each.
  songs::Song song;
  song.mode = 1;
  for (std::size_t v = 0; v < 4; ++v) {
    song.voices[v].notes = {{static_cast<std::int16_t>(48 + 7 * v), 480}};
    song.voices[v].timbres = {{0, "piano1"}};
  }
  TempDir dir;
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("long", songs::rol(song))}));
  const std::string out = "out." + format;
  kill_while_writing(dir, {"--render", "1", "m.rec", out}, {out}, "rendering");
}

// The whole record file in a format with tags, whose files wait for the
// album's gain before any is named: a kill leaves every file whole, with
// its tags, or none.
TEST_P(KilledRender, EveryMelodyLeavesNoHalfFile) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  const std::string format = GetParam();
  if (format == "wav" ||
      (std::string(" ") + ZAVORIN_ENCODES + " ").find(" " + format + " ") == std::string::npos) {
    GTEST_SKIP() << "this build cannot write " << format << " or gives it no tags";
  }
  std::vector<Bytes> entries;
  std::vector<std::string> outs;
  for (int m = 0; m < 3; ++m) {
    songs::Song song;
    song.mode = 1;
    for (std::size_t v = 0; v < 4; ++v) {
      song.voices[v].notes = {{static_cast<std::int16_t>(48 + 7 * static_cast<int>(v) + m), 160}};
      song.voices[v].timbres = {{0, "piano1"}};
    }
    entries.push_back(entry("m" + std::to_string(m + 1), songs::rol(song)));
    outs.push_back(std::to_string(m + 1) + "-m" + std::to_string(m + 1) + "." + format);
  }
  TempDir dir;
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), entries));
  kill_while_writing(dir, {"--render", "-j", "2", "--format", format, "m.rec"}, outs,
                     "rendering");
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledRender,
                         ::testing::Values("wav", "flac", "opus", "ogg", "mp3"));

// The register writes of a song of many short notes, some megabytes of
// them, as a VGM file, its gzip form and a DRO file.
TEST(KilledAtAnyInstant, ChipWritesLeaveNoHalfFile) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  songs::Song song;
  song.mode = 1;
  for (std::size_t v = 0; v < 9; ++v) {
    song.voices[v].notes.assign(16000, {static_cast<std::int16_t>(40 + 3 * v), 1});
    song.voices[v].timbres = {{0, "piano1"}};
  }
  TempDir dir;
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("many", songs::rol(song))}));
  for (const auto& [word, out] : {std::pair{"--vgm", "out.vgm"}, std::pair{"--vgm", "out.vgz"},
                                  std::pair{"--dro", "out.dro"}}) {
    kill_while_writing(dir, {word, "1", "m.rec", out}, {out}, "writing");
  }
}

}  // namespace
