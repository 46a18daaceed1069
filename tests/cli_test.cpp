// The front end: which option word runs which operation, the usage text and
// the exit status, through the built tool.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

#include "cli/prefix.h"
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
  EXPECT_OUTPUT(posix_reasons(r.err), c.err);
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
// A word that starts with "--" near a long word: the usage text, and the
// words it may have meant in place of where to read more.
OptionCase hint(const char* title, std::vector<std::string> args, const std::string& meant) {
  const std::string word = args[0];
  return {title, std::move(args), "x", kUsage, 2, false,
          "zavorin: " + word + " is not an option; did you mean " + meant + "?\n"};
}
const std::string kReplacedOld = "zavorin: replaced m.rec: 1 melody and no bank\n";
const std::string kHoldsMelodies = "REC error :m.rec holds melodies, and only -n replaces it...\n";
// The lines --version gives of the encoding libraries, or of the formats
// the build cannot write: the build's list, "|" between lines.
std::string encoding_lines() {
  std::string lines = ZAVORIN_ENCODING;
  for (char& c : lines) {
    if (c == '|') c = '\n';
  }
  return lines + "\n";
}

// The lines --version gives of the libraries that tag and measure the
// audio files: the build's list, each behind a "|".
std::string tagging_lines() {
  std::string lines;
  for (const char c : std::string(ZAVORIN_TAGGING)) {
    if (c == '|') {
      if (!lines.empty()) lines += '\n';
    } else {
      lines += c;
    }
  }
  return lines.empty() ? lines : lines + "\n";
}

// A function: kUsage, in another file, is made before it is first called.
std::string help() {
  const std::string lacking =
      std::string(ZAVORIN_LACKING).empty() ? std::string() : std::string(ZAVORIN_LACKING) + "\n";
  return "Usage: zavorin [-q] [--json] [-j N] [-f] [--format FORMAT] OPTION INPUT [RECORD]\n" + kUsage +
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
    "  --render MELODY RECORD [OUT]    play a melody into an audio file\n"
    "  --render MELODY BNK RECORD OUT  the same, with another bank\n"
    "  --render RECORD                 play every melody as NN-NAME.wav, all at once\n"
    "  --instruments FILE              list the instruments of a bank, a record file's or a song's\n"
    "  --extract-bank RECORD [OUT]     write the bank out as a BNK file\n"
    "  --fill-bank [BNK ...] RECORD    bring in the instruments the melodies lack\n"
    "  --midi MELODY RECORD [OUT]      write a melody as a MIDI file\n"
    "  --midi RECORD                   write every melody as NN-NAME.mid\n"
    "  --picture MELODY RECORD [OUT]   draw a melody as an SVG piano roll\n"
    "  --picture MELODY BNK RECORD OUT the same, with another bank\n"
    "  --vgm MELODY RECORD [OUT]       write the chip's register writes as VGM (.vgz: gzip)\n"
    "  --vgm MELODY BNK RECORD OUT     the same, with another bank\n"
    "  --vgm RECORD                    write every melody as NN-NAME.vgm\n"
    "  --dro MELODY RECORD [OUT]       write the chip's register writes as DRO 2.0\n"
    "  --dro MELODY BNK RECORD OUT     the same, with another bank\n"
    "  --dro RECORD                    write every melody as NN-NAME.dro\n"
    "  --play MELODY RECORD            play a melody on the sound card\n"
    "  --play MELODY BNK RECORD        the same, with another bank\n"
    "  --play RECORD                   play every melody in turn\n"
    "  --help, -h, -?                  this text\n"
    "  --version, -V                   the version\n" +
    std::string(std::string(ZAVORIN_PLAYBACK).empty()
                    ? "This build cannot render, nor write VGM or DRO files: it was built without "
                      "AdPlug.\n"
                    : "") +
    (std::string(ZAVORIN_ZLIB_NAME).empty() ? "This build writes no .vgz files: it was built without zlib.\n"
                                       : "") +
    std::string(std::string(ZAVORIN_SOUND).empty() ? "This build cannot play: it was built without SDL2.\n" : "") +
    "Before the option word, or among the words behind a long one:\n"
    "  -q, --quiet                     no banner or prompt; errors on standard error\n"
    "  --json                          JSON from --list, -l, --check, --instruments\n"
    "  -j N, --jobs N                  melodies --render, --vgm or --dro RECORD makes at once, 1 to 256\n"
    "  -f, --force                     let an output replace the file under its name\n"
    "  --format FORMAT                 what --render writes: wav, flac, opus, ogg, mp3\n"
    "  --                              ends them: every word behind it is an operand\n"
    "--render writes the format OUT's extension names (.wav .flac .opus .ogg .mp3),\n"
    "else WAV; --format chooses it for standard output and NN-NAME.EXT.\n" +
    lacking + "The manual: zavorin(1); the record file: zavorin(5).\n";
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
        hint("unknown_long_word", {"--banks", "bank.bnk", "m.rec"}, "--bank"),
        hint("long_word_is_exact", {"--New", "song.rol", "m.rec"}, "--new"),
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
        usage("out_like_an_option", {"--render", "1", "m.rec", "-x"},
              "the output file -x starts with '-': write ./-x for a file of that name"),
        usage("out_like_an_option_with_a_bank", {"--render", "1", "bank.bnk", "m.rec", "--help"},
              "the output file --help starts with '-': write ./--help for a file of that name")),
    ByTitle());

// An unknown word that starts with "--" within two edits of a long word or
// a long prefix word (a byte put in, left out or changed, or two
// neighbours swapped) names it; with two or more, the nearest first, then
// in the order of --help. Further away it gets where to read more.
INSTANTIATE_TEST_SUITE_P(
    Hints, OptionWord,
    ::testing::Values(
        hint("one_left_out", {"--chek", "m.rec"}, "--check"),
        hint("one_put_in", {"--lisst", "m.rec"}, "--list"),
        hint("one_changed", {"--chack", "m.rec"}, "--check"),
        hint("two_left_out", {"--chk", "m.rec"}, "--check"),
        hint("two_put_in", {"--lsitt", "m.rec"}, "--list"),
        hint("neighbours_swapped", {"--lsit", "m.rec"}, "--list"),
        hint("a_prefix_word", {"--jsno", "--list", "m.rec"}, "--json"),
        usage("three_put_in", {"--listing", "m.rec"}, "--listing is not an option"),
        usage("three_changed", {"--lxyz", "m.rec"}, "--lxyz is not an option"),
        hint("two_near_the_nearest_first", {"--mode", "1", "2", "m.rec"}, "--move or --midi"),
        hint("two_as_near_in_the_order_of_help", {"--neve", "song.rol", "m.rec"}, "--new or --move"),
        // The long word typed with one dash keeps its own hint.
        mistyped("one_dash_keeps_its_hint", "-picture")),
    ByTitle());

// The prefix words behind a long word, among the words it takes: each, in
// each place, does what it does before the word, byte for byte, on the
// console, in the exit status and in the files.
struct PlaceCase {
  const char* title;
  std::vector<std::string> behind;  // the prefix words among the long word's
  std::vector<std::string> before;  // the same run with them before it
  int status;
  friend void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.title; }
};

class PrefixWordPlace : public ::testing::TestWithParam<PlaceCase> {};

const Bytes kPlaceBank = songs::bnk({.names = {"BASS2", "cymbal", "Flute", "piano1", "snare"}});
const Bytes kPlaceRecord = record(kPlaceBank, {entry("alpha", kSong), entry("beta", kSong)});

void fill_places(const TempDir& dir) {
  dir.write("song.rol", kSong);
  dir.write("bank.bnk", kPlaceBank);
  dir.write("m.rec", kPlaceRecord);
}

TEST_P(PrefixWordPlace, ActsAsBeforeTheWord) {
  const PlaceCase& c = GetParam();
  TempDir behind_dir;
  TempDir before_dir;
  fill_places(behind_dir);
  fill_places(before_dir);
  const Result behind = run(behind_dir.path(), c.behind);
  const Result before = run(before_dir.path(), c.before);
  EXPECT_OUTPUT(behind.out, before.out);
  EXPECT_OUTPUT(behind.err, before.err);
  EXPECT_EQ(behind.status, c.status);
  EXPECT_EQ(before.status, c.status);
  EXPECT_EQ(behind_dir.snapshot(), before_dir.snapshot());
}

INSTANTIATE_TEST_SUITE_P(
    Words, PrefixWordPlace,
    ::testing::Values(
        PlaceCase{"quiet_last", {"--list", "m.rec", "-q"}, {"-q", "--list", "m.rec"}, 0},
        PlaceCase{"quiet_first", {"--list", "--quiet", "m.rec"}, {"--quiet", "--list", "m.rec"}, 0},
        PlaceCase{"quiet_between", {"--extract", "1", "-q", "m.rec", "o.rol"},
                  {"-q", "--extract", "1", "m.rec", "o.rol"}, 0},
        PlaceCase{"json_last", {"--check", "m.rec", "--json"}, {"--json", "--check", "m.rec"}, 0},
        PlaceCase{"json_first", {"--instruments", "--json", "m.rec"}, {"--json", "--instruments", "m.rec"}, 0},
        PlaceCase{"json_between", {"--check", "bank.bnk", "--json", "m.rec"},
                  {"--json", "--check", "bank.bnk", "m.rec"}, 0},
        PlaceCase{"jobs_last", {"--midi", "m.rec", "-j", "2"}, {"-j", "2", "--midi", "m.rec"}, 0},
        PlaceCase{"jobs_joined_first", {"--midi", "-j2", "m.rec"}, {"-j2", "--midi", "m.rec"}, 0},
        PlaceCase{"jobs_long_between", {"--midi", "1", "--jobs", "2", "m.rec"}, {"--jobs", "2", "--midi", "1", "m.rec"}, 0},
        PlaceCase{"jobs_with_equals_last", {"--midi", "m.rec", "--jobs=2"}, {"--jobs=2", "--midi", "m.rec"}, 0},
        PlaceCase{"force_last", {"--extract", "1", "m.rec", "o.rol", "-f"}, {"-f", "--extract", "1", "m.rec", "o.rol"}, 0},
        PlaceCase{"force_first", {"--extract-bank", "--force", "m.rec"}, {"--force", "--extract-bank", "m.rec"}, 0},
        PlaceCase{"force_between", {"--picture", "1", "-f", "m.rec", "o.svg"},
                  {"-f", "--picture", "1", "m.rec", "o.svg"}, 0},
        PlaceCase{"each_one_in_another_place", {"--midi", "-q", "1", "--force", "m.rec", "-j4", "o.mid"},
                  {"-q", "--force", "-j4", "--midi", "1", "m.rec", "o.mid"}, 0},
        PlaceCase{"some_before_some_behind", {"-q", "--check", "m.rec", "--json"}, {"-q", "--json", "--check", "m.rec"}, 0},
        // A prefix word given twice means what it means once; of two numbers
        // of jobs the last counts.
        PlaceCase{"quiet_twice", {"-q", "--list", "m.rec", "--quiet"}, {"-q", "--list", "m.rec"}, 0},
        PlaceCase{"quiet_twice_before", {"-q", "-q", "--list", "m.rec"}, {"-q", "--list", "m.rec"}, 0},
        PlaceCase{"json_twice", {"--json", "--check", "--json", "m.rec"}, {"--json", "--check", "m.rec"}, 0},
        PlaceCase{"force_twice", {"-f", "--extract", "1", "m.rec", "o.rol", "--force"},
                  {"-f", "--extract", "1", "m.rec", "o.rol"}, 0},
        PlaceCase{"jobs_twice", {"-j", "2", "--midi", "m.rec", "-j", "5"}, {"-j", "5", "--midi", "m.rec"}, 0},
        // The last number is read, and a wrong one is wrong wherever it stands.
        PlaceCase{"jobs_twice_the_last_wrong", {"-j", "2", "--midi", "m.rec", "-j", "0"},
                  {"-j", "2", "-j", "0", "--midi", "m.rec"}, 2},
        // --json where the word prints no JSON, and -f where it writes no
        // file, are wrong wherever they stand.
        PlaceCase{"json_behind_a_word_without_json", {"--extract", "1", "m.rec", "--json"},
                  {"--json", "--extract", "1", "m.rec"}, 2},
        PlaceCase{"json_behind_help", {"--help", "--json"}, {"--json", "--help"}, 2},
        PlaceCase{"force_behind_a_word_that_writes_no_file", {"--list", "m.rec", "-f"}, {"-f", "--list", "m.rec"}, 2},
        PlaceCase{"force_behind_fill_bank", {"--fill-bank", "bank.bnk", "--force", "m.rec"},
                  {"--force", "--fill-bank", "bank.bnk", "m.rec"}, 2},
        PlaceCase{"force_behind_check", {"--check", "m.rec", "-f"}, {"-f", "--check", "m.rec"}, 2}),
    ByTitle());

// What the places of the words come to, whole: "--" ends the prefix words,
// and every word behind it is one the long word takes; behind a letter
// word every word is one of its own, as it always was.
class WordPlace : public ::testing::TestWithParam<RunCase> {};

TEST_P(WordPlace, TakesTheWordsWhereTheyStand) {
  TempDir dir;
  fill_places(dir);
  check_run(dir, GetParam());
}

const std::string kPlaceListing = "RECORD N:1   /CODE NAME:alpha\nRECORD N:2   /CODE NAME:beta\n";
const std::string kTry = "Try 'zavorin --help'.\n";
const std::string kForceWhere = " goes only with --extract, --extract-bank, --render, --midi, --picture, --vgm, --dro, -n or --new\n";

INSTANTIATE_TEST_SUITE_P(
    Words, WordPlace,
    ::testing::Values(
        RunCase{"dashes_before_an_out_like_an_option", {"--extract", "1", "m.rec", "--", "-x"}, "", 0,
                {{"-x", kSong}}},
        RunCase{"dashes_first", {"--extract", "--", "1", "m.rec", "-q"}, "", 0, {{"-q", kSong}}},
        RunCase{"dashes_before_json", {"--extract", "1", "m.rec", "--", "--json"}, "", 0, {{"--json", kSong}}},
        RunCase{"dashes_behind_dashes", {"--extract", "1", "m.rec", "--", "--"}, "", 0, {{"--", kSong}}},
        RunCase{"dashes_alone_end_the_options", {"--extract", "1", "m.rec", "--"}, "", 0, {{"alpha.rol", kSong}}},
        RunCase{"dashes_make_a_prefix_word_a_file", {"--list", "--", "-q"}, "REC error :-q file not found...\n", 1, {},
                "zavorin: -q: No such file or directory\n"},
        RunCase{"a_prefix_word_is_no_operand", {"--list", "m.rec", "-j", "2", "x"}, kUsage, 2, {},
                "zavorin: --list takes RECORD (2 operands given)\n" + kTry},
        RunCase{"jobs_behind_without_a_number", {"--render", "m.rec", "-j"}, kUsage, 2, {},
                "zavorin: -j takes a number of jobs from 1 to 256\n" + kTry},
        RunCase{"jobs_behind_with_a_wrong_number", {"--render", "m.rec", "--jobs=300"}, kUsage, 2, {},
                "zavorin: --jobs=300 takes a number of jobs from 1 to 256, not 300\n" + kTry},
        RunCase{"force_named_as_given", {"--list", "m.rec", "--force"}, kUsage, 2, {},
                "zavorin: --force" + kForceWhere + kTry},
        RunCase{"force_before_a_letter_word_that_writes_no_file", {"-f", "-l", "m.rec"}, kUsage, 2, {},
                "zavorin: -f" + kForceWhere + kTry},
        // The letter words keep their places: a prefix word behind one is a
        // file name, or a word it ignores.
        RunCase{"letter_l_lists_a_file_named_q", {"-l", "-q", "m.rec"}, "REC error :-q file not found...\n", 1, {},
                "zavorin: -l ignores m.rec\nzavorin: -q: No such file or directory\n"},
        RunCase{"letter_l_ignores_json", {"-l", "m.rec", "--json"}, kPlaceListing, 0, {}, "zavorin: -l ignores --json\n"},
        RunCase{"letter_l_ignores_force", {"-l", "m.rec", "-f"}, kPlaceListing, 0, {}, "zavorin: -l ignores -f\n"},
        RunCase{"letter_l_ignores_dashes", {"-l", "m.rec", "--", "x"}, kPlaceListing, 0, {},
                "zavorin: -l ignores -- x\n"},
        RunCase{"letter_n_takes_q_for_its_song", {"-n", "-q", "m.rec"}, "ROL error :-q file not found...\n", 1, {},
                "zavorin: -q: No such file or directory\n"},
        RunCase{"letter_b_takes_dashes_for_its_bank", {"-b", "--", "m.rec"}, "BNK error :-- file not found...\n", 1, {},
                "zavorin: --: No such file or directory\n"}),
    ByTitle());

// What the prefix words choose, read before the word and then among the
// words behind it: given twice, a word means what it means once, and of
// two numbers of jobs the last counts.
struct ReadCase {
  const char* title;
  std::vector<std::string> before;  // up to the operation word
  std::vector<std::string> behind;  // behind it
  bool quiet;
  bool json;
  std::string force_word;
  int jobs;
  std::vector<std::string> operands;  // what is left behind the word
  std::size_t plain_from;             // where those behind "--" start
  std::string mistake;
  friend void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.title; }
};

class PrefixReading : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PrefixReading, ChoosesWhatTheWordsSay) {
  const ReadCase& c = GetParam();
  std::vector<std::string> words = c.before;
  words.push_back("--render");
  zavorin::Prefix prefix;
  std::string mistake;
  ASSERT_TRUE(zavorin::read_prefix(words, prefix, mistake)) << mistake;
  EXPECT_EQ(prefix.words, c.before.size());
  std::vector<std::string> operands = c.behind;
  std::size_t plain_from = 0;
  EXPECT_EQ(zavorin::take_options(operands, prefix, plain_from, mistake), c.mistake.empty());
  EXPECT_EQ(mistake, c.mistake);
  EXPECT_EQ(prefix.quiet, c.quiet);
  EXPECT_EQ(prefix.json, c.json);
  EXPECT_EQ(prefix.force, !c.force_word.empty());
  EXPECT_EQ(prefix.force_word, c.force_word);
  EXPECT_EQ(prefix.jobs, c.jobs);
  if (c.mistake.empty()) {
    EXPECT_EQ(operands, c.operands);
    EXPECT_EQ(plain_from, c.plain_from);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Words, PrefixReading,
    ::testing::Values(
        ReadCase{"none", {}, {"m.rec"}, false, false, "", 0, {"m.rec"}, 1, ""},
        ReadCase{"quiet_twice_before", {"-q", "--quiet"}, {"m.rec"}, true, false, "", 0, {"m.rec"}, 1, ""},
        ReadCase{"quiet_before_and_behind", {"-q"}, {"m.rec", "-q"}, true, false, "", 0, {"m.rec"}, 1, ""},
        ReadCase{"jobs_twice_before", {"-j", "2", "--jobs", "7"}, {"m.rec"}, false, false, "", 7, {"m.rec"}, 1, ""},
        ReadCase{"jobs_before_and_behind", {"-j3"}, {"m.rec", "--jobs=9"}, false, false, "", 9, {"m.rec"}, 1, ""},
        ReadCase{"jobs_twice_behind", {}, {"-j", "4", "m.rec", "-j", "5"}, false, false, "", 5, {"m.rec"}, 1, ""},
        ReadCase{"force_as_given_last", {"--force"}, {"1", "-f", "m.rec"}, false, false, "-f", 0, {"1", "m.rec"}, 2, ""},
        ReadCase{"json_behind", {}, {"--json", "m.rec"}, false, true, "", 0, {"m.rec"}, 1, ""},
        ReadCase{"dashes_end_them", {"-q"}, {"1", "--", "-j", "2", "--json", "--"}, true, false, "", 0,
                 {"1", "-j", "2", "--json", "--"}, 1, ""},
        ReadCase{"dashes_last", {}, {"1", "m.rec", "-f", "--"}, false, false, "-f", 0, {"1", "m.rec"}, 2, ""},
        ReadCase{"other_dashed_words_stay", {}, {"-x", "--jobs2", "-"}, false, false, "", 0, {"-x", "--jobs2", "-"}, 3, ""},
        // What was read up to a wrong number stands.
        ReadCase{"a_wrong_number_behind", {"-j", "2"}, {"-q", "m.rec", "-j", "x"}, true, false, "", 2, {}, 0,
                 "-j takes a number of jobs from 1 to 256, not x"}),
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

TEST(Version, IsOneLineAndTheLibrariesItPlaysAndEncodesWith) {
  TempDir dir;
  const std::string playback = ZAVORIN_PLAYBACK;
  for (const char* word : {"--version", "-V", "-version"}) {
    const Result r = run(dir.path(), {word, "song.rol", "m.rec"});
    // The SDL a build plays with, or a line that says it has none; then
    // the line of a build without zlib.
    const std::string sound = ZAVORIN_SOUND;
    const std::string gzip = ZAVORIN_ZLIB_NAME;
    EXPECT_OUTPUT(r.out, std::string("zavorin ") + ZAVORIN_VERSION + "\n" +
                             (playback.empty() ? "" : playback + "\n") + encoding_lines() +
                             tagging_lines() +
                             (sound.empty() ? "This build cannot play: it was built without SDL2." : sound) +
                             "\n" + (gzip.empty() ? "This build writes no .vgz files: it was built without zlib.\n" : ""));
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
