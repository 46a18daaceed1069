// The front end: which option word runs which operation, the usage text and
// the exit status, through the built tool.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "fixture.h"

using namespace fixture;

namespace {

struct OptionCase {
  const char* title;
  std::vector<std::string> args;
  std::string input;
  std::string body;  // what stands between the banner and the closing lines
  int status;
  bool changes_files;
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.title; }
};

class OptionWord : public ::testing::TestWithParam<OptionCase> {};

const Bytes kSong = rol(240, 3);
const Bytes kOld = record("", {entry("old", rol(200, 9))});

TEST_P(OptionWord, RunsTheOperationOfTheFirstLetterFound) {
  const OptionCase& c = GetParam();
  TempDir dir;
  dir.write("song.rol", kSong);
  dir.write("bank.bnk", bnk(30));
  dir.write("m.rec", kOld);
  const auto before = dir.snapshot();

  const Result r = run(dir.path(), c.args, {.input = c.input});

  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_EQ(r.status, c.status);
  if (!c.changes_files) {
    EXPECT_EQ(dir.snapshot(), before);
  }
}

const std::string kPrompt = "Enter message for song.rol file(20):";
const std::string kListOld = "RECORD N:1   /CODE NAME:old\n";

INSTANTIATE_TEST_SUITE_P(
    Dispatch, OptionWord,
    ::testing::Values(
        OptionCase{"no_arguments", {}, "", kUsage, 0, false},
        OptionCase{"unknown_letter", {"-x", "song.rol", "m.rec"}, "", "", 0, false},
        OptionCase{"upper_case_never_matches", {"-N", "song.rol", "m.rec"}, "", "", 0, false},
        OptionCase{"word_alone", {"-x"}, "", "", 0, false},
        OptionCase{"l_before_b", {"-bl", "m.rec", "bank.bnk"}, "", kListOld, 0, false},
        OptionCase{"l_without_dash", {"l", "m.rec"}, "", kListOld, 0, false},
        OptionCase{"a_before_l", {"-la", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :1 \n",
                   0, true},
        OptionCase{"n_before_a", {"-an", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :0 \n",
                   0, true},
        OptionCase{"n_without_dash", {"n", "song.rol", "m.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true},
        OptionCase{"b_runs_splice", {"-b", "bank.bnk", "m.rec"}, "", "", 0, true},
        OptionCase{"n_lacks_record", {"-n", "song.rol"}, "x", kUsage, 2, false},
        OptionCase{"a_lacks_record", {"-a", "song.rol"}, "x", kUsage, 2, false},
        OptionCase{"b_lacks_record", {"-b", "bank.bnk"}, "", kUsage, 2, false},
        OptionCase{"l_lacks_record", {"-l"}, "", kUsage, 2, false},
        OptionCase{"long_new", {"--new", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :0 \n",
                   0, true},
        OptionCase{"long_add", {"--add", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :1 \n",
                   0, true},
        OptionCase{"long_list", {"--list", "m.rec"}, "", kListOld, 0, false},
        OptionCase{"long_bank", {"--bank", "bank.bnk", "m.rec"}, "", "", 0, true},
        OptionCase{"long_help", {"--help", "song.rol", "m.rec"}, "", kUsage, 0, false},
        OptionCase{"long_bank_lacks_record", {"--bank", "bank.bnk"}, "", kUsage, 2, false},
        OptionCase{"unknown_long_word", {"--banks", "bank.bnk", "m.rec"}, "", kUsage, 2, false},
        OptionCase{"long_word_is_exact", {"--New", "song.rol", "m.rec"}, "x", kUsage, 2, false}),
    ByTitle());

TEST(Version, IsOneLineAndTheLibraryItPlaysWith) {
  TempDir dir;
  const Result r = run(dir.path(), {"--version", "song.rol", "m.rec"});
  const std::string playback = ZAVORIN_PLAYBACK;
  EXPECT_OUTPUT(r.out, std::string("zavorin ") + ZAVORIN_VERSION + "\n" +
                           (playback.empty() ? "" : playback + "\n"));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(run(dir.path(), {"--version"}, {.full_stdout = true}).status, 1);
}

TEST(Console, OutputThatCannotBeWrittenFailsTheRun) {
  TempDir dir;
  dir.write("m.rec", kOld);
  EXPECT_EQ(run(dir.path(), {}, {.full_stdout = true}).status, 1);
  EXPECT_EQ(run(dir.path(), {"-l", "m.rec"}, {.full_stdout = true}).status, 1);
}

// A console that cannot be written is found before any file is touched, so
// that a script which retries a failed run never adds a melody twice.
TEST(Console, ABrokenConsoleChangesNoFile) {
  for (const RunOptions& broken : {RunOptions{.input = "x", .full_stdout = true},
                                  RunOptions{.input = "x", .closed_stdout = true}}) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-a", "song.rol", "m.rec"},
                                                {"-n", "song.rol", "m.rec"},
                                                {"-n", "song.rol", "new.rec"},
                                                {"-b", "bank.bnk", "m.rec"}}) {
      TempDir dir;
      dir.write("song.rol", rol(300));
      dir.write("bank.bnk", bnk(30));
      dir.write("m.rec", kOld);
      const auto before = dir.snapshot();
      EXPECT_EQ(run(dir.path(), args, broken).status, 1) << args[0] << " " << args[2];
      EXPECT_EQ(dir.snapshot(), before) << args[0] << " " << args[2];
    }
  }
}


// ZAVORIN_CONSOLE=cp437 writes the glyphs as the code page 437 bytes they
// are; any other value keeps UTF-8.
struct ConsoleCase {
  const char* title;
  const char* value;
  bool cp437;
  friend void PrintTo(const ConsoleCase& c, std::ostream* os) { *os << c.title; }
};

class ConsoleChoice : public ::testing::TestWithParam<ConsoleCase> {};

// The expected UTF-8 text with each glyph put back as its code page 437 byte.
std::string as_cp437(std::string text) {
  static const std::pair<std::string, char> kBytes[] = {
      {"─", '\xC4'}, {"░", '\xB0'}, {"▒", '\xB1'}, {"▓", '\xB2'}, {"■", '\xFE'}};
  for (const auto& [utf8, byte] : kBytes) {
    for (auto at = text.find(utf8); at != std::string::npos; at = text.find(utf8, at + 1)) {
      text.replace(at, utf8.size(), 1, byte);
    }
  }
  return text;
}

TEST_P(ConsoleChoice, UsageTextInTheChosenEncoding) {
  const ConsoleCase& c = GetParam();
  TempDir dir;
  set_environment("ZAVORIN_CONSOLE", c.value);
  const Result r = run(dir.path(), {});
  unset_environment("ZAVORIN_CONSOLE");
  const std::string expected = framed(kUsage);
  EXPECT_OUTPUT(r.out, c.cp437 ? as_cp437(expected) : expected);
  EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(Environment, ConsoleChoice,
                         ::testing::Values(ConsoleCase{"cp437_raw_bytes", "cp437", true},
                                           ConsoleCase{"capitals_keep_utf8", "CP437", false},
                                           ConsoleCase{"other_value_keeps_utf8", "utf8", false},
                                           ConsoleCase{"empty_keeps_utf8", "", false}),
                         ByTitle());

}  // namespace
