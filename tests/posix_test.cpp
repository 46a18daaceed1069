// What only a POSIX system offers to test: a terminal to type the melody
// name at, a device that is always full, and a second kind of file system
// in /dev/shm. The Windows build lists these as POSIX-only.
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <thread>

#include "audio/render.h"
#include "files/copy.h"
#include "fixture.h"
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

// Every name a run prints, melody or instrument, on either stream, is shown
// by one rule: on a terminal each control byte as '?', so that a crafted
// name can neither send escapes to the user's terminal nor forge a line;
// piped, as it is, but in the --check report, which no name may forge on a
// pipe either. The melody name holds an escape, a line end that would
// begin a forged PROBLEM line, DEL, a UTF-8 C1 control, a lone 0x9B and an
// é, which stays; the instrument name an escape and a line end.
const Bytes kMelody("m\x1b[2J\nPROBLEM:\x7f\xc2\x9b\x9b\xc3\xa9", 20);
const Bytes kMelodySafe = "m?[2J?PROBLEM:???\xc3\xa9";
const Bytes kInstrument("i\x1b[7m\nX", 7);
const Bytes kInstrumentSafe = "i?[7m?X";

struct NameCase {
  const char* title;
  std::vector<std::string> args;
  bool on_error;  // the names go to standard error, else to standard output
  // What the run prints there, given the names as shown and whether they
  // are shown safely.
  std::string (*text)(const Bytes& melody, const Bytes& instrument, bool safe);
  bool always_safe = false;  // the --check report
  bool needs_playback = false;
  std::string input = "";
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }
};

class NamesShown : public ::testing::TestWithParam<NameCase> {};

// Melody 1 plays, melody 2 has a tempo of 0, melody 3 tracks that do not
// parse; every one bears the name, and the song names the instrument,
// which the record file (with no bank) lacks. one.rec holds melody 1 alone;
// two.rec the same with a second voice, on an instrument its bank holds.
songs::Song named_song() {
  songs::Song song;
  song.voices[0].notes = {{60, 4}};
  song.voices[0].timbres = {{0, kInstrument}};
  return song;
}

void write_named(const TempDir& dir) {
  songs::Song slow = named_song();
  slow.tempo = 0;
  const Bytes plays = songs::rol(named_song());
  dir.write("m.rec", record("", {entry(kMelody, plays), entry(kMelody, songs::rol(slow)),
                                 entry(kMelody, plays.substr(0, 300))}));
  dir.write("one.rec", record("", {entry(kMelody, plays)}));
  // Its bank gives the song a second instrument, so that it renders.
  songs::Song two = named_song();
  two.voices[1].notes = {{64, 4}};
  two.voices[1].timbres = {{0, "piano1"}};
  dir.write("two.rec", record(songs::bnk({.names = {"piano1"}}), {entry(kMelody, songs::rol(two))}));
  dir.write("song.rol", plays);
}

TEST_P(NamesShown, SafelyOnATerminalAsTheyAreOnAPipe) {
  const NameCase& c = GetParam();
  if (c.needs_playback && zavorin::playback_library().empty()) {
    GTEST_SKIP() << "this build has no playback library";
  }
  for (const bool terminal : {true, false}) {
    TempDir dir;
    write_named(dir);
    Terminal pty;
    ASSERT_TRUE(pty.open());
    RunOptions options{.input = c.input};
    if (terminal) (c.on_error ? options.error_fd : options.output_fd) = pty.terminal;
    const Result r = run(dir.path(), c.args, options);
    const bool safe = terminal || c.always_safe;
    const std::string expected =
        c.text(safe ? kMelodySafe : kMelody, safe ? kInstrumentSafe : kInstrument, safe);
    const std::string shown = terminal ? shown_at(pty) : c.on_error ? r.err : r.out;
    EXPECT_OUTPUT(shown, c.on_error ? expected : framed(expected))
        << (terminal ? "on a terminal" : "on a pipe");
  }
}

INSTANTIATE_TEST_SUITE_P(
    EveryOperation, NamesShown,
    ::testing::Values(
        NameCase{"list", {"-l", "m.rec"}, false,
                 [](const Bytes& m, const Bytes&, bool) {
                   return "RECORD N:1   /CODE NAME:" + m + "\nRECORD N:2   /CODE NAME:" + m +
                          "\nRECORD N:3   /CODE NAME:" + m + "\n";
                 }},
        NameCase{"check", {"--check", "one.rec"}, false,
                 [](const Bytes& m, const Bytes& i, bool) {
                   const std::string size = std::to_string(songs::rol(named_song()).size() - 188);
                   const std::string file = std::to_string(16 + 24 + std::stoul(size));
                   return "record file: one.rec, " + file + " bytes\nsignature: ZKR-ROLS1\n"
                          "directory: offset 14 of " + file + " bytes\nbank: none\n"
                          "melodies: 1 counted\nRECORD N:1   /CODE NAME:" + m + "\n  size: " +
                          size + " bytes\n  mode: 0, percussive, 11 voices played\n"
                          "  tracks: parsed, " + std::to_string(std::stoul(size) - 9) +
                          " bytes\n  tempo: 120 beats a minute, 4 ticks a beat, 0 tempo events\n"
                          "  length: 4 ticks, 0.500 s; the render plays 5 ticks, 0.625 s\n"
                          "  instruments: " + i + "\nPROBLEM: melody 1 " + m + ": instrument " +
                          i + " missing from the bank\nPROBLEM: melody 1 " + m +
                          ": one.rec holds no bank, so the render would be silence; fill one "
                          "with --fill-bank BNK... one.rec, or give a bank: --render 1 BNK "
                          "one.rec OUT\nentries: 1 whole of 1 counted\n"
                          "tail: none\nto bring them in: zavorin --fill-bank BNK... one.rec\n"
                          "result: 2 problems\n";
                 },
                 true},
        NameCase{"render_warning", {"--render", "1", "two.rec", "out.wav"}, true,
                 [](const Bytes& m, const Bytes& i, bool safe) {
                   // On a terminal the progress line follows.
                   return "zavorin: melody 1 " + m + ": instrument " + i +
                          " missing from the bank: its parts play as silence\n" +
                          (safe ? "\rzavorin: 0.6 of 0.6 seconds rendered\n" : "");
                 },
                 false, true},
        NameCase{"render_refusal", {"--render", "2", "m.rec", "out.wav"}, false,
                 [](const Bytes& m, const Bytes&, bool) {
                   return "REC error :m.rec melody 2 " + m +
                          ": a tempo gives no rate to play at (zero, below zero, not a number or "
                          "infinite): at tick 0, 4 ticks a beat x 0 beats a minute x 1...\n";
                 }},
        NameCase{"extract_warning", {"--extract", "3", "m.rec", "out.rol"}, true,
                 [](const Bytes& m, const Bytes&, bool) {
                   return "zavorin: out.rol: melody 3 " + m +
                          ": the tracks do not parse (voice 1 notes: cut short at ROL byte 289): "
                          "written whole, with zero counts\n";
                 }},
        NameCase{"extract_under_its_name", {"--extract", "1", "m.rec"}, false,
                 [](const Bytes& m, const Bytes&, bool) {
                   return "ROL error :" + m +
                          ".rol is not a portable file name: name the output file...\n";
                 }},
        NameCase{"no_melody_of_that_name", {"--extract", kMelody + "x", "m.rec"}, false,
                 [](const Bytes& m, const Bytes&, bool) {
                   return "REC error :m.rec has no melody named " + m + "x...\n";
                 }},
        NameCase{"name_typed", {"-a", "song.rol", "one.rec"}, true,
                 [](const Bytes&, const Bytes&, bool safe) {
                   return std::string("zavorin: the melody name is cut to 20 bytes: ") +
                          (safe ? "a?[2Jb" : "a\x1b[2Jb") + std::string(14, 'x') +
                          "\nzavorin: one.rec holds no bank yet; splice one with -b\n";
                 },
                 false, false, "a\x1b[2Jb" + std::string(20, 'x') + "\n"}),
    ByTitle());

// A record file of one melody of 25 ticks at 8 a second: 3.125 seconds.
void three_seconds(const TempDir& dir) {
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("tune", songs::rol(songs::piano_note(24)))}));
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
// a line end; elsewhere (every other test) nothing is shown. On a terminal
// that tells its width, the line is cut one column short of it, so that it
// never wraps.
TEST(RenderProgress, IsOneLineOnATerminal) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  struct Case {
    unsigned short columns;  // 0: the terminal does not tell
    const char* shown;
  };
  for (const Case& c :
       {Case{0, "\rzavorin: 1.0 of 3.1 seconds rendered\rzavorin: 2.0 of 3.1 seconds rendered"
                "\rzavorin: 3.0 of 3.1 seconds rendered\rzavorin: 3.1 of 3.1 seconds rendered\n"},
        Case{80, "\rzavorin: 1.0 of 3.1 seconds rendered\rzavorin: 2.0 of 3.1 seconds rendered"
                 "\rzavorin: 3.0 of 3.1 seconds rendered\rzavorin: 3.1 of 3.1 seconds rendered\n"},
        Case{30, "\rzavorin: 1.0 of 3.1 seconds r\rzavorin: 2.0 of 3.1 seconds r"
                 "\rzavorin: 3.0 of 3.1 seconds r\rzavorin: 3.1 of 3.1 seconds r\n"}}) {
    TempDir dir;
    three_seconds(dir);
    Terminal pty;
    ASSERT_TRUE(pty.open());
    const struct winsize size{24, c.columns, 0, 0};
    ASSERT_EQ(::ioctl(pty.master, TIOCSWINSZ, &size), 0);
    const Result r =
        run(dir.path(), {"--render", "1", "m.rec", "tune.wav"}, {.error_fd = pty.terminal});
    EXPECT_EQ(r.status, 0);
    EXPECT_OUTPUT(r.out, framed(""));
    EXPECT_OUTPUT(shown_at(pty), c.shown) << c.columns << " columns";
    EXPECT_TRUE(dir.exists("tune.wav"));
  }
}

// Every melody rendered: on a terminal one line counts the melodies done,
// drawn again as each is named and erased at the end; the names go to
// standard output.
TEST(RenderProgress, CountsTheMelodiesOfARecordFile) {
  if (zavorin::playback_library().empty()) GTEST_SKIP() << "this build has no playback library";
  TempDir dir;
  const Bytes song = songs::rol(songs::piano_note(4));
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("a", song), entry("b", song)}));
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const Result r = run(dir.path(), {"--render", "m.rec"}, {.error_fd = pty.terminal});
  EXPECT_EQ(r.status, 0);
  EXPECT_OUTPUT(r.out, framed("writing: 1-a.wav\nwriting: 2-b.wav\n"));
  const std::string erased = "\r" + std::string(33, ' ') + "\r";
  EXPECT_OUTPUT(shown_at(pty), "\rzavorin: 0 of 2 melodies rendered" + erased +
                                   "\rzavorin: 1 of 2 melodies rendered" + erased +
                                   "\rzavorin: 2 of 2 melodies rendered" + erased);
}

// A line of several words typed at a terminal stores the first and says
// that the rest was dropped.
TEST(MelodyNameAtATerminal, SaysThatTheRestOfTheLineWasDropped) {
  TempDir dir;
  dir.write("song.rol", songs::rol(songs::every_event()));
  dir.write("m.rec", kEmptyRecord);
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const int master = pty.master;
  const int terminal = pty.terminal;
  ASSERT_EQ(::write(master, "Blue Danube\n", 12), 12);
  const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input_fd = terminal});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zavorin: the melody name is one word: stored Blue, the rest of the line dropped\n"
                   "zavorin: m.rec holds no bank yet; splice one with -b\n");
}

// A quiet run still asks at a terminal, on standard error; standard output
// stays empty.
TEST(MelodyNameAtATerminal, AQuietRunAsksOnStandardError) {
  TempDir dir;
  const Bytes song = songs::rol(songs::every_event());
  dir.write("song.rol", song);
  dir.write("m.rec", kEmptyRecord);
  Terminal pty;
  ASSERT_TRUE(pty.open());
  ASSERT_EQ(::write(pty.master, "Blue\n", 5), 5);
  const Result r = run(dir.path(), {"-q", "-a", "song.rol", "m.rec"}, {.input_fd = pty.terminal});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "Enter message for song.rol file(20):zavorin: m.rec holds no bank yet; splice one with -b\n");
  EXPECT_TRUE(dir.read("m.rec") == record("", {entry("Blue", song)}));
}

// A quiet run's error lines go to standard error: a name in them is shown
// as that stream needs it, whatever standard output is.
// A file's name is shown by the rule of melody names: in the check's report
// always safely, so that grep finds every problem line and no other; in an
// error line as its stream needs it, safely on a terminal, as it is piped.
TEST(FileNames, AreShownSafelyInTheReportAndInErrorLinesOnATerminal) {
  TempDir dir;
  const Bytes odd = "r\x1b[2J\nPROBLEM: \xff.rec";
  const Bytes song = songs::rol(named_song());
  dir.write(odd, record("", {entry("tune", song)}));
  const Result check = run(dir.path(), {"--check", odd});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("record file: r?[2J?PROBLEM: ?.rec, "), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("\nto bring them in: zavorin --fill-bank BNK... r?[2J?PROBLEM: ?.rec\n"),
            std::string::npos)
      << check.out;
  EXPECT_EQ(check.out.find(odd), std::string::npos) << check.out;

  const std::vector<std::string> args{"-q", "-l", "n\x1b[2J\xff.rec"};
  Terminal pty;
  ASSERT_TRUE(pty.open());
  EXPECT_EQ(run(dir.path(), args, {.error_fd = pty.terminal}).status, 1);
  EXPECT_OUTPUT(shown_at(pty), "REC error :n?[2J?.rec file not found...\n"
                               "zavorin: n?[2J?.rec: No such file or directory\n");
  const Result piped = run(dir.path(), args);
  EXPECT_EQ(piped.err.rfind("REC error :n\x1b[2J\xff.rec file not found...\n", 0), 0u) << piped.err;
}

TEST(QuietRun, ShowsNamesInErrorLinesAsTheTerminalNeedsThem) {
  TempDir dir;
  dir.write("m.rec", record("", {entry("tune", songs::rol(songs::every_event()))}));
  Terminal pty;
  ASSERT_TRUE(pty.open());
  const Result r = run(dir.path(), {"-q", "--remove", "a\x1b[2Jb", "m.rec"}, {.error_fd = pty.terminal});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_OUTPUT(shown_at(pty), "REC error :m.rec has no melody named a?[2Jb...\n");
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

namespace {

// A splice that runs longer than a second: the run is held still for a
// second once its new record file exists, so that what it copies after
// that counts. Gives what it wrote to standard error, on `error_fd`.
Result slow_splice(const TempDir& dir, int error_fd, bool quiet = false) {
  dir.write("bank.bnk", songs::bnk({.names = {"piano1"}}));
  dir.write("m.rec", record("", {entry("big", rol(8 << 20))}));
  std::vector<std::string> args{"-b", "bank.bnk", "m.rec"};
  if (quiet) args.insert(args.begin(), "-q");
  const Started started = start(dir.path(), args, {.error_fd = error_fd});
  const auto copying = [&] {
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
      if (e.path().filename().string().rfind("m.rec.zavorin-", 0) == 0) return true;
    }
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!copying() && std::chrono::steady_clock::now() < until) {
  }
  const auto pid = static_cast<pid_t>(started.pid);
  ::kill(pid, SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  ::kill(pid, SIGCONT);
  return finish(started);
}

// Where standard error is a terminal, a copy that runs longer than a
// second shows one line, drawn again in place behind a carriage return and
// erased at the end; both copies of a splice count as one. Piped, or in a
// quiet run, nothing.
TEST(CopyProgress, IsOneLineOnATerminalAndNothingPiped) {
  {
    TempDir dir;
    Terminal pty;
    ASSERT_TRUE(pty.open());
    const Result r = slow_splice(dir, pty.terminal);
    EXPECT_EQ(r.status, 0);
    EXPECT_OUTPUT(r.out, framed(""));
    const std::string shown = shown_at(pty);
    const std::string line = "zavorin: m.rec: [0-9]+ of 16 MiB \\([0-9]+%\\)";
    EXPECT_TRUE(std::regex_match(shown, std::regex("(\r" + line + " *)+\r +\r"))) << ::testing::PrintToString(shown);
    // Each line is padded to the longest before it, and the last is erased
    // whole.
    const std::size_t erased = shown.rfind('\r', shown.size() - 2);
    const std::size_t last = shown.rfind('\r', erased - 1);
    EXPECT_EQ(shown.size() - 2 - erased, erased - last - 1) << shown;
  }
  {
    TempDir dir;
    Terminal pty;
    ASSERT_TRUE(pty.open());
    EXPECT_EQ(slow_splice(dir, pty.terminal, true).status, 0);
    EXPECT_EQ(shown_at(pty), "");
  }
  {
    TempDir dir;
    int piped[2];
    ASSERT_EQ(::pipe2(piped, O_CLOEXEC), 0);
    const Result r = slow_splice(dir, piped[1]);
    ::close(piped[1]);
    char buffer[256];
    const ssize_t n = ::read(piped[0], buffer, sizeof buffer);
    ::close(piped[0]);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(n, 0) << std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
  }
}

}  // namespace

namespace {

// Standard output is a pipe whose reader reads one byte and goes away.
Result with_reader_gone(const TempDir& dir, const std::vector<std::string>& args) {
  int piped[2];
  if (::pipe2(piped, O_CLOEXEC) != 0) return {};
  const Started started = start(dir.path(), args, {.output_fd = piped[1]});
  ::close(piped[1]);
  char byte = 0;
  const bool read = ::read(piped[0], &byte, 1) == 1;
  ::close(piped[0]);
  Result r = finish(started);
  if (!read) r.status = -1;
  return r;
}

// A reader that goes away ends a run that only reads, or writes its bytes
// to "-", as it ends any filter: no error line, nothing more printed, exit
// 1 (2 for --check). Each run prints more than a pipe holds.
TEST(ClosedPipe, EndsARunThatOnlyReadsSilently) {
  TempDir dir;
  songs::Song small;
  small.voices[0].notes = {{60, 24}};
  small.voices[0].timbres = {{0, "piano1"}};
  songs::Song long_song = small;
  long_song.voices[0].notes.assign(20000, {60, 1});
  std::vector<Bytes> entries{entry("tune", songs::rol(small)), entry("long", songs::rol(long_song))};
  entries.resize(3000, entry("more", songs::rol(small)));
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), entries));
  std::vector<Bytes> names;
  for (int i = 0; i < 5000; ++i) names.push_back("i" + std::to_string(10000 + i));
  dir.write("big.bnk", songs::bnk({.names = names}));
  dir.write("bank.rec", record(songs::bnk({.names = names}), {}));
  const auto before = dir.snapshot();
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Case> cases{
      {{"-l", "m.rec"}, 1, ""},
      {{"--check", "m.rec"}, 2, ""},
      {{"--instruments", "big.bnk"}, 1, ""},
      {{"--extract-bank", "bank.rec", "-"}, 1, kBanner},
      {{"--extract", "2", "m.rec", "-"}, 1, kBanner},
      {{"--render", "1", "m.rec", "-"}, 1, kBanner},
  };
  for (const Case& c : cases) {
    if (c.args[0] == "--render" && zavorin::playback_library().empty()) continue;
    const Result r = with_reader_gone(dir, c.args);
    EXPECT_EQ(r.status, c.status) << c.args[0];
    EXPECT_OUTPUT(r.err, c.err);
  }
  EXPECT_EQ(dir.snapshot(), before);
}

// A run whose console goes away once it has changed a record file, or
// named a file it wrote, says so on standard error and exits 3: 1 would
// tell that nothing changed.
TEST(ClosedPipe, AfterAChangeIsSaid) {
  TempDir dir;
  songs::Song song;
  song.voices[0].notes.assign(20000, {60, 1});
  const Bytes kept = entry("song", songs::rol(song));
  dir.write("m.rec", record("", {kept, entry("a", rol(4 << 20))}));
  Result r = with_reader_gone(dir, {"--extract", "1", "m.rec", "a.rol"});
  EXPECT_EQ(r.status, 3);
  EXPECT_OUTPUT(r.err, "zavorin: the console output was lost (Broken pipe), but the change was made\n");
  EXPECT_TRUE(dir.exists("a.rol"));
  r = with_reader_gone(dir, {"--remove", "2", "m.rec"});
  EXPECT_EQ(r.status, 3);
  EXPECT_OUTPUT(r.err, "zavorin: the console output was lost (Broken pipe), but the change was made\n");
  EXPECT_TRUE(dir.read("m.rec") == record("", {kept}));
}

}  // namespace

namespace {

// A record file of one song of 20000 ticks: its ROL file is larger than a
// pipe holds.
void long_song(const TempDir& dir) {
  songs::Song song;
  song.voices[0].notes.assign(20000, {60, 1});
  song.voices[0].timbres = {{0, "piano1"}};
  dir.write("m.rec", record(songs::bnk({.names = {"piano1"}}), {entry("long", songs::rol(song))}));
}

// A record file named through /proc's links to a pipe (/dev/stdin with
// standard input on one), which lead to no name of a file, is what the
// pipe is: not a regular file; on a regular file it is read.
TEST(RecordThroughDevStdin, IsWhatItLeadsTo) {
  TempDir dir;
  dir.write("m.rec", kEmptyRecord);
  int pipe_ends[2];
  ASSERT_EQ(::pipe(pipe_ends), 0);
  ::close(pipe_ends[1]);
  const Result piped = run(dir.path(), {"-l", "/dev/stdin"}, {.input_fd = pipe_ends[0]});
  ::close(pipe_ends[0]);
  EXPECT_EQ(piped.status, 1);
  EXPECT_OUTPUT(piped.out, framed("REC error :/dev/stdin is not a regular file...\n"));
  EXPECT_OUTPUT(piped.err, "zavorin: /dev/stdin: Not a regular file\n");
  const int file = ::open((dir / "m.rec").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(file, 0);
  const Result read = run(dir.path(), {"-l", "/dev/stdin"}, {.input_fd = file});
  ::close(file);
  EXPECT_EQ(read.status, 0) << read.err;
}

// Reads the FIFO `name` to its end, or `most` bytes of it.
std::thread read_fifo(const std::filesystem::path& name, Bytes& into, std::size_t most = SIZE_MAX) {
  return std::thread([name, &into, most] {
    const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    char buffer[4096];
    for (ssize_t n; into.size() < most && (n = ::read(fd, buffer, sizeof buffer)) > 0;) {
      into.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  });
}

// Waits until the run has said that it waits for a reader.
void until_waiting(const Started& started) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (;;) {
    std::ifstream err(started.err, std::ios::binary);
    const std::string said((std::istreambuf_iterator<char>(err)), std::istreambuf_iterator<char>());
    if (said.find("waiting for a reader") != std::string::npos) return;
    if (std::chrono::steady_clock::now() > until) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// A FIFO is written to as it is, once it has a reader: at once where one
// waits, after saying so where the run waits a second for one.
TEST(FifoOutput, IsWrittenOnceItHasAReader) {
  TempDir dir;
  long_song(dir);
  ASSERT_EQ(run(dir.path(), {"--extract", "1", "m.rec", "song.rol"}).status, 0);
  const Bytes song = dir.read("song.rol");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  for (const bool reader_first : {true, false}) {
    Bytes got;
    std::thread reader;
    if (reader_first) reader = read_fifo(dir / "fifo", got);
    const Started started = start(dir.path(), {"--extract", "1", "m.rec", "fifo"});
    if (!reader_first) {
      until_waiting(started);
      reader = read_fifo(dir / "fifo", got);
    }
    const Result r = finish(started);
    reader.join();
    EXPECT_EQ(r.status, 0);
    EXPECT_OUTPUT(r.out, framed(""));
    EXPECT_OUTPUT(r.err, reader_first ? "" : "zavorin: waiting for a reader of fifo\n");
    EXPECT_TRUE(got == song) << got.size() << " bytes";
  }
}

// A MIDI file, whose tracks a FIFO cannot take back to give their lengths,
// reaches its reader as a file holds it.
TEST(FifoOutput, TakesAMidiFileWhole) {
  TempDir dir;
  long_song(dir);
  ASSERT_EQ(run(dir.path(), {"--midi", "1", "m.rec", "song.mid"}).status, 0);
  const Bytes midi = dir.read("song.mid");
  ASSERT_GT(midi.size(), std::size_t{65536});
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  Bytes got;
  std::thread reader = read_fifo(dir / "fifo", got);
  const Result r = run(dir.path(), {"--midi", "1", "m.rec", "fifo"});
  reader.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_OUTPUT(r.err, "");
  EXPECT_TRUE(got == midi) << got.size() << " bytes of " << midi.size();
}

// SIGINT or SIGTERM ends the wait for a reader, and nothing is written.
TEST(FifoOutput, AStopEndsTheWaitForAReader) {
  for (const int signal : {SIGINT, SIGTERM}) {
    TempDir dir;
    long_song(dir);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    const auto before = dir.snapshot();
    const Started started = start(dir.path(), {"--extract", "1", "m.rec", "fifo"});
    until_waiting(started);
    ::kill(static_cast<pid_t>(started.pid), signal);
    const Result r = finish(started);
    EXPECT_EQ(r.status, 128 + signal);
    EXPECT_OUTPUT(r.err, "zavorin: waiting for a reader of fifo\n");
    // No writer holds it open: a reader that comes now finds nothing.
    const int fd = ::open((dir / "fifo").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    char byte = 0;
    EXPECT_EQ(::read(fd, &byte, 1), 0);
    ::close(fd);
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// A FIFO that the runner may not open for writing is refused; a reader
// that goes away midway is a failed write, and the bytes it took are not
// taken back.
TEST(FifoOutput, FailuresAreSaid) {
  struct Case {
    bool as_another_user;
    std::string what;
    std::string reason;
  };
  for (const Case& c : {Case{true, "cannot be written", "Permission denied"},
                        Case{false, "write failed", "Broken pipe"}}) {
    TempDir dir;
    if (c.as_another_user && !give_away(dir.path())) {
      std::cout << "not run as another user: that needs root\n";
      continue;
    }
    std::filesystem::permissions(dir.path(), std::filesystem::perms::all);
    long_song(dir);
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0644), 0);
    Bytes got;
    std::thread reader;
    if (!c.as_another_user) reader = read_fifo(dir / "fifo", got, 1);
    const Result r = run(dir.path(), {"--extract", "1", "m.rec", "fifo"},
                         {.unprivileged = c.as_another_user});
    if (reader.joinable()) reader.join();
    EXPECT_EQ(r.status, 1);
    EXPECT_OUTPUT(r.out, framed("ROL error :fifo " + c.what + "...\n"));
    EXPECT_OUTPUT(r.err, "zavorin: fifo: " + c.reason + "\n");
  }
}

// Every other name that is no file the tool makes is refused, and so is a
// FIFO that another user made in a shared folder, by the rule for links
// there; a link to a FIFO or to the null device is a name that exists.
TEST(SpecialOutput, OthersAreRefused) {
  TempDir dir;
  long_song(dir);
  std::filesystem::create_directory(dir / "shared");
  std::filesystem::permissions(dir / "shared", std::filesystem::perms(01777));
  ASSERT_EQ(::mkfifo((dir / "shared/theirs").c_str(), 0666), 0);
  const bool theirs = give_away(dir / "shared/theirs");
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  std::filesystem::create_symlink("fifo", dir / "to-fifo");
  std::filesystem::create_symlink("/dev/null", dir / "to-null");
  const int sock = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_name = (dir / "socket").string();
  ASSERT_LT(socket_name.size(), sizeof address.sun_path);
  std::memcpy(address.sun_path, socket_name.c_str(), socket_name.size());
  ASSERT_EQ(::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  const auto before = dir.snapshot();
  struct Case {
    std::string out;
    std::string body;
    std::string err;
  };
  std::vector<Case> cases{
      {"/dev/zero", "ROL error :/dev/zero is a device...\n", ""},
      {"socket", "ROL error :socket is a socket...\n", ""},
      // -f replaces neither, a link of the system's as /dev/stdout is among them.
      {"to-fifo", "ROL error :to-fifo file exists...\n", ""},
      {"to-null", "ROL error :to-null file exists...\n", ""},
  };
  if (theirs) {
    cases.push_back({"shared/theirs", "ROL error :shared/theirs cannot be written...\n",
                     "zavorin: shared/theirs: A FIFO in a shared folder that another user made: "
                     "not opened\n"});
  }
  for (const Case& c : cases) {
    const Result r = run(dir.path(), {"--extract", "1", "m.rec", c.out});
    EXPECT_EQ(r.status, 1) << c.out;
    EXPECT_OUTPUT(r.out, framed(c.body));
    EXPECT_OUTPUT(r.err, c.err);
  }
  ::close(sock);
  EXPECT_EQ(dir.snapshot(), before);
}

}  // namespace
