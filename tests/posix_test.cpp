// What only a POSIX system offers to test: a terminal to type the melody
// name at, a device that is always full, and a second kind of file system
// in /dev/shm. The Windows build lists these as POSIX-only.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "audio/render.h"
#include "fixture.h"
#include "record/stream.h"
#include "songs.h"

using namespace fixture;

namespace {

// Between two kinds of file system the kernel may refuse to copy; the plain
// loop then moves the bytes.
TEST(CopyBytes, CopiesAcrossFileSystems) {
  TempDir dir;
  char shm[] = "/dev/shm/zavorin-test-XXXXXX";
  const int fd = ::mkstemp(shm);
  if (fd < 0) GTEST_SKIP() << "no /dev/shm here";
  const zavorin::File from(fd);
  const Bytes source = rol(300000, 5);
  ASSERT_TRUE(zavorin::write_all(from, source.data(), source.size()));
  ASSERT_TRUE(zavorin::seek_to(from, 0));
  dir.write("to", "");
  const zavorin::File to = zavorin::open_regular((dir / "to").c_str(), zavorin::Access::read_write);
  EXPECT_EQ(zavorin::copy_bytes(from, to, 0, 300000), zavorin::Copy::done);
  ::unlink(shm);
  EXPECT_EQ(dir.read("to"), source);
}

TEST(CopyBytes, AFailedWriteIsTold) {
  TempDir dir;
  dir.write("from", rol(200000));
  const zavorin::File from = zavorin::open_regular((dir / "from").c_str(), zavorin::Access::read);
  const zavorin::File full(::open("/dev/full", O_WRONLY | O_CLOEXEC));
  ASSERT_TRUE(full);
  EXPECT_EQ(zavorin::copy_bytes(from, full, 0, 10), zavorin::Copy::write_failed);
  EXPECT_EQ(zavorin::copy_bytes(from, full, 0, 150000), zavorin::Copy::write_failed);
}

}  // namespace

namespace {

// A terminal of the test's own: the tool is given `terminal`, and the test
// types and reads at `master`.
struct Terminal {
  int master = -1;
  int terminal = -1;
  bool open() {
    master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return false;
    terminal = ::open(::ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
    return terminal >= 0;
  }
  void close_terminal() {
    if (terminal >= 0) ::close(terminal);
    terminal = -1;
  }
  ~Terminal() {
    close_terminal();
    if (master >= 0) ::close(master);
  }
};

// The melody name typed at a terminal: the rest of the line is read and
// dropped, so that the shell that started the tool never runs it.

TEST(MelodyNameAtATerminal, DropsTheRestOfTheLine) {
  TempDir dir;
  const Bytes song = rol(230);
  dir.write("song.rol", song);
  dir.write("m.rec", kEmptyRecord);
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  const std::string typed = "Blue Danube\nnext line\n";
  ASSERT_EQ(::write(master, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));

  const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input_fd = terminal});
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.read("m.rec") == record("", {entry("Blue", song)}));
  // What the shell reads next is the line after the name's.
  char rest[64];
  const ssize_t n = ::read(terminal, rest, sizeof rest);
  EXPECT_EQ(std::string(rest, static_cast<std::size_t>(n > 0 ? n : 0)), "next line\n");
}

}  // namespace

namespace {

// On a terminal a name's control bytes are shown as '?', as ls shows them:
// a crafted name can neither forge a line nor send escapes to the user's
// terminal. Piped, the listing keeps every byte.
TEST(ListingAtATerminal, ShowsControlBytesAsQuestionMarks) {
  TempDir dir;
  dir.write("m.rec", record("", {entry(Bytes("a\x1b[2Jb\nRECORD\x7f", 14), rol(200))}));
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  const Result r = run(dir.path(), {"-l", "m.rec"}, {.output_fd = terminal});
  EXPECT_EQ(r.status, 0);
  pty.close_terminal();
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  // The terminal turns each line end into a carriage return and a line end.
  for (auto at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 1);
  EXPECT_OUTPUT(shown, framed("RECORD N:1   /CODE NAME:a?[2Jb?RECORD?\n"));
  EXPECT_OUTPUT(run(dir.path(), {"-l", "m.rec"}).out,
                framed(Bytes("RECORD N:1   /CODE NAME:a\x1b[2Jb\nRECORD\x7f\n", 39)));
}

// What the tool wrote to the terminal, once it has closed it, with the
// terminal's carriage return before each line end taken out.
std::string shown_at(Terminal& pty) {
  pty.close_terminal();
  std::string shown;
  char buffer[4096];
  for (ssize_t n; (n = ::read(pty.master, buffer, sizeof buffer)) > 0;) shown.append(buffer, static_cast<std::size_t>(n));
  for (auto at = shown.find("\r\n"); at != std::string::npos; at = shown.find("\r\n", at)) shown.erase(at, 1);
  return shown;
}

// A record file of one melody of 25 ticks at 8 a second: 3.125 seconds.
void three_seconds(const TempDir& dir) {
  songs::Song song;
  song.voices[0].notes = {{60, 24}};
  song.voices[0].timbres = {{0, "piano1"}};
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("tune", songs::rol(song))}));
}

// A render to a terminal is refused, as gzip refuses, and leaves nothing.
TEST(RenderToATerminal, IsRefused) {
  TempDir dir;
  three_seconds(dir);
  const auto before = dir.snapshot();
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const Result r = run(dir.path(), {"--render", "1", "m.rec", "-"}, {.output_fd = pty.terminal});
  EXPECT_EQ(r.status, 1);
  EXPECT_OUTPUT(r.err, framed(zavorin::playback_library().empty()
                                  ? "zavorin: this build cannot render: it was built without AdPlug\n"
                                  : "WAV error :- not written to a terminal...\n"));
  EXPECT_EQ(shown_at(pty), "");
  EXPECT_EQ(dir.snapshot(), before);
}

// Where standard error is a terminal, one line shows the seconds rendered
// against the song's length, drawn again after each second, and ends with
// a line end; elsewhere (every other test) nothing is shown.
TEST(RenderProgress, IsOneLineOnATerminal) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  TempDir dir;
  three_seconds(dir);
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const Result r = run(dir.path(), {"--render", "1", "m.rec", "tune.wav"}, {.error_fd = pty.terminal});
  EXPECT_EQ(r.status, 0);
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_OUTPUT(shown_at(pty),
                "\rzavorin: 1.0 of 3.1 seconds rendered\rzavorin: 2.0 of 3.1 seconds rendered"
                "\rzavorin: 3.0 of 3.1 seconds rendered\rzavorin: 3.1 of 3.1 seconds rendered\n");
  EXPECT_TRUE(dir.exists("tune.wav"));
}

// A line of several words typed at a terminal stores the first and says
// that the rest was dropped.
TEST(MelodyNameAtATerminal, SaysThatTheRestOfTheLineWasDropped) {
  TempDir dir;
  dir.write("song.rol", rol(230));
  dir.write("m.rec", kEmptyRecord);
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  ASSERT_EQ(::write(master, "Blue Danube\n", 12), 12);
  const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input_fd = terminal});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zavorin: the melody name is one word: stored Blue, the rest of the line dropped\n");
}

}  // namespace

namespace {

// A name too long for its folder to take a suffix behind it gives its
// leftovers a stem of its first whole characters, '~' and a digest of the
// whole name: the longest leftover fits the folder, and two names that
// differ only behind what is kept still differ.
TEST(TemporaryName, ALongNameIsCutBetweenCharactersAndDigested) {
  TempDir dir;
  const long limit = ::pathconf(dir.path().c_str(), _PC_NAME_MAX);
  ASSERT_GT(limit, 40);
  const auto stem_of = [&](const std::string& name) {
    std::string temporary;
    zavorin::File made = zavorin::create_beside((dir / name).string(), temporary);
    EXPECT_TRUE(made);
    const std::string base = std::filesystem::path(temporary).filename().string();
    ::unlink(temporary.c_str());
    EXPECT_EQ(base.size() - base.rfind(".zavorin-"), std::string(".zavorin-XXXXXX").size());
    return base.substr(0, base.rfind(".zavorin-"));
  };
  std::string name = "a";
  while (name.size() + 2 <= static_cast<std::size_t>(limit)) name += "\xC3\xA9";
  const std::string stem = stem_of(name);
  const std::size_t kept = stem.size() - 17;
  EXPECT_LE(stem.size() + std::string(".zavorin-old-XXXXXX").size(), static_cast<std::size_t>(limit));
  EXPECT_EQ(stem.substr(0, kept), name.substr(0, kept));
  EXPECT_EQ(kept % 2, 1u) << "cut inside a character";
  EXPECT_EQ(stem[kept], '~');
  EXPECT_EQ(stem.find_first_not_of("0123456789abcdef", kept + 1), std::string::npos);
  const std::string other = name.substr(0, name.size() - 2) + "e!";
  EXPECT_NE(stem_of(other), stem);
  // A name that leaves room for the suffix is its own stem.
  EXPECT_EQ(stem_of("m.rec"), "m.rec");
}

}  // namespace
