// The front end: which option word runs which operation, the usage text and
// the exit status, through the built tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

struct OptionCase {
  const char* title;
  std::vector<std::string> args;
  std::string input;
  std::string body;  // what stands between the banner and the closing lines
  int status;
  bool changes_files;
  std::string err = "";  // all of standard error
  friend void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.title; }
};

class OptionWord : public ::testing::TestWithParam<OptionCase> {};

const Bytes kSong = songs::rol(songs::every_event());
const Bytes kOld = record("", {entry("old", rol(200, 9))});
// Two melodies and a bank of one entry.
const Bytes kBanked = record(songs::bnk({.names = {"piano1"}}),
                             {entry("one", rol(200, 9)), entry("two", rol(300, 9))});
// After -n or -a of a song into m.rec, which holds no bank.
const std::string kNoBank = "zavorin: m.rec holds no bank yet; splice one with -b\n";

TEST_P(OptionWord, RunsTheOperationOfTheFirstLetterFound) {
  const OptionCase& c = GetParam();
  TempDir dir;
  dir.write("song.rol", kSong);
  dir.write("bank.bnk", bnk(30));
  dir.write("m.rec", kOld);
  dir.write("e.rec", kEmptyRecord);
  dir.write("b.rec", kBanked);
  const auto before = dir.snapshot();

  const Result r = run(dir.path(), c.args, {.input = c.input});

  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_OUTPUT(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  if (!c.changes_files) {
    EXPECT_EQ(dir.snapshot(), before);
  }
}

const std::string kPrompt = "Enter message for song.rol file(20):";
const std::string kListOld = "RECORD N:1   /CODE NAME:old\n";
// A long word typed with one dash that the letter search would take for
// another operation.
OptionCase mistyped(const char* title, const std::string& word) {
  return {title, {word, "1", "song.rol", "m.rec"}, "x", kUsage, 2, false,
          "zavorin: " + word + " is not an option; did you mean -" + word + "?\n"};
}
// The usage text, and on standard error what is wrong.
OptionCase usage(const char* title, std::vector<std::string> args, const std::string& fault) {
  return {title, std::move(args), "x", kUsage, 2, false, "zavorin: " + fault + "\nTry 'zavorin --help'.\n"};
}
const std::string kReplacedOld = "zavorin: replaced m.rec: 1 melody and no bank\n";
const std::string kHoldsMelodies = "REC error :m.rec holds melodies, and only -n replaces it...\n";
// A function: kUsage, in another file, is made before it is first called.
std::string help() {
  return "Usage: zavorin [-q] [--json] [-j N] OPTION INPUT [RECORD]\n" + kUsage +
    "  --new ROL RECORD [NAME]         as -n; over melodies only with -f\n"
    "  --add ROL RECORD [NAME]         as -a, NAME in place of the prompt; makes a missing RECORD\n"
    "  --list RECORD                   as -l\n"
    "  --bank BNK RECORD               as -b\n"
    "  --remove MELODY RECORD          remove a melody\n"
    "  --rename MELODY NEWNAME RECORD  give a melody another name\n"
    "  --move MELODY POSITION RECORD   move a melody to another place\n"
    "  --extract MELODY RECORD [OUT]   write a melody out as a ROL file\n"
    "  --extract RECORD                write every melody out as NN-NAME.rol\n"
    "  --check [BNK] RECORD            report on a record file, or a bank for it\n"
    "  --render MELODY RECORD [OUT]    play a melody into a WAV file\n"
    "  --render MELODY BNK RECORD OUT  the same, with another bank\n"
    "  --render RECORD                 play every melody as NN-NAME.wav, all at once\n"
    "  --instruments FILE              list the instruments of a bank, a record file's or a song's\n"
    "  --extract-bank RECORD [OUT]     write the bank out as a BNK file\n"
    "  --fill-bank [BNK ...] RECORD    bring in the instruments the melodies lack\n"
    "  --midi MELODY RECORD [OUT]      write a melody as a MIDI file\n"
    "  --midi RECORD                   write every melody as NN-NAME.mid\n"
    "  --picture MELODY RECORD [OUT]   draw a melody as an SVG piano roll\n"
    "  --picture MELODY BNK RECORD OUT the same, with another bank\n"
    "  --help, -h, -?                  this text\n"
    "  --version, -V                   the version\n"
    "Before the option word, once each:\n"
    "  -q, --quiet                     no banner or prompt; errors on standard error\n"
    "  --json                          JSON from --list, -l, --check, --instruments\n"
    "  -j N, --jobs N                  melodies --render RECORD plays at once, 1 to 256\n"
    "The manual: zavorin(1); the record file: zavorin(5).\n";
}

INSTANTIATE_TEST_SUITE_P(
    Dispatch, OptionWord,
    ::testing::Values(
        OptionCase{"no_arguments", {}, "", kUsage, 0, false},
        // A word that names no operation is a mistake, never a quiet success.
        usage("unknown_letter", {"-x", "song.rol", "m.rec"}, "-x names no operation: it holds none of n, a, l and b"),
        usage("upper_case_never_matches", {"-N", "song.rol", "m.rec"},
              "-N names no operation: it holds none of n, a, l and b"),
        usage("word_alone", {"-x"}, "-x names no operation: it holds none of n, a, l and b"),
        usage("song_as_option_word", {"HIP_D.ROL", "m.rec"},
              "HIP_D.ROL names no operation: it holds none of n, a, l and b"),
        usage("lower_v_is_no_word", {"-v"}, "-v names no operation: it holds none of n, a, l and b"),
        OptionCase{"short_help", {"-h"}, "", help(), 0, false},
        OptionCase{"question_mark_help", {"-?", "song.rol", "m.rec"}, "", help(), 0, false},
        OptionCase{"l_before_b", {"-bl", "m.rec", "bank.bnk"}, "", kListOld, 0, false,
                   "zavorin: -bl ignores bank.bnk\n"},
        OptionCase{"l_without_dash", {"l", "m.rec"}, "", kListOld, 0, false},
        OptionCase{"a_before_l", {"-la", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :1 \n",
                   0, true, kNoBank},
        // The letter search alone never throws melodies away: "-an" holds an n.
        OptionCase{"n_before_a", {"-an", "song.rol", "m.rec"}, "x", kHoldsMelodies, 1, false},
        OptionCase{"n_without_dash", {"n", "song.rol", "m.rec"}, "x", kHoldsMelodies, 1, false},
        OptionCase{"letter_n_creates", {"-new", "song.rol", "new.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true, "zavorin: new.rec holds no bank yet; splice one with -b\n"},
        OptionCase{"letter_n_replaces_an_empty_one", {"-new", "song.rol", "e.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true, "zavorin: e.rec holds no bank yet; splice one with -b\n"},
        OptionCase{"letter_n_keeps_melodies", {"-new", "song.rol", "m.rec"}, "x", kHoldsMelodies, 1,
                   false},
        // -n replaces as it always has, and tells what it replaced.
        OptionCase{"exact_n_replaces", {"-n", "song.rol", "m.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true, kReplacedOld + kNoBank},
        OptionCase{"exact_n_replaces_a_bank", {"-n", "song.rol", "b.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true,
                   "zavorin: replaced b.rec: 2 melodies and a bank of 1 entry\n"
                   "zavorin: b.rec holds no bank yet; splice one with -b\n"},
        OptionCase{"b_runs_splice", {"-b", "bank.bnk", "m.rec"}, "", "", 0, true},
        usage("n_lacks_record", {"-n", "song.rol"}, "-n takes ROL RECORD (1 operand given)"),
        usage("a_lacks_record", {"-a", "song.rol"}, "-a takes ROL RECORD (1 operand given)"),
        usage("b_lacks_record", {"-b", "bank.bnk"}, "-b takes BNK RECORD (1 operand given)"),
        usage("l_lacks_record", {"-l"}, "-l takes RECORD (no operand given)"),
        // The letters ignore words beyond theirs, as they always have, and
        // say so.
        OptionCase{"letter_l_ignores_more", {"-l", "m.rec", "extra"}, "", kListOld, 0, false,
                   "zavorin: -l ignores extra\n"},
        OptionCase{"letter_a_ignores_more", {"-a", "song.rol", "m.rec", "extra"}, "x",
                   kPrompt + "old Melody(s) :1 \n", 0, true,
                   "zavorin: -a ignores extra; use --add ROL RECORD NAME\n" + kNoBank},
        // --new replaces melodies only in a forced run; --add makes a
        // record file that is missing, where -a wants it.
        OptionCase{"long_new", {"--new", "song.rol", "m.rec"}, "x",
                   "REC error :m.rec holds 1 melody and no bank; give -f to replace them, or add with --add...\n",
                   1, false},
        OptionCase{"long_new_over_a_bank", {"--new", "song.rol", "b.rec", "x"}, "",
                   "REC error :b.rec holds 2 melodies and a bank; give -f to replace them, or add with --add...\n",
                   1, false},
        OptionCase{"forced_long_new", {"-f", "--new", "song.rol", "m.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true, kReplacedOld + kNoBank},
        OptionCase{"long_new_replaces_an_empty_one", {"--new", "song.rol", "e.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true, "zavorin: e.rec holds no bank yet; splice one with -b\n"},
        OptionCase{"long_add", {"--add", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :1 \n",
                   0, true, kNoBank},
        OptionCase{"long_add_makes_the_record_file", {"--add", "song.rol", "new.rec"}, "x",
                   kPrompt + "old Melody(s) :0 \n", 0, true,
                   "zavorin: made new.rec\nzavorin: new.rec holds no bank yet; splice one with -b\n"},
        OptionCase{"letter_a_wants_the_record_file", {"-a", "song.rol", "new.rec"}, "x",
                   "REC error :new.rec file not found...\n", 1, false,
                   "zavorin: new.rec: No such file or directory\n"},
        OptionCase{"long_list", {"--list", "m.rec"}, "", kListOld, 0, false},
        OptionCase{"long_bank", {"--bank", "bank.bnk", "m.rec"}, "", "", 0, true},
        OptionCase{"long_help", {"--help", "song.rol", "m.rec"}, "", help(), 0, false},
        usage("long_bank_lacks_record", {"--bank", "bank.bnk"}, "--bank takes BNK RECORD (1 operand given)"),
        // The long words refuse words beyond theirs.
        usage("long_new_refuses_more", {"--new", "song.rol", "m.rec", "x", "y"},
              "--new takes ROL RECORD [NAME] (4 operands given)"),
        usage("long_add_refuses_more", {"--add", "song.rol", "m.rec", "x", "y"},
              "--add takes ROL RECORD [NAME] (4 operands given)"),
        usage("long_list_refuses_more", {"--list", "m.rec", "x"}, "--list takes RECORD (2 operands given)"),
        usage("long_bank_refuses_more", {"--bank", "bank.bnk", "m.rec", "x"},
              "--bank takes BNK RECORD (3 operands given)"),
        usage("long_check_refuses_more", {"--check", "bank.bnk", "m.rec", "x"},
              "--check takes [BNK] RECORD (3 operands given)"),
        usage("unknown_long_word", {"--banks", "bank.bnk", "m.rec"}, "--banks is not an option"),
        usage("long_word_is_exact", {"--New", "song.rol", "m.rec"}, "--New is not an option"),
        // A long word typed with one dash: its letters would run another
        // operation, or none.
        mistyped("one_dash_bank", "-bank"),
        mistyped("one_dash_remove", "-remove"),
        mistyped("one_dash_rename", "-rename"),
        mistyped("one_dash_move", "-move"),
        mistyped("one_dash_extract", "-extract"),
        mistyped("one_dash_check", "-check"),
        mistyped("one_dash_render", "-render"),
        mistyped("one_dash_instruments", "-instruments"),
        mistyped("one_dash_extract_bank", "-extract-bank"),
        mistyped("one_dash_fill_bank", "-fill-bank"),
        // Where its letters choose what it names, it runs, as ever; -help
        // and -version act as the long words.
        OptionCase{"one_dash_add", {"-add", "song.rol", "m.rec"}, "x", kPrompt + "old Melody(s) :1 \n",
                   0, true, kNoBank},
        OptionCase{"one_dash_list", {"-list", "m.rec"}, "", kListOld, 0, false},
        OptionCase{"one_dash_help", {"-help", "m.rec"}, "", help(), 0, false},
        // Only the exact word of one dash is caught.
        usage("one_dash_capitals", {"-Move", "1", "2", "m.rec"},
              "-Move names no operation: it holds none of n, a, l and b"),
        OptionCase{"one_dash_and_more", {"-extracts", "song.rol", "m.rec"}, "x",
                   kPrompt + "old Melody(s) :1 \n", 0, true, kNoBank},
        // An output name that starts with a dash is an option in the wrong
        // place; ./-x names such a file.
        usage("out_of_two_dashes", {"--extract", "1", "m.rec", "--"},
              "the output file -- starts with '-': write ./-- for a file of that name"),
        usage("out_like_an_option", {"--render", "1", "m.rec", "-x"},
              "the output file -x starts with '-': write ./-x for a file of that name"),
        usage("out_like_an_option_with_a_bank", {"--render", "1", "bank.bnk", "m.rec", "--help"},
              "the output file --help starts with '-': write ./--help for a file of that name")),
    ByTitle());

// What goes to standard error: the system's reason behind a line on
// standard output, and the warning of a run that goes on.
struct ErrorOutputCase {
  const char* title;
  std::vector<std::string> args;
  std::string input;
  std::string body;
  std::string err;
  int status;
  friend void PrintTo(const ErrorOutputCase& c, std::ostream* os) { *os << c.title; }
};

class ErrorOutput : public ::testing::TestWithParam<ErrorOutputCase> {};

TEST_P(ErrorOutput, GivesTheReasonOnStandardError) {
  const ErrorOutputCase& c = GetParam();
  TempDir dir;
  dir.write("song.rol", kSong);
  dir.write("m.rec", kOld);
  std::filesystem::create_directory(dir / "folder.rol");
  const Result r = run(dir.path(), c.args, {.input = c.input});
  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(posix_reasons(r.err), c.err);
}

const std::string kName26 = "abcdefghijklmnopqrstuvwxyz";

INSTANTIATE_TEST_SUITE_P(
    Reasons, ErrorOutput,
    ::testing::Values(
        ErrorOutputCase{"missing_song", {"-a", "gone.rol", "m.rec"}, "", "ROL error :gone.rol file not found...\n",
                        "zavorin: gone.rol: No such file or directory\n", 1},
        ErrorOutputCase{"folder_as_song", {"-a", "folder.rol", "m.rec"}, "",
                        "ROL error :folder.rol is not a regular file...\n", "zavorin: folder.rol: Is a directory\n", 1},
        ErrorOutputCase{"folder_as_record", {"-l", "folder.rol"}, "",
                        "REC error :folder.rol is not a regular file...\n", "zavorin: folder.rol: Is a directory\n", 1},
        ErrorOutputCase{"record_in_missing_folder", {"-n", "song.rol", "nowhere/m.rec"}, "x",
                        "REC error :nowhere/m.rec file not found...\n",
                        "zavorin: nowhere/m.rec: No such file or directory\n", 1},
        ErrorOutputCase{"long_name_is_cut", {"-a", "song.rol", "m.rec"}, kName26,
                        kPrompt + "old Melody(s) :1 \n",
                        "zavorin: the melody name is cut to 20 bytes: abcdefghijklmnopqrst\n" + kNoBank, 0},
        ErrorOutputCase{"a_name_of_twenty_is_not_cut", {"-a", "song.rol", "m.rec"}, kName26.substr(0, 20),
                        kPrompt + "old Melody(s) :1 \n", kNoBank, 0}),
    ByTitle());

// The record file --add makes where none stands is the one --new makes:
// the same bytes, and the same mode.
TEST(AddOntoAMissingRecordFile, MakesWhatNewMakes) {
  TempDir dir;
  dir.write("song.rol", kSong);
  const Result added = run(dir.path(), {"-q", "--add", "song.rol", "added.rec", "tune"});
  EXPECT_OUTPUT(added.out, "");
  EXPECT_OUTPUT(added.err, "zavorin: made added.rec\nzavorin: added.rec holds no bank yet; splice one with -b\n");
  EXPECT_EQ(added.status, 0);
  ASSERT_EQ(run(dir.path(), {"-q", "--new", "song.rol", "new.rec", "tune"}).status, 0);
  EXPECT_TRUE(dir.read("added.rec") == record("", {entry("tune", kSong)}));
  EXPECT_TRUE(dir.read("added.rec") == dir.read("new.rec"));
  EXPECT_EQ(std::filesystem::status(dir / "added.rec").permissions(),
            std::filesystem::status(dir / "new.rec").permissions());
  EXPECT_TRUE(dir.leftovers().empty());
}

TEST(Version, IsOneLineAndTheLibraryItPlaysWith) {
  TempDir dir;
  const std::string playback = ZAVORIN_PLAYBACK;
  for (const char* word : {"--version", "-V", "-version"}) {
    const Result r = run(dir.path(), {word, "song.rol", "m.rec"});
    EXPECT_OUTPUT(r.out, std::string("zavorin ") + ZAVORIN_VERSION + "\n" +
                             (playback.empty() ? "" : playback + "\n"));
    EXPECT_EQ(r.status, 0);
  }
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
