// Among other users and at every fault: locks held by another process,
// a name that arrives slowly, too few descriptors, the modes of a change in
// progress, files and links that belong to someone else, and what a run
// that was cut off left behind. POSIX only: another user, SIGSTOP and
// descriptor limits are tested here.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <thread>

#include "audio/render.h"
#include "failing_calls.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

const Bytes kSong = songs::rol(songs::every_event());
const Bytes kBank = bnk(64, 2);
const Bytes kOld = record(bnk(20, 1), {entry("one", rol(250, 1)), entry("two", rol(260, 2))});
const Bytes kSpliced = record(kBank, {entry("one", rol(250, 1)), entry("two", rol(260, 2))});

void prepare(const TempDir& dir) {
  dir.write("song.rol", kSong);
  dir.write("bank.bnk", kBank);
  dir.write("m.rec", kOld);
}

// Holds a lock on a file of the folder as another run would, for as long
// as it lives: of both kinds, as a build with POSIX calls only takes record
// locks where others take flock.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& path) : fd_(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path;
    EXPECT_EQ(::flock(fd_, LOCK_EX), 0);
    struct flock whole{};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    EXPECT_EQ(::fcntl(fd_, F_SETLK, &whole), 0);
  }
  ~HeldLock() { ::close(fd_); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

 private:
  int fd_;
};

// A run that meets a lock held by someone else waits, says so after a
// second, holds nothing meanwhile that others wait for, and ends with
// nothing changed when it is told to stop.
struct WaitCase {
  const char* title;
  const char* held;
  std::vector<std::string> args;
  std::string input;
  friend void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.title; }
};

class HeldByAnother : public ::testing::TestWithParam<WaitCase> {};

TEST_P(HeldByAnother, TheWaitIsToldAndEndsWithNothingChanged) {
  const WaitCase& c = GetParam();
  TempDir dir;
  prepare(dir);
  dir.write("VESPOLIN.$$$", "");
  const auto before = dir.snapshot();
  HeldLock lock(dir / c.held);
  const Started waiting = start(dir.path(), c.args, {.input = c.input});
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  if (std::string(c.held) != "m.rec") {
    // The record file is free all the while.
    const Result listed = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(listed.status, 0);
  }
  ::kill(static_cast<pid_t>(waiting.pid), SIGTERM);
  const Result r = finish(waiting);
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(r.err, std::string("zavorin: waiting for ") + c.held + ", in use by another run\n");
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Locks, HeldByAnother,
    ::testing::Values(WaitCase{"list_waits_for_the_record_file", "m.rec", {"-l", "m.rec"}},
                      WaitCase{"add_waits_for_the_record_file", "m.rec", {"-a", "song.rol", "m.rec"}, "x"},
                      WaitCase{"splice_waits_for_the_record_file", "m.rec", {"-b", "bank.bnk", "m.rec"}},
                      WaitCase{"splice_waits_for_the_scratch_file", "VESPOLIN.$$$",
                               {"-b", "bank.bnk", "m.rec"}}),
    ByTitle());

TEST(HeldByAnother, ASpliceGoesOnOnceTheScratchFileIsFree) {
  TempDir dir;
  prepare(dir);
  dir.write("VESPOLIN.$$$", "");
  Started waiting;
  {
    HeldLock lock(dir / "VESPOLIN.$$$");
    waiting = start(dir.path(), {"-b", "bank.bnk", "m.rec"});
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  const Result r = finish(waiting);
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.read("m.rec") == kSpliced);
  EXPECT_TRUE(dir.read("VESPOLIN.$$$") == kSpliced);
}

// A name that arrives in two writes on a standard input that does not wait
// is read to its end.
TEST(SlowName, ANonBlockingInputIsReadToTheEndOfTheWord) {
  TempDir dir;
  prepare(dir);
  int typed[2];
  ASSERT_EQ(::pipe(typed), 0);
  ASSERT_EQ(::fcntl(typed[0], F_SETFL, O_NONBLOCK), 0);
  const Started adding = start(dir.path(), {"-a", "song.rol", "m.rec"}, {.input_fd = typed[0]});
  ::close(typed[0]);
  ASSERT_EQ(::write(typed[1], "wal", 3), 3);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  ASSERT_EQ(::write(typed[1], "tz\n", 3), 3);
  ::close(typed[1]);
  EXPECT_EQ(finish(adding).status, 0);
  Bytes expected = kOld + entry("waltz", kSong);
  expected.replace(14 + 20, 2, le16(3));
  EXPECT_TRUE(dir.read("m.rec") == expected);
}

// Exit status 1 means that nothing changed, however few descriptors the
// run may open; 0 that the change is whole.
TEST(TruthfulStatus, TooFewDescriptorsNeverFailAChangeThatWasMade) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-b", "bank.bnk", "m.rec"},
                                              {"-n", "song.rol", "m.rec"},
                                              {"-a", "song.rol", "m.rec"}}) {
    // Below 6 the dynamic loader itself cannot start the tool.
    for (int limit = 6; limit <= 12; ++limit) {
      TempDir dir;
      prepare(dir);
      const Result r = run(dir.path(), args, {.input = "x", .open_files = limit});
      const Bytes now = dir.read("m.rec");
      if (r.status == 1) {
        EXPECT_TRUE(now == kOld) << args[0] << " with " << limit << " descriptors";
      } else {
        EXPECT_EQ(r.status, 0) << args[0] << " with " << limit << " descriptors";
        EXPECT_FALSE(now == kOld) << args[0] << " with " << limit << " descriptors";
      }
    }
  }
}

// No byte of a private record file is readable by others while a change
// writes it: each temporary file, and the scratch copy, is stopped and
// looked at as the run goes.
TEST(PrivateFile, NoCopyOfItIsEverOpenToOthers) {
  TempDir dir;
  dir.write("bank.bnk", bnk(32 << 20, 3));
  dir.write("m.rec", record("", {entry("one", rol(32 << 20, 1))}));
  fs::permissions(dir / "m.rec", fs::perms::owner_read | fs::perms::owner_write);
  const Started splice = start(dir.path(), {"-b", "bank.bnk", "m.rec"});
  int looks = 0;
  for (;;) {
    ::kill(static_cast<pid_t>(splice.pid), SIGSTOP);
    for (const auto& item : fs::directory_iterator(dir.path())) {
      if (!item.is_regular_file()) continue;
      const std::string name = item.path().filename().string();
      if (name != "VESPOLIN.$$$" && name.rfind("m.rec.zavorin-", 0) != 0) continue;
      const auto mode = static_cast<unsigned>(item.status().permissions()) & 0777;
      EXPECT_EQ(mode & 077, 0u) << name << " is open to others: " << std::oct << mode;
      if (name != "VESPOLIN.$$$") ++looks;
    }
    ::kill(static_cast<pid_t>(splice.pid), SIGCONT);
    siginfo_t ended{};
    if (::waitid(P_PID, static_cast<id_t>(splice.pid), &ended, WEXITED | WNOHANG | WNOWAIT) != 0 ||
        ended.si_pid != 0) {
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(finish(splice).status, 0);
  EXPECT_GT(looks, 0) << "the temporary file was never seen";
  // A scratch file that was open to others is tightened to the record
  // file's mode.
  dir.write("VESPOLIN.$$$", "old copy");
  fs::permissions(dir / "VESPOLIN.$$$", static_cast<fs::perms>(0644));
  EXPECT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
  EXPECT_EQ(static_cast<unsigned>(fs::status(dir / "VESPOLIN.$$$").permissions()) & 0777, 0600u);
}

// Where the tests run as root, files and links of another user.
bool root() { return ::geteuid() == 0; }

TEST(AnotherUser, AScratchFileOfAnotherUserIsRefused) {
  if (!root()) GTEST_SKIP() << "needs root, to give a file to another user";
  TempDir dir;
  prepare(dir);
  dir.write("VESPOLIN.$$$", "");
  fs::permissions(dir / "VESPOLIN.$$$", static_cast<fs::perms>(0666));
  ASSERT_TRUE(give_away(dir / "VESPOLIN.$$$"));
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"});
  EXPECT_OUTPUT(r.out, framed("REC error :VESPOLIN.$$$ belongs to another user...\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// A link that another user planted in a sticky folder that everyone may
// write is not followed, whatever the kernel's own setting; the runner's
// own link is.
struct LinkCase {
  const char* title;
  bool planted_by_another;
  std::vector<std::string> args;
  int status;
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.title; }
};

class StickyFolder : public ::testing::TestWithParam<LinkCase> {};

TEST_P(StickyFolder, FollowsOnlyLinksAHardenedKernelFollows) {
  const LinkCase& c = GetParam();
  if (!root()) GTEST_SKIP() << "needs root, to plant a link of another user";
  TempDir dir;
  prepare(dir);
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", static_cast<fs::perms>(01777));
  fs::create_directory(dir / "victim");
  fs::copy_file(dir / "m.rec", dir / "victim" / "real.rec");
  fs::create_symlink("../victim/real.rec", dir / "shared" / "music.rec");
  if (c.planted_by_another) {
    ASSERT_EQ(::lchown((dir / "shared" / "music.rec").c_str(), 65534, 65534), 0);
  }
  const auto before = dir.read("victim/real.rec");
  const Result r = run(dir.path(), c.args, {.input = "x"});
  EXPECT_EQ(r.status, c.status) << r.out;
  if (c.planted_by_another) {
    EXPECT_TRUE(dir.read("victim/real.rec") == before);
    EXPECT_NE(r.err.find("A link in a shared folder that another user made: not followed"),
              std::string::npos)
        << r.err;
  } else {
    EXPECT_FALSE(dir.read("victim/real.rec") == before);
  }
  EXPECT_TRUE(fs::is_symlink(dir / "shared" / "music.rec"));
}

INSTANTIATE_TEST_SUITE_P(
    Links, StickyFolder,
    ::testing::Values(LinkCase{"new_through_a_planted_link", true, {"-n", "song.rol", "shared/music.rec"}, 1},
                      LinkCase{"splice_through_a_planted_link", true, {"-b", "bank.bnk", "shared/music.rec"}, 1},
                      LinkCase{"add_through_a_planted_link", true, {"-a", "song.rol", "shared/music.rec"}, 1},
                      LinkCase{"list_through_a_planted_link", true, {"-l", "shared/music.rec"}, 1},
                      LinkCase{"new_through_an_own_link", false, {"-n", "song.rol", "shared/music.rec"}, 0},
                      LinkCase{"splice_through_an_own_link", false, {"-b", "bank.bnk", "shared/music.rec"}, 0}),
    ByTitle());

// As an unprivileged user: a splice in a working folder that takes no new
// file refuses before it changes anything, and a replaced file that cannot
// keep its group closes to the runner's.
TEST(Unprivileged, ASpliceInAReadOnlyWorkingFolderChangesNothing) {
  AS_ANOTHER_USER();
  TempDir dir;
  fs::permissions(dir.path(), static_cast<fs::perms>(0755));
  fs::create_directory(dir / "work");
  fs::create_directory(dir / "songs");
  dir.write("songs/m.rec", kOld);
  dir.write("work/bank.bnk", kBank);
  for (const char* name : {"songs", "songs/m.rec"}) ASSERT_TRUE(give_away(dir / name));
  fs::permissions(dir / "work", static_cast<fs::perms>(0555));
  const Result r = run(dir / "work", {"-b", "bank.bnk", "../songs/m.rec"}, {.unprivileged = true});
  EXPECT_OUTPUT(r.out, framed("REC error :VESPOLIN.$$$ cannot be written...\n"));
  EXPECT_EQ(r.err, "zavorin: VESPOLIN.$$$: Permission denied\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(dir.read("songs/m.rec") == kOld);
  EXPECT_FALSE(dir.exists("work/VESPOLIN.$$$"));
}

TEST(Unprivileged, AGroupThatCannotBeKeptLosesItsBits) {
  AS_ANOTHER_USER();
  TempDir dir;
  fs::permissions(dir.path(), static_cast<fs::perms>(0777));
  dir.write("bank.bnk", kBank);
  dir.write("m.rec", kOld);
  ASSERT_EQ(::chown((dir / "m.rec").c_str(), 65534, 0), 0);
  fs::permissions(dir / "m.rec", static_cast<fs::perms>(0640));
  const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"}, {.unprivileged = true});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st{};
  ASSERT_EQ(::stat((dir / "m.rec").c_str(), &st), 0);
  EXPECT_NE(st.st_gid, 0u);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Root changing another user's record file and killed while it writes the
// new file leaves a file of its own, which its next change removes: the
// new file gets the old file's owner only once it is written.
TEST(AnotherUsersFile, AKilledChangeLeavesNothingForTheNextOne) {
  if (!root()) GTEST_SKIP() << "needs root, to give a file to another user";
  TempDir dir;
  dir.write("bank.bnk", bnk(32 << 20, 3));
  dir.write("m.rec", record("", {entry("one", rol(32 << 20, 1))}));
  ASSERT_TRUE(give_away(dir / "m.rec"));
  const Started splice = start(dir.path(), {"-b", "bank.bnk", "m.rec"});
  const auto begun = std::chrono::steady_clock::now();
  auto writing = [&] {
    for (const std::string& name : dir.leftovers()) {
      std::error_code error;
      if (fs::file_size(dir / name, error) > 0 && !error) return true;
    }
    return false;
  };
  while (!writing() && std::chrono::steady_clock::now() - begun < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(static_cast<pid_t>(splice.pid), SIGKILL);
  (void)finish(splice);
  ASSERT_EQ(dir.leftovers().size(), 1u) << "the kill did not land while the new file was written";
  EXPECT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
  EXPECT_TRUE(dir.leftovers().empty()) << "left " << dir.leftovers().front();
  EXPECT_EQ(owner_of(dir / "m.rec"), (Owner{65534, 65534}));
}

// What a run that was cut off left is cleaned up by the next change: a
// temporary file whose lock is free is stale; one whose lock is held
// belongs to a run that lives; another user's is left alone. Reading runs
// change nothing.
TEST(Leftovers, TheNextChangeRemovesOnlyStaleOnes) {
  TempDir dir;
  prepare(dir);
  dir.write("m.rec.zavorin-Stale1", "half");
  dir.write("m.rec.zavorin-Alive1", "half");
  dir.write("other.rec.zavorin-Stale2", "not ours");
  if (root()) {
    dir.write("m.rec.zavorin-Users1", "half");
    ASSERT_TRUE(give_away(dir / "m.rec.zavorin-Users1"));
  }
  // Reading the files gives back a record lock of this process: the
  // snapshots are taken while no lock is held.
  const auto before = dir.snapshot();
  {
    HeldLock alive(dir / "m.rec.zavorin-Alive1");
    EXPECT_EQ(run(dir.path(), {"-l", "m.rec"}).status, 0);
  }
  EXPECT_EQ(dir.snapshot(), before);
  HeldLock alive(dir / "m.rec.zavorin-Alive1");
  EXPECT_EQ(run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "x"}).status, 0);
  EXPECT_FALSE(dir.exists("m.rec.zavorin-Stale1"));
  EXPECT_TRUE(dir.exists("m.rec.zavorin-Alive1"));
  EXPECT_TRUE(dir.exists("other.rec.zavorin-Stale2"));
  EXPECT_EQ(dir.exists("m.rec.zavorin-Users1"), root());

  // A run that writes an output file does the same for its leftovers.
  dir.write("one.rol.zavorin-Stale3", "half");
  dir.write("one.rol.zavorin-Alive3", "half");
  HeldLock output_alive(dir / "one.rol.zavorin-Alive3");
  EXPECT_EQ(run(dir.path(), {"--extract", "1", "m.rec", "one.rol"}).status, 0);
  EXPECT_FALSE(dir.exists("one.rol.zavorin-Stale3"));
  EXPECT_TRUE(dir.exists("one.rol.zavorin-Alive3"));
  EXPECT_TRUE(dir.exists("one.rol"));
}

// A temporary file whose lock fails (ENOLCK, as on NFS) is removed at once:
// where every lock fails the run fails with nothing left and every file as
// it was, and where one lock fails the run goes on and leaves none. Output
// files are written under a temporary name here, as where the system makes
// no unnamed file.
TEST(FailedLock, LeavesNoTemporaryFile) {
  struct Case {
    std::vector<std::string> args;
    std::string made;
  };
  const std::string wav = zavorin::playback_library().empty() ? "" : "out.wav";
  songs::Song song;
  song.voices[0].notes = {{48, 60}};
  song.voices[0].timbres = {{0, "piano1"}};
  for (const Case& c : {Case{{"-b", "bank.bnk", "m.rec"}, "m.rec"},
                        Case{{"--extract", "2", "m.rec", "out.rol"}, "out.rol"},
                        Case{{"--render", "1", "m.rec", "out.wav"}, wav}}) {
    if (c.made.empty()) continue;
    for (const char* fails : {"-1", "1"}) {
      TempDir dir;
      prepare(dir);
      if (c.made == wav) {
        dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("one", songs::rol(song))}));
      }
      const auto before = dir.snapshot();
      const FailingCalls failing({{"ZAVORIN_FAIL_LOCKS", fails}, {"ZAVORIN_FAIL_TMPFILE", "1"}});
      const Result r = run(dir.path(), c.args);
      EXPECT_TRUE(dir.leftovers().empty()) << c.args[0] << " with " << fails << " failing";
      if (std::string(fails) == "-1") {
        EXPECT_EQ(r.status, 1) << c.args[0];
        EXPECT_NE(r.out.find("write failed"), std::string::npos) << r.out;
        EXPECT_EQ(dir.snapshot(), before) << c.args[0];
      } else {
        EXPECT_EQ(r.status, 0) << c.args[0] << r.out << r.err;
        EXPECT_TRUE(c.made != "m.rec" || dir.read("m.rec") == kSpliced);
        EXPECT_TRUE(dir.exists(c.made));
      }
    }
  }
}

// An output file has the mode of any new file, 0666 less the umask, on
// every path: made without a name, or under a temporary name (0600 while
// it is written).
TEST(OutputFile, HasTheModeOfANewFile) {
  const mode_t mask = ::umask(022);
  for (const char* unnamed_fails : {"0", "1"}) {
    TempDir dir;
    prepare(dir);
    const FailingCalls failing({{"ZAVORIN_FAIL_TMPFILE", unnamed_fails}, {"ZAVORIN_FAIL_LOCKS", "0"}});
    ASSERT_EQ(run(dir.path(), {"--extract", "1", "m.rec", "one.rol"}).status, 0);
    struct stat st{};
    ASSERT_EQ(::stat((dir / "one.rol").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0644u) << "where the unnamed open fails: " << unnamed_fails;
  }
  ::umask(mask);
}

// A stop (SIGINT, SIGTERM) while an output file is written under its
// temporary name, or made durable before it is named, ends the run at once,
// with nothing left under either name: on the POSIX-only build, and where
// the unnamed open fails.
TEST(AStop, IsPromptAndLeavesNothing) {
  TempDir dir;
  // A melody of 64 MiB to extract, and one to render for minutes.
  constexpr std::size_t kBig = std::size_t{64} << 20;
  songs::Song song;
  song.mode = 1;
  for (std::size_t v = 0; v < 4; ++v) {
    song.voices[v].notes = {{static_cast<std::int16_t>(48 + 7 * v), 30000}};
    song.voices[v].timbres = {{0, "piano1"}};
  }
  const Bytes big_head = le32(static_cast<std::int32_t>(kBig)) + "big" + Bytes(17, '\0');
  dir.write("m.rec", record_with_count(songs::bnk({.names = {"piano1"}}), 2,
                                       entry("long", songs::rol(song)) + big_head));
  fs::resize_file(dir / "m.rec", fs::file_size(dir / "m.rec") + kBig);
  struct Case {
    std::vector<std::string> args;
    std::string out;
    const char* slow_sync = "0";  // milliseconds
  };
  // Every melody at once: two long ones, written side by side.
  dir.write("all.rec", record(songs::bnk({.names = {"piano1"}}),
                              {entry("long", songs::rol(song)), entry("long", songs::rol(song))}));
  std::vector<Case> cases{{{"--extract", "2", "m.rec", "big.rol"}, "big.rol"},
                          {{"--extract", "1", "m.rec", "one.rol"}, "one.rol", "5000"}};
  if (!zavorin::playback_library().empty()) {
    cases.push_back({{"--render", "1", "m.rec", "out.wav"}, "out.wav"});
    cases.push_back({{"--render", "all.rec"}, "1-long.wav"});
  }
  for (const Case& c : cases) {
    const FailingCalls failing(
        {{"ZAVORIN_FAIL_TMPFILE", "1"}, {"ZAVORIN_FAIL_LOCKS", "0"}, {"ZAVORIN_SLOW_SYNC", c.slow_sync}});
    for (const int stop : {SIGINT, SIGTERM}) {
      const Started started = start(dir.path(), c.args);
      // Stopped once its temporary file stands.
      const auto begun = std::chrono::steady_clock::now();
      while (dir.leftovers().empty() && std::chrono::steady_clock::now() - begun < std::chrono::seconds(30)) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
      ASSERT_FALSE(dir.leftovers().empty()) << c.args[0] << ": no temporary file seen";
      const auto stopped = std::chrono::steady_clock::now();
      ::kill(static_cast<pid_t>(started.pid), stop);
      const Result r = finish(started);
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
      std::cout << c.args[0] << " stopped by signal " << stop << " in " << seconds << " s\n";
      if (r.status == 0) {
        // It ended before the signal came: the whole file stands.
        EXPECT_TRUE(dir.exists(c.out)) << c.args[0];
        fs::remove(dir / c.out);
        continue;
      }
      EXPECT_EQ(r.status, 128 + stop) << c.args[0];
      EXPECT_LT(seconds, 1.0) << c.args[0];
      EXPECT_FALSE(dir.exists(c.out)) << c.args[0];
      EXPECT_FALSE(dir.exists("2-long.wav")) << c.args[0];
      EXPECT_TRUE(dir.leftovers().empty()) << c.args[0] << " left " << dir.leftovers().front();
    }
  }
}

// A name that appears while every melody is rendered stops the run there:
// the files named before it stay whole, the one found there is left as it
// is, nothing of the others is left, and the last line says how many were
// written (exit 3). Melody 1 renders for a while; the later ones, short,
// wait to be named after it.
TEST(ANameThatAppears, StopsTheRenderOfEveryMelodyThere) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  TempDir dir;
  songs::Song slow;
  slow.mode = 1;
  for (std::size_t v = 0; v < 4; ++v) {
    slow.voices[v].notes = {{static_cast<std::int16_t>(48 + 7 * v), 320}};
    slow.voices[v].timbres = {{0, "piano1"}};
  }
  const songs::Song quick = songs::piano_note(8);
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}),
                            {entry("a", songs::rol(slow)), entry("b", songs::rol(quick)),
                             entry("c", songs::rol(quick)), entry("d", songs::rol(quick))}));
  ASSERT_EQ(run(dir.path(), {"--render", "2", "m.rec", "b.wav"}).status, 0);
  const FailingCalls failing({{"ZAVORIN_FAIL_TMPFILE", "1"}, {"ZAVORIN_FAIL_LOCKS", "0"}});
  const Started started = start(dir.path(), {"--render", "m.rec"});
  // Planted once the first temporary file stands, while melody 1 renders.
  const auto begun = std::chrono::steady_clock::now();
  while (dir.leftovers().empty() && std::chrono::steady_clock::now() - begun < std::chrono::seconds(30)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ASSERT_FALSE(dir.exists("1-a.wav")) << "melody 1 was done before the name was planted";
  dir.write("3-c.wav", "someone's sound");
  const Result r = finish(started);
  EXPECT_EQ(r.status, 3) << r.out << r.err;
  EXPECT_OUTPUT(r.out, framed("writing: 1-a.wav\nwriting: 2-b.wav\nWAV error :3-c.wav file exists; give -f to replace it...\n"));
  EXPECT_EQ(r.err, "zavorin: stopped after writing 2 of 4 files\n");
  EXPECT_EQ(dir.read("3-c.wav"), "someone's sound");
  EXPECT_TRUE(dir.read("2-b.wav") == dir.read("b.wav"));
  EXPECT_TRUE(dir.exists("1-a.wav"));
  EXPECT_FALSE(dir.exists("4-d.wav"));
  EXPECT_TRUE(dir.leftovers().empty()) << dir.leftovers().front();
}

// More jobs than the descriptors allow files under way: the run takes as
// many jobs as they allow, and writes every melody.
TEST(ManyJobs, FewDescriptorsStillGiveEveryMelody) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  TempDir dir;
  std::vector<Bytes> entries(40, entry("m", songs::rol(songs::piano_note(2))));
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), entries));
  const Result r = run(dir.path(), {"-q", "-j", "256", "--render", "m.rec"}, {.open_files = 24});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(dir.snapshot().size(), 41u);
  EXPECT_TRUE(dir.read("40-m.wav") == dir.read("01-m.wav"));
}

}  // namespace

// A file the runner may not read, and a folder it may not write holding a
// record file of another user's, as the stand-ins deny them (the tests run
// as root, whom the system denies nothing): the one line says which, and
// the system's reason follows it; "file not found" is only for a name that
// does not exist.
TEST(Denied, TheLineSaysCannotBeReadOrCannotBeWritten) {
  struct Case {
    const char* setting;
    const char* name;
    std::vector<std::string> args;
    std::string body;
    int status;
  };
  const std::string unreadable = "REC error :m.rec cannot be read...\n";
  const std::string unwritable = "REC error :m.rec cannot be written...\n";
  const std::string unreadable_bank = "BNK error :bank.bnk cannot be read...\n";
  const Case cases[] = {
      {"ZAVORIN_DENY_READ", "m.rec", {"-l", "m.rec"}, unreadable, 1},
      {"ZAVORIN_DENY_READ", "m.rec", {"--check", "m.rec"}, unreadable, 2},
      {"ZAVORIN_DENY_READ", "m.rec", {"--instruments", "m.rec"}, unreadable, 1},
      {"ZAVORIN_DENY_READ", "m.rec", {"--extract", "1", "m.rec", "out.rol"}, unreadable, 1},
      {"ZAVORIN_DENY_READ", "bank.bnk", {"-b", "bank.bnk", "m.rec"}, unreadable_bank, 1},
      {"ZAVORIN_DENY_READ", "bank.bnk", {"--check", "bank.bnk", "m.rec"}, unreadable_bank, 2},
      {"ZAVORIN_DENY_READ", "song.rol", {"--add", "song.rol", "m.rec", "three"},
       "ROL error :song.rol cannot be read...\n", 1},
      {"ZAVORIN_DENY_WRITE", "m.rec", {"--add", "song.rol", "m.rec", "three"}, unwritable, 1},
      {"ZAVORIN_DENY_WRITE", "m.rec", {"-a", "song.rol", "m.rec"}, unwritable, 1},
      {"ZAVORIN_DENY_WRITE", "m.rec", {"-b", "bank.bnk", "m.rec"}, unwritable, 1},
      {"ZAVORIN_DENY_WRITE", "m.rec", {"--fill-bank", "bank.bnk", "m.rec"}, unwritable, 1},
      {"ZAVORIN_DENY_WRITE", "m.rec", {"--remove", "1", "m.rec"}, unwritable, 1},
      {"ZAVORIN_DENY_WRITE", "m.rec", {"--new", "song.rol", "m.rec", "three"}, unwritable, 1},
      {"ZAVORIN_DENY_WRITE", "new.rec", {"--new", "song.rol", "new.rec", "three"},
       "REC error :new.rec cannot be written...\n", 1},
      {"ZAVORIN_DENY_WRITE", "out.rol", {"--extract", "1", "m.rec", "out.rol"},
       "ROL error :out.rol cannot be written...\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + c.setting + "=" + c.name);
    TempDir dir;
    prepare(dir);
    const FailingCalls failing({{std::string(c.setting), std::string(c.name)}});
    check_run(dir, {"denied", c.args, c.body, c.status, {},
                    "zavorin: " + std::string(c.name) + ": Permission denied\n"});
  }
  // A name that is not there is still not found.
  TempDir dir;
  prepare(dir);
  const FailingCalls failing({{std::string("ZAVORIN_DENY_WRITE"), std::string("m.rec")}});
  check_run(dir, {"missing", {"-b", "bank.bnk", "gone.rec"}, "REC error :gone.rec file not found...\n",
                  1, {}, "zavorin: gone.rec: No such file or directory\n"});
}
