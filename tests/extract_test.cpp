// --extract through the built tool: which melody a MELODY argument chooses,
// the ROL file written for it, byte for byte, where it is written, and every
// refusal, with every file left as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string_view>

#include "fixture.h"
#include "songs.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

songs::Song melodic() {
  songs::Song song = songs::every_event();
  song.mode = 1;
  song.ticks_per_beat = 3;
  song.voices[0].notes.push_back({70, 5});
  return song;
}

songs::Song short_song() {
  songs::Song song;
  song.voices[2].notes = {{60, 4}, {62, 4}};
  song.voices[2].timbres = {{0, "flute"}};
  return song;
}

const Bytes kAlpha = songs::rol(songs::every_event());
const Bytes kBeta = songs::rol(melodic());
const Bytes kGamma = songs::rol(short_song());
// A song whose tracks end inside voice 3: its entry is written back whole,
// with zero counts.
const Bytes kCut = kAlpha.substr(0, 590);
Bytes zero_counts(Bytes rol) { return rol.replace(54, 90, Bytes(90, '\0')); }

const Bytes kRecord = record(songs::bnk({}), {entry("alpha", kAlpha), entry("beta", kBeta),
                                              entry("beta", kGamma), entry("CON", kGamma),
                                              entry("42", kBeta)});

// What --extract RECORD prints for kRecord: each file it writes, as unzip
// names them.
const std::string kEveryFileNamed =
    "extracting: 1-alpha.rol\nextracting: 2-beta.rol\nextracting: 3-beta.rol\n"
    "extracting: 4-CON.rol\nextracting: 5-42.rol\n";

using ExtractCase = RunCase;

class Extract : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(Extract, WritesTheChosenMelodyOrNothing) {
  TempDir dir;
  dir.write("m.rec", kRecord);
  dir.write("one.rec", record("", {entry("only", kGamma)}));
  dir.write("cut.rec", record("", {entry("cut", kCut)}));
  dir.write("taken.rol", "someone's song");
  // The second entry runs past the end: the first is still whole.
  dir.write("damaged.rec", record_with_count("", 2, entry("alpha", kAlpha) + entry("beta", kBeta).substr(0, 30)));
  dir.write("empty.rec", kEmptyRecord);
  dir.write("tiny.rec", record("", {le32(5) + Bytes("tiny").append(16, '\0') + "12345"}));
  dir.write("whole_then_tiny.rec",
            record("", {entry("whole", kAlpha), le32(5) + Bytes("tiny").append(16, '\0') + "12345"}));
  fs::create_directory(dir / "folder");
  check_run(dir, GetParam());
}

const std::string kCutWarning =
    "zavorin: cut.rol: melody 1 cut: the tracks do not parse (voice 3 volume events: cut short "
    "at ROL byte 577): written whole, with zero counts\n";

INSTANTIATE_TEST_SUITE_P(
    Melody, Extract,
    ::testing::Values(
        ExtractCase{"first_by_number", {"--extract", "1", "m.rec"}, "", 0, {{"alpha.rol", kAlpha}}},
        ExtractCase{"by_name_to_out", {"--extract", "alpha", "m.rec", "a.rol"}, "", 0,
                    {{"a.rol", kAlpha}}},
        ExtractCase{"leading_zeros_are_a_number", {"--extract", "001", "m.rec", "a.rol"}, "", 0,
                    {{"a.rol", kAlpha}}},
        ExtractCase{"last_by_number", {"--extract", "5", "m.rec"}, "", 0, {{"42.rol", kBeta}}},
        ExtractCase{"only_melody", {"--extract", "only", "one.rec"}, "", 0, {{"only.rol", kGamma}}},
        ExtractCase{"shared_name_by_number", {"--extract", "3", "m.rec", "g.rol"}, "", 0,
                    {{"g.rol", kGamma}}},
        ExtractCase{"shared_name_refused", {"--extract", "beta", "m.rec"},
                    "REC error :m.rec has several melodies named beta: 2 3...\n", 1, {}},
        ExtractCase{"no_such_number", {"--extract", "6", "m.rec"},
                    "REC error :m.rec has no melody 6...\n", 1, {}},
        ExtractCase{"zero_is_no_number", {"--extract", "0", "m.rec"},
                    "REC error :m.rec has no melody 0...\n", 1, {}},
        ExtractCase{"huge_number", {"--extract", "99999999999999999999", "m.rec"},
                    "REC error :m.rec has no melody 99999999999999999999...\n", 1, {}},
        ExtractCase{"no_such_name", {"--extract", "Alpha", "m.rec"},
                    "REC error :m.rec has no melody named Alpha...\n", 1, {}},
        ExtractCase{"digits_name_no_number", {"--extract", "42", "m.rec"},
                    "REC error :m.rec has no melody 42...\n", 1, {}},
        ExtractCase{"none_in_an_empty_file", {"--extract", "1", "empty.rec"},
                    "REC error :empty.rec has no melody 1...\n", 1, {}},
        ExtractCase{"name_not_portable", {"--extract", "4", "m.rec"},
                    "ROL error :CON.rol is not a portable file name: name the output file...\n", 1,
                    {}},
        ExtractCase{"not_portable_with_out", {"--extract", "4", "m.rec", "con-song.rol"}, "", 0,
                    {{"con-song.rol", kGamma}}},
        ExtractCase{"out_exists", {"--extract", "1", "m.rec", "taken.rol"},
                    "ROL error :taken.rol file exists; give -f to replace it, or another OUT...\n", 1, {}},
        ExtractCase{"out_is_the_record_file", {"--extract", "1", "m.rec", "m.rec"},
                    "ROL error :m.rec is a file this run reads...\n", 1, {}},
        ExtractCase{"out_is_a_folder", {"--extract", "1", "m.rec", "folder"},
                    "ROL error :folder file exists...\n", 1, {}},
        ExtractCase{"out_folder_missing", {"--extract", "1", "m.rec", "gone/a.rol"},
                    "ROL error :gone/a.rol write failed...\n", 1, {},
                    "zavorin: gone/a.rol: No such file or directory\n"},
        ExtractCase{"record_missing", {"--extract", "1", "gone.rec"},
                    "REC error :gone.rec file not found...\n", 1, {},
                    "zavorin: gone.rec: No such file or directory\n"},
        ExtractCase{"whole_before_the_damage", {"--extract", "1", "damaged.rec"}, "", 0,
                    {{"alpha.rol", kAlpha}}},
        ExtractCase{"damaged_entry", {"--extract", "2", "damaged.rec"},
                    "REC error :damaged.rec file damaged...\n", 1, {}},
        ExtractCase{"a_name_needs_every_entry", {"--extract", "alpha", "damaged.rec"},
                    "REC error :damaged.rec file damaged...\n", 1, {}},
        ExtractCase{"entry_too_short_for_a_song", {"--extract", "tiny", "tiny.rec"},
                    "REC error :tiny.rec file damaged...\n", 1, {}},
        ExtractCase{"tracks_cut", {"--extract", "1", "cut.rec"}, "", 0,
                    {{"cut.rol", zero_counts(kCut)}}, kCutWarning},
        ExtractCase{"no_record", {"--extract"}, kUsage, 2, {},
                    "zavorin: --extract takes MELODY RECORD [OUT] or RECORD (no operand given)\n"
                    "Try 'zavorin --help'.\n"},
        ExtractCase{"one_word_too_many", {"--extract", "1", "m.rec", "a.rol", "b.rol"}, kUsage, 2,
                    {},
                    "zavorin: --extract takes MELODY RECORD [OUT] or RECORD (4 operands given)\n"
                    "Try 'zavorin --help'.\n"},
        ExtractCase{"every_melody", {"--extract", "m.rec"}, kEveryFileNamed, 0,
                    {{"1-alpha.rol", kAlpha}, {"2-beta.rol", kBeta}, {"3-beta.rol", kGamma},
                     {"4-CON.rol", kGamma}, {"5-42.rol", kBeta}}},
        ExtractCase{"every_melody_of_none", {"--extract", "empty.rec"}, "", 0, {},
                    "zavorin: empty.rec holds no melody: nothing written\n"},
        // Judged first: no file of a melody before the one that holds no song.
        ExtractCase{"every_melody_judged_first", {"--extract", "whole_then_tiny.rec"},
                    "REC error :whole_then_tiny.rec file damaged...\n", 1, {}},
        ExtractCase{"every_melody_stops_at_damage", {"--extract", "damaged.rec"},
                    "REC error :damaged.rec file damaged...\n", 1, {}}),
    ByTitle());

// A file written into a folder: its bytes, with nothing left beside it.
TEST(Extract, IntoAFolderLeavesOnlyTheFile) {
  TempDir dir;
  dir.write("m.rec", kRecord);
  fs::create_directory(dir / "folder");
  ASSERT_EQ(run(dir.path(), {"--extract", "2", "m.rec", "folder/b.rol"}).status, 0);
  EXPECT_EQ(dir.read("folder/b.rol"), kBeta);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "folder"), {}), 1);
}

// Numbers are as wide as the count, and every byte outside the portable set
// of a name becomes '_'; where any of the names exists, nothing is written.
TEST(Extract, EveryMelodyUnderNumberedPortableNames) {
  TempDir dir;
  std::vector<Bytes> entries;
  for (int i = 0; i < 9; ++i) entries.push_back(entry("m" + std::to_string(i), kGamma));
  entries.push_back(entry("caf\xC3\xA9 au/lait", kAlpha));
  dir.write("ten.rec", record("", entries));
  dir.write("03-m2.rol", "already here");
  dir.write("10-caf__ au_lait.rol", "");
  const auto before = dir.snapshot();
  Result r = run(dir.path(), {"--extract", "ten.rec"});
  // Only the names made of portable bytes count as taken here: the name
  // with a space is not one of them.
  EXPECT_OUTPUT(r.out, framed("ROL error :03-m2.rol file exists; give -f to replace it...\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);

  fs::remove(dir / "03-m2.rol");
  fs::remove(dir / "10-caf__ au_lait.rol");
  r = run(dir.path(), {"--extract", "ten.rec"});
  std::string named;
  for (int i = 0; i < 9; ++i) named += "extracting: 0" + std::to_string(i + 1) + "-m" + std::to_string(i) + ".rol\n";
  EXPECT_OUTPUT(r.out, framed(named + "extracting: 10-caf___au_lait.rol\n"));
  ASSERT_EQ(r.status, 0);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(dir.read("0" + std::to_string(i + 1) + "-m" + std::to_string(i) + ".rol"), kGamma);
  EXPECT_EQ(dir.read("10-caf___au_lait.rol"), kAlpha);
}

// "-" writes the ROL bytes alone to standard output; every console text
// goes to standard error.
TEST(Extract, ToStandardOutput) {
  TempDir dir;
  dir.write("m.rec", kRecord);
  dir.write("cut.rec", record("", {entry("cut", kCut)}));
  const auto before = dir.snapshot();
  Result r = run(dir.path(), {"--extract", "beta", "one.rec", "-"});
  EXPECT_EQ(r.out, "");
  EXPECT_OUTPUT(posix_reasons(r.err),
                framed("REC error :one.rec file not found...\n"
                       "zavorin: one.rec: No such file or directory\n"));
  EXPECT_EQ(r.status, 1);

  r = run(dir.path(), {"--extract", "1", "m.rec", "-"});
  EXPECT_TRUE(r.out == kAlpha);
  EXPECT_OUTPUT(r.err, framed(""));
  EXPECT_EQ(r.status, 0);

  r = run(dir.path(), {"--extract", "cut", "cut.rec", "-"});
  EXPECT_TRUE(r.out == zero_counts(kCut));
  const std::string warning =
      "zavorin: standard output: melody 1 cut: the tracks do not parse (voice 3 volume events: "
      "cut short at ROL byte 577): written whole, with zero counts\n";
  EXPECT_OUTPUT(r.err, kBanner + warning + kClosing);
  EXPECT_EQ(r.status, 0);

  EXPECT_EQ(run(dir.path(), {"--extract", "1", "m.rec", "-"}, {.full_stdout = true}).status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// A name that leads nowhere yet is a name that exists: the output never
// goes through a link, a link of the host system under Wine among them.
TEST(Extract, NeverThroughALink) {
  TempDir dir;
  dir.write("m.rec", kRecord);
  if (!make_link("elsewhere.rol", dir / "alpha.rol")) GTEST_SKIP() << "no symbolic link can be made here";
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), {"--extract", "alpha", "m.rec"});
  // Under Wine a link of the host that leads nowhere is no file Windows
  // can tell the kind of: it is refused, and -f does not replace it.
  EXPECT_OUTPUT(r.out, framed(kPosix ? "ROL error :alpha.rol file exists; give -f to replace it, or another OUT...\n"
                                     : "ROL error :alpha.rol file exists...\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
  EXPECT_FALSE(dir.exists("elsewhere.rol"));
}

// -f lets an output take the place of what stands under its name, whole,
// with nothing left beside it: a regular file, or a link itself, whose
// target stays as it was. A folder is refused as it was, and so is another
// user's file in a shared folder, where only the owner of a name may remove
// it, by the rule for links there.
struct ForcedCase {
  const char* title;
  std::vector<std::string> args;
  std::string body;
  int status;
  Files changed;  // the names the run changes, relative to the folder, as they stand after it
  std::string err = "";
  std::string_view needs = "";  // "a link", "a hard link", "another user", "POSIX"
  friend void PrintTo(const ForcedCase& c, std::ostream* os) { *os << c.title; }
};

// Every name in the folder and the folders in it: a file with its bytes,
// a link as where it leads, a folder as such.
std::map<std::string, Bytes> everything(const TempDir& dir) {
  std::map<std::string, Bytes> seen;
  for (const auto& item : fs::recursive_directory_iterator(dir.path())) {
    const std::string name = item.path().lexically_relative(dir.path()).generic_string();
    if (name.rfind(".io", 0) == 0) continue;  // the fixture's own
    seen[name] = item.is_symlink()     ? "-> " + fs::read_symlink(item.path()).generic_string()
                 : item.is_directory() ? Bytes("<dir>")
                                       : dir.read(name);
  }
  return seen;
}

class Forced : public ::testing::TestWithParam<ForcedCase> {};

TEST_P(Forced, ReplacesAFileOrALinkWhole) {
  const ForcedCase& c = GetParam();
  TempDir dir;
  dir.write("m.rec", kRecord);
  dir.write("taken.rol", "someone's song");
  dir.write("1-alpha.rol", "an old song");
  dir.write("4-CON.rol", "an old song");
  dir.write("theirs.rol", "the song the link leads to");
  const bool linked = make_link("theirs.rol", dir / "link.rol");
  if (kPosix) {
    make_link("/dev/stdout", dir / "stdout.rol");
    make_link("/dev/null", dir / "device.rol");
  }
  std::error_code no_hard_link;
  fs::create_hard_link(dir / "m.rec", dir / "same.rec", no_hard_link);
  fs::create_directory(dir / "folder");
  fs::create_directory(dir / "shared");
  dir.write("shared/mine.rol", "my old song");
  dir.write("shared/theirs.rol", "their song");
  const bool given = give_away(dir / "shared/theirs.rol");
  fs::permissions(dir / "shared", fs::perms(01777));
  if (c.needs == "a link" && !linked) GTEST_SKIP() << "no symbolic link can be made here";
  if (c.needs == "a hard link" && no_hard_link) GTEST_SKIP() << "no hard link can be made here";
  if (c.needs == "POSIX" && !kPosix) GTEST_SKIP() << "POSIX-only: /dev/stdout and /dev/null";
  if (c.needs == "another user" && !given) GTEST_SKIP() << "needs root, to give a file away";
  std::map<std::string, Bytes> expected = everything(dir);
  for (const auto& [name, bytes] : c.changed) expected[name] = bytes;
  const Result r = run(dir.path(), c.args);
  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_OUTPUT(posix_reasons(r.err), c.err);
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(everything(dir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Output, Forced,
    ::testing::Values(
        ForcedCase{"over_a_file", {"-f", "--extract", "1", "m.rec", "taken.rol"}, "", 0,
                   {{"taken.rol", kAlpha}}},
        ForcedCase{"the_long_word", {"--force", "--extract", "2", "m.rec", "taken.rol"}, "", 0,
                   {{"taken.rol", kBeta}}},
        ForcedCase{"the_bank", {"-f", "--extract-bank", "m.rec", "taken.rol"}, "", 0,
                   {{"taken.rol", songs::bnk({})}}},
        ForcedCase{"over_a_link", {"-f", "--extract", "1", "m.rec", "link.rol"}, "", 0,
                   {{"link.rol", kAlpha}}, "", "a link"},
        // Never a file the run reads, under any of its names.
        ForcedCase{"over_the_record_file", {"-f", "--extract", "1", "m.rec", "m.rec"},
                   "ROL error :m.rec is a file this run reads...\n", 1, {}},
        ForcedCase{"the_bank_over_the_record_file", {"-f", "--extract-bank", "m.rec", "m.rec"},
                   "BNK error :m.rec is a file this run reads...\n", 1, {}},
        ForcedCase{"over_another_name_of_the_record_file",
                   {"-f", "--extract", "1", "m.rec", "same.rec"},
                   "ROL error :same.rec is a file this run reads...\n", 1, {}, "", "a hard link"},
        // A link of the system's to standard output or a device stays: the
        // first is what "-" is for, the second is no file to replace.
        ForcedCase{"over_a_link_to_standard_output", {"-f", "--extract", "1", "m.rec", "stdout.rol"},
                   "ROL error :stdout.rol is standard output; give - to write there...\n", 1, {}, "",
                   "POSIX"},
        ForcedCase{"over_a_link_to_a_device", {"-f", "--extract", "1", "m.rec", "device.rol"},
                   "ROL error :device.rol file exists...\n", 1, {}, "", "POSIX"},
        ForcedCase{"over_a_folder", {"-f", "--extract", "1", "m.rec", "folder"},
                   "ROL error :folder file exists...\n", 1, {}},
        ForcedCase{"mine_in_a_shared_folder", {"-f", "--extract", "1", "m.rec", "shared/mine.rol"},
                   "", 0, {{"shared/mine.rol", kAlpha}}},
        ForcedCase{"theirs_in_a_shared_folder",
                   {"-f", "--extract", "1", "m.rec", "shared/theirs.rol"},
                   "ROL error :shared/theirs.rol cannot be written...\n", 1, {},
                   "zavorin: shared/theirs.rol: A file in a shared folder that another user made: "
                   "not replaced\n",
                   "another user"},
        ForcedCase{"every_melody", {"-f", "--extract", "m.rec"}, kEveryFileNamed, 0,
                   {{"1-alpha.rol", kAlpha}, {"2-beta.rol", kBeta}, {"3-beta.rol", kGamma},
                    {"4-CON.rol", kGamma}, {"5-42.rol", kBeta}}}),
    ByTitle());

// A name that Windows does not allow for a file is refused as such, never
// as a file that exists; with ':' it would name a stream of a file.
TEST(Extract, ANameWindowsDoesNotAllowIsSaidSo) {
  if (kPosix) GTEST_SKIP() << "every byte but '/' and NUL makes a name on POSIX systems";
  TempDir dir;
  dir.write("m.rec", kRecord);
  dir.write("x.rol", "mine");
  const auto before = dir.snapshot();
  for (const std::string name : {"x.rol::$DATA", "a<b.rol", "q?.rol", "pipe|.rol"}) {
    const Result r = run(dir.path(), {"--extract", "1", "m.rec", name});
    EXPECT_OUTPUT(r.out, framed("ROL error :" + name + " is not a name this system allows...\n"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.snapshot(), before);
  }
}

// A user without privileges names the unnamed file as well, and owns it.
TEST(Extract, AsAnUnprivilegedUser) {
  AS_ANOTHER_USER();
  TempDir dir;
  ASSERT_TRUE(give_away(dir.path()));
  dir.write("m.rec", kRecord);
  fs::permissions(dir.path(), fs::perms::all);
  const Result r = run(dir.path(), {"--extract", "m.rec"}, {.unprivileged = true});
  EXPECT_OUTPUT(r.out, framed(kEveryFileNamed));
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("1-alpha.rol"), kAlpha);
  EXPECT_EQ(dir.read("5-42.rol"), kBeta);
  EXPECT_EQ(owner_of(dir / "1-alpha.rol"), (Owner{65534, 65534}));
  const Result again = run(dir.path(), {"--extract", "1", "m.rec", "1-alpha.rol"}, {.unprivileged = true});
  EXPECT_OUTPUT(again.out, framed("ROL error :1-alpha.rol file exists; give -f to replace it, or another OUT...\n"));
  // A folder the user may not enter hides whether a name is there: it takes
  // no file, and is not said to hold one.
  fs::create_directory(dir / "closed");
  fs::permissions(dir / "closed", fs::perms::owner_all);
  const Result closed = run(dir.path(), {"--extract", "1", "m.rec", "closed/x.rol"}, {.unprivileged = true});
  EXPECT_OUTPUT(closed.out, framed("ROL error :closed/x.rol cannot be written...\n"));
  EXPECT_EQ(closed.status, 1);
}

// Taken out and added again, a melody is the entry it came from, byte for
// byte: a song with every kind of event, and one whose tracks are cut.
TEST(Extract, AddedBackItIsTheSameEntry) {
  for (const Bytes& song : {kAlpha, kCut, kBeta}) {
    TempDir dir;
    const Bytes original = entry("song", song);
    dir.write("m.rec", record(songs::bnk({}), {entry("x", kGamma), original}));
    dir.write("back.rec", kEmptyRecord);
    ASSERT_EQ(run(dir.path(), {"--extract", "song", "m.rec", "out.rol"}).status, 0);
    ASSERT_EQ(run(dir.path(), {"-a", "out.rol", "back.rec"}, {.input = "song"}).status, 0);
    EXPECT_TRUE(dir.read("back.rec") == record("", {original}));
  }
}

}  // namespace

namespace {

// The null device is written to as it is, as the usual way to time a run:
// no file is made beside it, and the console texts stay where they are;
// -f never replaces it. On Windows it is NUL, in any case.
TEST(ToTheNullDevice, IsWrittenStraight) {
  TempDir dir;
  dir.write("m.rec", kRecord);
  const auto before = dir.snapshot();
  const std::vector<std::string> names =
      kPosix ? std::vector<std::string>{"/dev/null"} : std::vector<std::string>{"NUL", "nul", "Nul"};
  for (const std::string& null : names) {
    for (const bool forced : {false, true}) {
      std::vector<std::string> args{"--extract", "1", "m.rec", null};
      if (forced) args.insert(args.begin(), "-f");
      const Result r = run(dir.path(), args);
      EXPECT_OUTPUT(r.out, framed(""));
      EXPECT_OUTPUT(r.err, "");
      EXPECT_EQ(r.status, 0) << null << (forced ? " with -f" : "");
    }
  }
  if (kPosix) {
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    for (const auto& e : fs::directory_iterator("/dev")) {
      EXPECT_EQ(e.path().filename().string().rfind("null.zavorin-", 0), std::string::npos) << e.path();
    }
  }
  EXPECT_EQ(dir.snapshot(), before);
}

}  // namespace
