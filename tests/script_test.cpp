// Runs that scripts drive: the prefix words before the operation word, a
// quiet run of every operation that prints, and the exit statuses of
// --check, through the built tool.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

// These constants are built in order of declaration, so kSong and kBank must stay above kTwo,
// which is made from them. song.rol and both melodies of m.rec hold these same bytes, which lets
// later cases work out a record file after an --add without reading the song back.
const Bytes kSong = songs::rol(songs::every_event());
// Five entries: kReplaced spells out that count, so adding or removing a name here means changing
// that message too. The cases also expect --fill-bank to find nothing to do with this bank and
// --check to find it sound for the song.
const Bytes kBank = songs::bnk({.names = {"BASS2", "cymbal", "Flute", "piano1", "snare"}});
const Bytes kTwo = record(kBank, {entry("alpha", kSong), entry("beta", kSong)});
// Melodies count from 1, in file order. These are the bare lines: a run with -q prints them as
// they are, and a run without it is compared with framed(kListing).
const std::string kListing = "RECORD N:1   /CODE NAME:alpha\nRECORD N:2   /CODE NAME:beta\n";

// The files every case starts from.
void fill(const TempDir& dir) {
  dir.write("song.rol", kSong);
  dir.write("bank.bnk", kBank);
  dir.write("m.rec", kTwo);
  // The nine letters take the place of exactly nine bytes, so the length and every later offset
  // stay as in m.rec and only the start of the file differs. The replacement works on a copy,
  // since kTwo is const and shared by all the cases.
  dir.write("bad.rec", Bytes(kTwo).replace(0, 9, "NOT-A-REC"));
}

// What the run without -q prints: its standard output, or what stands
// there between the banner and the closing lines.
const std::string kPlainOut = "\x01plain output";
// Both markers start with byte 1, so ordinary expected text can't be taken for one of them. The
// hex escape ends at the p because p is no hex digit; a marker text starting with a digit or a
// letter from a to f would be swallowed into the escape.
const std::string kPlainBody = "\x01plain body";

// Cuts the banner and the closing lines off the output of a run without -q, which leaves what the
// same run with -q should print.
std::string body_of(const std::string& out) {
  // The size test has to come first: it keeps the subtraction in the closing test from wrapping
  // below zero, and it rules out output so short that the banner and the closing would overlap.
  if (out.size() < kBanner.size() + kClosing.size() || out.compare(0, kBanner.size(), kBanner) != 0 ||
      out.compare(out.size() - kClosing.size(), kClosing.size(), kClosing) != 0) {
    // Output without the frame comes back marked, so the comparison in the test fails and shows
    // the whole text instead of a wrongly cut piece.
    return "(not framed) " + out;
  }
  return out.substr(kBanner.size(), out.size() - kBanner.size() - kClosing.size());
}

// One command line that is run twice, without and with -q. The expected out and err describe the
// quiet run only; the status must hold for both.
struct QuietCase {
  // Letters, digits and underscores only, and no title twice in a table: GoogleTest asks this of
  // the names of parameterized tests.
  const char* title;
  std::vector<std::string> args;  // behind -q
  std::string input;
  std::string out;  // kPlainOut, kPlainBody, or the bytes
  // Errors such as "REC error :gone.rec file not found..." stand here even though a run without -q
  // prints them inside the frame on standard output. The text is compared after posix_reasons(),
  // so system reasons are written in the form that it gives.
  std::string err;
  int status;
  friend void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.title; }
};

class QuietRun : public ::testing::TestWithParam<QuietCase> {};

// Standard output holds only what the run produces; every error line is on
// standard error; the files come out as they do without -q.
TEST_P(QuietRun, PrintsOnlyWhatTheRunProduces) {
  const QuietCase& c = GetParam();
  // Each run gets a directory of its own, filled alike. Many of these operations change m.rec or
  // make files, so a second run in the same directory would start from other contents, and the
  // snapshots could not be compared.
  TempDir plain_dir;
  TempDir quiet_dir;
  fill(plain_dir);
  fill(quiet_dir);
  const Result plain = run(plain_dir.path(), c.args, {.input = c.input});
  // -q goes in front of the case's own words because behind the operation word it would be read as
  // an ordinary argument.
  std::vector<std::string> quiet_args = {"-q"};
  quiet_args.insert(quiet_args.end(), c.args.begin(), c.args.end());
  const Result quiet = run(quiet_dir.path(), quiet_args, {.input = c.input});

  // The two markers take their text from the plain run: kPlainOut all of it, for output that has
  // no frame, as with --version or a file sent to "-"; kPlainBody the part inside the frame. Such
  // a case therefore compares the two runs with each other, not with fixed bytes. Anything else in
  // c.out is the expected output itself.
  const std::string out = c.out == kPlainOut ? plain.out : c.out == kPlainBody ? body_of(plain.out) : c.out;
  EXPECT_OUTPUT(quiet.out, out);
  EXPECT_EQ(posix_reasons(quiet.err), c.err);
  EXPECT_EQ(quiet.status, c.status);
  EXPECT_EQ(plain.status, c.status);
  // Compared for failing cases too: a refused or broken run must leave the same files with -q as
  // without it.
  EXPECT_EQ(quiet_dir.snapshot(), plain_dir.snapshot());
}

// Set by the build. When it is empty, the render case expects the AdPlug message, no output and
// status 1; otherwise it expects the plain output, no error and status 0. The three choices have
// to switch together.
const std::string kPlayback = ZAVORIN_PLAYBACK;

// The warning of a new record file, which holds no bank for its song.
std::string no_bank(const std::string& record) {
  // Ends its own line, so it can be joined behind other messages. Where a forced --new replaces
  // m.rec, the order is kReplaced first and this warning second.
  return "zavorin: " + record + " holds no bank yet; splice one with -b\n";
}

// What -n, or a forced --new, says it replaced in m.rec.
const std::string kReplaced = "zavorin: replaced m.rec: 2 melodies and a bank of 5 entries\n";

// The lines on standard error behind the usage text of a usage error.
std::string usage_error(const std::string& line) {
  // Holds no usage text, because where that goes depends on the run: with -q or --json callers put
  // kUsage in front of this on standard error, otherwise they expect framed(kUsage) on standard
  // output. Errors that suggest a long word, as "did you mean --extract?" does, lack the "Try"
  // line and are written out in full.
  return "zavorin: " + line + "\nTry 'zavorin --help'.\n";
}

// A missing file gives status 1 with -l or -a but 2 with --check, which keeps 1 for problems
// found. Those problems are its report, so check_problem expects them on standard output even with
// -q. A name typed at the prompt is cut and the run still succeeds: the 26 letters become the 20
// from a to t, with a warning. --new on an existing m.rec is refused without -f, while --add makes
// a missing file and -a does not.
INSTANTIATE_TEST_SUITE_P(
    EveryOperation, QuietRun,
    ::testing::Values(
        QuietCase{"list", {"-l", "m.rec"}, "", kListing, "", 0},
        QuietCase{"long_list", {"--list", "m.rec"}, "", kListing, "", 0},
        QuietCase{"list_missing", {"-l", "gone.rec"}, "", "",
                  "REC error :gone.rec file not found...\nzavorin: gone.rec: No such file or directory\n", 1},
        QuietCase{"check_sound", {"--check", "m.rec"}, "", kPlainBody, "", 0},
        QuietCase{"check_problem", {"--check", "bad.rec"}, "", kPlainBody, "", 1},
        QuietCase{"check_missing", {"--check", "gone.rec"}, "", "",
                  "REC error :gone.rec file not found...\nzavorin: gone.rec: No such file or directory\n", 2},
        // No prompt and no count line.
        QuietCase{"new", {"-n", "song.rol", "new.rec"}, "intro", "", no_bank("new.rec"), 0},
        QuietCase{"long_new", {"-f", "--new", "song.rol", "m.rec"}, "intro", "", kReplaced + no_bank("m.rec"), 0},
        QuietCase{"long_new_refused", {"--new", "song.rol", "m.rec"}, "intro", "",
                  "REC error :m.rec holds 2 melodies and a bank; give -f to replace them, or add with --add...\n", 1},
        QuietCase{"long_add_makes", {"--add", "song.rol", "new.rec"}, "intro", "",
                  "zavorin: made new.rec\n" + no_bank("new.rec"), 0},
        QuietCase{"add", {"-a", "song.rol", "m.rec"}, "gamma", "", "", 0},
        QuietCase{"add_without_a_name", {"--add", "song.rol", "m.rec"}, "", "",
                  "ROL error :song.rol no melody name...\n", 1},
        QuietCase{"add_with_a_cut_name", {"-a", "song.rol", "m.rec"}, "abcdefghijklmnopqrstuvwxyz", "",
                  "zavorin: the melody name is cut to 20 bytes: abcdefghijklmnopqrst\n", 0},
        QuietCase{"add_to_a_missing_file", {"-a", "song.rol", "gone.rec"}, "gamma", "",
                  "REC error :gone.rec file not found...\nzavorin: gone.rec: No such file or directory\n", 1},
        QuietCase{"letter_ignores_a_word", {"-a", "song.rol", "m.rec", "Blue"}, "gamma", "",
                  "zavorin: -a ignores Blue; use --add ROL RECORD NAME\n", 0},
        QuietCase{"bank", {"-b", "bank.bnk", "m.rec"}, "", "", "", 0},
        QuietCase{"remove", {"--remove", "1", "m.rec"}, "", "", "", 0},
        QuietCase{"rename", {"--rename", "2", "gamma", "m.rec"}, "", "", "", 0},
        QuietCase{"rename_refused", {"--rename", "2", "Blue Danube", "m.rec"}, "", "",
                  "REC error :m.rec new name \"Blue Danube\" is not one word...\n", 1},
        QuietCase{"move", {"--move", "2", "1", "m.rec"}, "", "", "", 0},
        QuietCase{"extract_one", {"--extract", "1", "m.rec", "one.rol"}, "", "", "", 0},
        QuietCase{"extract_every_melody", {"--extract", "m.rec"}, "", "", "", 0},
        QuietCase{"extract_to_standard_output", {"--extract", "beta", "m.rec", "-"}, "", kPlainOut, "", 0},
        QuietCase{"extract_no_such_melody", {"--extract", "9", "m.rec", "x.rol"}, "", "",
                  "REC error :m.rec has no melody 9...\n", 1},
        QuietCase{"render_to_standard_output", {"--render", "1", "m.rec", "-"}, "",
                  kPlayback.empty() ? "" : kPlainOut,
                  kPlayback.empty() ? "zavorin: this build cannot render: it was built without AdPlug\n" : "",
                  kPlayback.empty() ? 1 : 0},
        QuietCase{"instruments_of_a_record_file", {"--instruments", "m.rec"}, "", kPlainBody, "", 0},
        QuietCase{"instruments_of_a_bank", {"--instruments", "bank.bnk"}, "", kPlainBody, "", 0},
        QuietCase{"extract_bank_to_standard_output", {"--extract-bank", "m.rec", "-"}, "", kPlainOut, "", 0},
        QuietCase{"extract_bank", {"--extract-bank", "m.rec", "out.bnk"}, "", "", "", 0},
        QuietCase{"fill_bank_with_nothing_to_do", {"--fill-bank", "m.rec"}, "", "",
                  "zavorin: the bank would stay as it is, byte for byte: m.rec not rewritten\n", 0},
        QuietCase{"help", {"--help"}, "", kPlainBody, "", 0},
        QuietCase{"version", {"--version"}, "", kPlainOut, "", 0},
        // The usage text of a usage error goes to standard error.
        QuietCase{"unknown_word", {"-x", "m.rec"}, "", "",
                  kUsage + usage_error("-x names no operation: it holds none of n, a, l and b"), 2},
        QuietCase{"lacks_the_record", {"--remove", "1"}, "", "",
                  kUsage + usage_error("--remove takes MELODY RECORD (1 operand given)"), 2},
        QuietCase{"mistyped_long_word", {"-extract", "1", "m.rec"}, "", "",
                  kUsage + "zavorin: -extract is not an option; did you mean --extract?\n", 2}),
    ByTitle());

// The prefix words: once each, in any order, before the operation word,
// where the letter search and the places of the arguments start.
struct PrefixCase {
  const char* title;
  // The whole command line; unlike in QuietRun, nothing is put in front of it.
  std::vector<std::string> args;
  // All of standard output, so a case without -q or --json has to wrap its text in framed().
  std::string out;
  std::string err;
  int status;
  friend void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.title; }
};

class PrefixWords : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixWords, StandBeforeTheOperationWord) {
  const PrefixCase& c = GetParam();
  TempDir dir;
  fill(dir);
  // Each case either lists or is refused, so no case may change a file. The snapshot taken before
  // the run is what shows it.
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), c.args);
  EXPECT_OUTPUT(r.out, c.out);
  EXPECT_EQ(posix_reasons(r.err), c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(dir.snapshot(), before);
}

// The middle of a message: the word as typed goes in front and, if a value was given, ", not
// VALUE" behind. For -j0 the two parts are "-j0" and "0".
const std::string kJobs = "takes a number of jobs from 1 to 256";
const std::string kJsonWhere = "--json goes only with --list, -l, --check or --instruments";
// Both sizes are 977 because both entries hold kSong. The first song ends at 254 + 977 = 1231 and
// the second starts at 1255, so 24 bytes lie between them. A change to kSong or to the entry
// layout moves these numbers. The hex field spells the bytes of the name: 61 6c 70 68 61 is alpha.
const std::string kListingDocument =
    "{\n\"file\":\"m.rec\",\n\"melodies\":[\n"
    "{\"number\":1,\"name\":{\"text\":\"alpha\",\"hex\":\"616c706861\"},\"offset\":254,\"size\":977},\n"
    "{\"number\":2,\"name\":{\"text\":\"beta\",\"hex\":\"62657461\"},\"offset\":1255,\"size\":977}\n"
    "]\n}\n";

// The limits are tried from both sides: 256 is taken, 0 and 257 are refused. 01 passes, +4 does
// not, and the twenty nines, too large for 64 bits, must be refused rather than wrap into range.
// --jobs takes the next word whatever it is, so "--jobs -l" complains about -l. "-bl" lists
// although b comes first. --json leaves out the frame as -q does, even when it is refused itself:
// the usage text then goes to standard error.
INSTANTIATE_TEST_SUITE_P(
    Words, PrefixWords,
    ::testing::Values(
        PrefixCase{"quiet_and_jobs_in_any_order", {"-j", "2", "--quiet", "-l", "m.rec"}, kListing, "", 0},
        PrefixCase{"jobs_of_256", {"--jobs", "256", "-q", "-l", "m.rec"}, kListing, "", 0},
        PrefixCase{"jobs_joined", {"-j8", "-l", "m.rec"}, framed(kListing), "", 0},
        PrefixCase{"jobs_with_equals", {"--jobs=01", "-l", "m.rec"}, framed(kListing), "", 0},
        PrefixCase{"letter_search_starts_at_the_option_word", {"-q", "-bl", "m.rec"}, kListing, "", 0},
        // Behind the operation word, -q is an argument like any other.
        PrefixCase{"after_the_option_word_it_is_an_argument", {"-l", "-q", "m.rec"},
                   framed("REC error :-q file not found...\n"),
                   "zavorin: -l ignores m.rec\nzavorin: -q: No such file or directory\n", 1},
        PrefixCase{"quiet_alone", {"-q"}, "", kUsage + usage_error("no operation word behind the prefix words"), 2},
        PrefixCase{"json_alone", {"--json"}, "", kUsage + usage_error("no operation word behind the prefix words"), 2},
        PrefixCase{"jobs_alone", {"-j", "3"}, framed(kUsage), usage_error("no operation word behind the prefix words"), 2},
        // Given twice, a prefix word means what it means once.
        PrefixCase{"quiet_twice", {"-q", "--quiet", "-l", "m.rec"}, kListing, "", 0},
        PrefixCase{"json_twice", {"--json", "--json", "-l", "m.rec"}, kListingDocument, "", 0},
        PrefixCase{"jobs_twice", {"-j", "2", "--jobs", "2", "-l", "m.rec"}, framed(kListing), "", 0},
        PrefixCase{"jobs_zero", {"-j", "0", "-l", "m.rec"}, framed(kUsage), usage_error("-j " + kJobs + ", not 0"), 2},
        PrefixCase{"jobs_257", {"-j", "257", "-l", "m.rec"}, framed(kUsage), usage_error("-j " + kJobs + ", not 257"), 2},
        PrefixCase{"jobs_huge", {"-j", "99999999999999999999", "-l", "m.rec"}, framed(kUsage),
                   usage_error("-j " + kJobs + ", not 99999999999999999999"), 2},
        PrefixCase{"jobs_not_a_number", {"--jobs", "-l", "m.rec"}, framed(kUsage),
                   usage_error("--jobs " + kJobs + ", not -l"), 2},
        PrefixCase{"jobs_signed", {"-j", "+4", "-l", "m.rec"}, framed(kUsage), usage_error("-j " + kJobs + ", not +4"), 2},
        PrefixCase{"jobs_lacks_its_number", {"-q", "-j"}, "", kUsage + usage_error("-j " + kJobs), 2},
        PrefixCase{"jobs_joined_zero", {"-j0", "-l", "m.rec"}, framed(kUsage), usage_error("-j0 " + kJobs + ", not 0"), 2},
        // Typed with one dash, a prefix word is a typo: "-json" holds an n.
        PrefixCase{"json_with_one_dash", {"-json", "-l", "m.rec"}, framed(kUsage),
                   "zavorin: -json is not an option; did you mean --json?\n", 2},
        PrefixCase{"quiet_with_one_dash", {"-quiet", "-l", "m.rec"}, framed(kUsage),
                   "zavorin: -quiet is not an option; did you mean --quiet?\n", 2},
        PrefixCase{"jobs_with_one_dash_behind_quiet", {"-q", "-jobs", "2", "-l", "m.rec"}, "",
                   kUsage + "zavorin: -jobs is not an option; did you mean --jobs?\n", 2},
        PrefixCase{"json_before_add", {"--json", "-a", "song.rol", "m.rec"}, "", kUsage + usage_error(kJsonWhere), 2},
        PrefixCase{"json_before_help", {"--json", "--help"}, "", kUsage + usage_error(kJsonWhere), 2},
        PrefixCase{"json_before_version", {"-q", "--json", "-V"}, "", kUsage + usage_error(kJsonWhere), 2},
        PrefixCase{"json_before_extract", {"--json", "--extract", "1", "m.rec", "-"}, "",
                   kUsage + usage_error(kJsonWhere), 2}),
    ByTitle());

// --check exits as grep and diff do: 0 when it finds nothing wrong, 1 when
// it read what it needed and found a problem, 2 on trouble. With -q too.
struct StatusCase {
  const char* title;
  std::vector<std::string> args;
  // Used for both runs of the case; it can give the tool a standard output that is full or closed.
  RunOptions options;
  int status;
  friend void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.title; }
};

class CheckStatus : public ::testing::TestWithParam<StatusCase> {};

// Checks the status alone, since the text of the reports is not what tells 0, 1 and 2 apart for a
// script.
TEST_P(CheckStatus, TellsTroubleFromFindings) {
  const StatusCase& c = GetParam();
  TempDir dir;
  fill(dir);
  // Three bytes, too few for a record file. The file can be read, so this counts as a problem
  // found, status 1, and not as trouble.
  dir.write("short.rec", "ZKR");
  // A proper bank with only one of the five names in kBank, so the song asks for instruments that
  // it lacks.
  dir.write("lacking.bnk", songs::bnk({.names = {"piano1"}}));
  // A directory under a record file's name: it exists but can't be read as a file, which has to
  // give 2 like a missing one.
  std::filesystem::create_directory(dir / "folder.rec");
  // Both runs share one directory, unlike in QuietRun; the cases here run nothing but --check.
  for (const bool quiet : {false, true}) {
    std::vector<std::string> args = c.args;
    if (quiet) args.insert(args.begin(), "-q");
    EXPECT_EQ(run(dir.path(), args, c.options).status, c.status) << (quiet ? "with -q" : "without -q");
  }
}

// With two operands the bank comes first and the record file second. A file of the wrong kind in
// either place was still read, so it gives 1; a missing one gives 2. Output that can't be written
// gives 2 even for bad.rec, whose own problem would give 1: a script must not take a lost report
// for a finding.
INSTANTIATE_TEST_SUITE_P(
    Statuses, CheckStatus,
    ::testing::Values(
        StatusCase{"sound", {"--check", "m.rec"}, {}, 0},
        StatusCase{"sound_with_a_given_bank", {"--check", "bank.bnk", "m.rec"}, {}, 0},
        StatusCase{"a_bank_alone", {"--check", "bank.bnk"}, {}, 0},
        StatusCase{"wrong_signature", {"--check", "bad.rec"}, {}, 1},
        StatusCase{"damaged", {"--check", "short.rec"}, {}, 1},
        StatusCase{"not_a_bank", {"--check", "song.rol", "m.rec"}, {}, 1},
        StatusCase{"a_song_as_the_record_file", {"--check", "song.rol"}, {}, 1},
        StatusCase{"instruments_missing", {"--check", "lacking.bnk", "m.rec"}, {}, 1},
        StatusCase{"missing_file", {"--check", "gone.rec"}, {}, 2},
        StatusCase{"missing_bank", {"--check", "gone.bnk", "m.rec"}, {}, 2},
        StatusCase{"folder", {"--check", "folder.rec"}, {}, 2},
        StatusCase{"usage", {"--check"}, {}, 2},
        StatusCase{"report_cannot_be_written", {"--check", "m.rec"}, {.full_stdout = true}, 2},
        StatusCase{"problems_cannot_be_written", {"--check", "bad.rec"}, {.full_stdout = true}, 2},
        StatusCase{"closed_output", {"--check", "m.rec"}, {.closed_stdout = true}, 2}),
    ByTitle());

}  // namespace

namespace {

// NAME on the command line of --add and --new: taken with no prompt, by the
// rule of --rename; refused, never cut, with nothing changed.
struct NameCase {
  const char* title;
  std::vector<std::string> args;
  std::string input;
  // The complete expected file, compared byte for byte. Leaving it empty claims more than an
  // unchanged m.rec: no file in the directory may change or appear.
  Bytes after;  // m.rec afterwards, or new.rec where it names that; empty: as before
  std::string body;  // between banner and closing; all of it with -q
  // Compared as it comes, without posix_reasons(), since no case here expects a reason given by
  // the system. A case that does would need that call in the test.
  std::string err;
  int status;
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }
};

class NameOnTheCommandLine : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameOnTheCommandLine, IsTakenOrRefusedWhole) {
  const NameCase& c = GetParam();
  TempDir dir;
  fill(dir);
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), c.args, {.input = c.input});
  // Only the first word is looked at, so a quiet case has to start with -q; behind another prefix
  // word such as -f it would be compared with framed text.
  EXPECT_OUTPUT(r.out, c.args[0] == "-q" ? c.body : framed(c.body));
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.status, c.status);
  // A case that names new.rec anywhere is judged by that file, any other by m.rec.
  const std::string changed = std::find(c.args.begin(), c.args.end(), "new.rec") != c.args.end() ? "new.rec" : "m.rec";
  // For a refused --new this also shows that new.rec was not made, because the snapshot covers the
  // whole directory.
  if (c.after.empty()) {
    EXPECT_EQ(dir.snapshot(), before);
  } else {
    // The bytes are compared inside EXPECT_TRUE, so a failure names the file instead of printing
    // two binary files.
    EXPECT_TRUE(dir.read(changed) == c.after) << changed << " is not as it should be";
  }
}

// m.rec after a successful --add: the bank and the first two melodies stay as they were and the
// new entry comes last. It holds kSong because song.rol does.
Bytes with(const std::string& name) {
  return record(kBank, {entry("alpha", kSong), entry("beta", kSong), entry(name, kSong)});
}

// Counts the melodies before the new one goes in: 2 for m.rec, although it then holds 3, and 0 for
// a file that --new makes or replaces.
const std::string kCount = "old Melody(s) :2 \n";
// Expected only where the letter words -a and -n read the name from standard input. It ends
// without a line break, so the count follows on the same line.
const std::string kPrompt = "Enter message for song.rol file(20):";
// Names m.rec; a refusal for new.rec has to be written out. It belongs in body without -q and in
// err with it.
std::string refused(const std::string& why) { return "REC error :m.rec melody name " + why + "...\n"; }

// The limit of 20 counts bytes, not characters: the accented letter takes two, so ten of them fit
// and eleven, 22 bytes, are refused. Names differ by case, so Beta may stand beside beta, and
// digits are refused only when the name has nothing else, as in 007 but not take2. new_too_long
// gives no -f for an existing m.rec and still gets the complaint about the name, so the name is
// judged before the question of replacing. Words typed on standard input must not turn up in the
// file.
INSTANTIATE_TEST_SUITE_P(
    AddAndNew, NameOnTheCommandLine,
    ::testing::Values(
        // Standard input is never read.
        NameCase{"add", {"--add", "song.rol", "m.rec", "gamma"}, "typed", with("gamma"), kCount, "", 0},
        NameCase{"add_twenty_bytes", {"--add", "song.rol", "m.rec", "abcdefghijklmnopqrst"}, "",
                 with("abcdefghijklmnopqrst"), kCount, "", 0},
        NameCase{"add_twenty_bytes_of_utf8", {"--add", "song.rol", "m.rec", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, "",
                 with("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"), kCount, "", 0},
        NameCase{"add_another_case_is_another_name", {"--add", "song.rol", "m.rec", "Beta"}, "", with("Beta"), kCount, "", 0},
        NameCase{"add_digits_among_letters", {"--add", "song.rol", "m.rec", "take2"}, "", with("take2"), kCount, "", 0},
        NameCase{"add_quiet", {"-q", "--add", "song.rol", "m.rec", "gamma"}, "", with("gamma"), "", "", 0},
        NameCase{"held", {"--add", "song.rol", "m.rec", "beta"}, "", "", refused("beta is held by melody 2"), "", 1},
        NameCase{"two_words", {"--add", "song.rol", "m.rec", "Blue Danube"}, "", "",
                 refused("\"Blue Danube\" is not one word"), "", 1},
        NameCase{"a_tab", {"--add", "song.rol", "m.rec", "a\tb"}, "", "", refused("\"a\tb\" is not one word"), "", 1},
        NameCase{"empty", {"--add", "song.rol", "m.rec", ""}, "", "", refused("\"\" is not one word"), "", 1},
        NameCase{"twenty_one_bytes", {"--add", "song.rol", "m.rec", "abcdefghijklmnopqrstu"}, "", "",
                 refused("abcdefghijklmnopqrstu is longer than 20 bytes"), "", 1},
        NameCase{"twenty_two_bytes_of_utf8", {"--add", "song.rol", "m.rec", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"}, "", "",
                 refused("\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9 is longer than 20 bytes"), "", 1},
        NameCase{"digits", {"--add", "song.rol", "m.rec", "007"}, "", "",
                 refused("007 is made only of digits, which choose a melody by number"), "", 1},
        NameCase{"a_leading_dash", {"--add", "song.rol", "m.rec", "-x"}, "", "",
                 refused("-x starts with '-', as an option does"), "", 1},
        NameCase{"a_dash_alone", {"--add", "song.rol", "m.rec", "-"}, "", "",
                 refused("- starts with '-', as an option does"), "", 1},
        NameCase{"quiet_refusal", {"-q", "--add", "song.rol", "m.rec", "beta"}, "", "", "",
                 refused("beta is held by melody 2"), 1},
        NameCase{"a_word_too_many", {"--add", "song.rol", "m.rec", "gamma", "x"}, "", "", kUsage,
                 "zavorin: --add takes ROL RECORD [NAME] (4 operands given)\nTry 'zavorin --help'.\n", 2},
        // The melodies --new replaces hold no name it could clash with.
        NameCase{"new_over_a_held_name", {"-f", "--new", "song.rol", "m.rec", "beta"}, "typed",
                 record("", {entry("beta", kSong)}), "old Melody(s) :0 \n", kReplaced + no_bank("m.rec"), 0},
        NameCase{"new_file", {"--new", "song.rol", "new.rec", "intro"}, "", record("", {entry("intro", kSong)}),
                 "old Melody(s) :0 \n", no_bank("new.rec"), 0},
        NameCase{"new_digits", {"--new", "song.rol", "new.rec", "12"}, "", "",
                 "REC error :new.rec melody name 12 is made only of digits, which choose a melody by number...\n", "", 1},
        NameCase{"new_too_long", {"--new", "song.rol", "m.rec", "abcdefghijklmnopqrstu"}, "", "",
                 refused("abcdefghijklmnopqrstu is longer than 20 bytes"), "", 1},
        // A letter word ignores its fourth word, as it always has, and says so.
        NameCase{"letter_a_ignores", {"-a", "song.rol", "m.rec", "Blue"}, "gamma", with("gamma"), kPrompt + kCount,
                 "zavorin: -a ignores Blue; use --add ROL RECORD NAME\n", 0},
        NameCase{"letter_n_ignores", {"-n", "song.rol", "new.rec", "Blue", "Danube"}, "intro",
                 record("", {entry("intro", kSong)}), kPrompt + "old Melody(s) :0 \n",
                 "zavorin: -n ignores Blue Danube; use --new ROL RECORD NAME\n" + no_bank("new.rec"), 0},
        NameCase{"letter_l_ignores", {"-l", "m.rec", "x"}, "", "", kListing, "zavorin: -l ignores x\n", 0}),
    ByTitle());

}  // namespace
