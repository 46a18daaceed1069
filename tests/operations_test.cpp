// The four operations through the built tool, on real files in a temporary
// folder: whole standard output and whole files compared byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "console/console.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;
namespace fs = std::filesystem;

namespace {

// The prompt ends without a line break. That is why the refusals that come after it are expected
// with a "\n" in front of their error line.
std::string prompt(const std::string& rol) { return "Enter message for " + rol + " file(20):"; }
std::string count_line(int n) { return "old Melody(s) :" + std::to_string(n) + " \n"; }
std::string line(int n, const std::string& name) {
  return "RECORD N:" + std::to_string(n) + "   /CODE NAME:" + name + "\n";
}

// Makes a file of `size` bytes without writing them.
void sparse(const TempDir& dir, const std::string& name, std::int64_t size) {
  // resize_file extends the empty file to the size, which lets the tests have files of 2 GB
  // without filling a buffer of that size.
  dir.write(name, "");
  fs::resize_file(dir / name, static_cast<std::uintmax_t>(size));
}

// The count that is printed is the old one, before the melody goes in, and so 0 for a new file.
TEST(NewRecordFile, HoldsTheFirstMelody) {
  TempDir dir;
  const Bytes song = rol(300);
  dir.write("song.rol", song);
  const Result r = run(dir.path(), {"-n", "song.rol", "m.rec"}, {.input = "first\n"});
  EXPECT_OUTPUT(r.out, framed(prompt("song.rol") + count_line(0)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("m.rec"), record("", {entry("first", song)}));
  // 16 bytes are the header with its count, 24 are the length and the name of the entry, and the
  // song is stored without its first 188 bytes: 16 + 24 + 112 = 152.
  EXPECT_EQ(dir.read("m.rec").size(), 16u + 24 + 300 - 188);
}

// The old file has a bank and two melodies, and nothing of them may survive: the result equals a
// record file made from nothing.
TEST(NewRecordFile, ReplacesAnExistingRecordFile) {
  TempDir dir;
  const Bytes song = rol(250);
  dir.write("song.rol", song);
  dir.write("m.rec", record(bnk(40), {entry("a", rol(400, 2)), entry("b", rol(500, 3))}));
  ASSERT_EQ(run(dir.path(), {"-n", "song.rol", "m.rec"}, {.input = "new"}).status, 0);
  EXPECT_EQ(dir.read("m.rec"), record("", {entry("new", song)}));
}

// Runs -n with several names of one and the same file as the record. The expected output holds no
// prompt, so the refusal comes before a name is asked for, and the snapshot shows that the song
// was not touched.
void refuses_the_song_itself(const TempDir& dir, const std::vector<std::string>& records) {
  const auto before = dir.snapshot();
  for (const std::string& record : records) {
    const Result r = run(dir.path(), {"-n", "song.rol", record}, {.input = "x"});
    EXPECT_OUTPUT(r.out, framed("REC error :" + record + " is the ROL file...\n")) << record;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(dir.snapshot(), before);
  }
}

TEST(NewRecordFile, RefusesToOverwriteTheSongItself) {
  TempDir dir;
  dir.write("song.rol", rol(300));
  // The hard link has a path of its own but is the same file, so comparing the names alone would
  // not find it out.
  fs::create_hard_link(dir / "song.rol", dir / "hard.rol");
  refuses_the_song_itself(dir, {"song.rol", "./song.rol", "hard.rol"});
}

TEST(NewRecordFile, RefusesTheSongThroughASymbolicLink) {
  TempDir dir;
  dir.write("song.rol", rol(300));
  // Symbolic links may be unavailable, as they often are for plain users on Windows. The case has
  // a test of its own so that a skip here does not hide the results for the other names.
  if (!make_link("song.rol", dir / "soft.rol")) GTEST_SKIP() << "no symbolic link can be made here";
  refuses_the_song_itself(dir, {"soft.rol"});
}

// record() builds the expected file from the bank, the old entry and the new one, so the
// comparison covers the raised count as well as the unchanged bytes in front of the new entry.
TEST(AddMelody, AppendsBehindTheBankAndEveryEntry) {
  TempDir dir;
  const Bytes bank = bnk(77);
  const Bytes one = entry("one", rol(260, 4));
  const Bytes song = rol(1000, 5);
  dir.write("m.rec", record(bank, {one}));
  dir.write("song.rol", song);
  const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "two"});
  EXPECT_OUTPUT(r.out, framed(prompt("song.rol") + count_line(1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("m.rec"), record(bank, {one, entry("two", song)}));
}

TEST(AddMelody, TheSameSongTwiceUnderTwoNames) {
  TempDir dir;
  // 197 - 188 leaves 9 bytes of song, which with the 24 of the head make the 33 that are checked
  // below.
  const Bytes song = rol(197);  // the shortest song: only the header bytes it keeps
  dir.write("song.rol", song);
  dir.write("m.rec", kEmptyRecord);
  // The same file goes in twice. An add neither looks for equal songs nor joins them; the entries
  // differ in their names only.
  ASSERT_EQ(run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "first"}).status, 0);
  ASSERT_EQ(run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "second"}).status, 0);
  EXPECT_EQ(entry("x", song).size(), 24u + 9);
  EXPECT_EQ(dir.read("m.rec"), record("", {entry("first", song), entry("second", song)}));
}

struct NameCase {
  const char* title;
  std::string input;
  Bytes field;  // the name as stored, before the NUL padding
  // Without this GoogleTest would print the struct's raw bytes when a case fails; the title tells
  // more.
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }
};

class MelodyName : public ::testing::TestWithParam<NameCase> {};

TEST_P(MelodyName, IsOneWordOfAtMostTwentyBytes) {
  TempDir dir;
  const Bytes song = rol(210);
  dir.write("song.rol", song);
  dir.write("m.rec", kEmptyRecord);
  ASSERT_EQ(run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = GetParam().input}).status, 0);
  // entry() builds the stored form from the expected field, so this also checks the padding, and
  // that nothing of the input behind the word got into the file.
  EXPECT_EQ(dir.read("m.rec"), record("", {entry(GetParam().field, song)}));
}

// White space in front is skipped, and the name ends at white space, at a NUL, at the end of input
// or after twenty bytes. The NUL case passes its length because a plain literal would stop at the
// "\0". Bytes from 0x80 up are part of a name.
INSTANTIATE_TEST_SUITE_P(
    Words, MelodyName,
    ::testing::Values(NameCase{"plain", "tune\n", "tune"},
                      NameCase{"leading_white_space", " \t\r\n\v\f  tune  more\n", "tune"},
                      NameCase{"ends_at_nul", std::string("tu\0ne", 5), "tu"},
                      NameCase{"end_of_input", "tune", "tune"},
                      NameCase{"exactly_twenty", "abcdefghijklmnopqrst\n", "abcdefghijklmnopqrst"},
                      NameCase{"longer_keeps_twenty", "abcdefghijklmnopqrstuvwxyz next",
                               "abcdefghijklmnopqrst"},
                      NameCase{"high_bytes_belong", "\x80\xE9t\xFF\n", "\x80\xE9t\xFF"}),
    ByTitle());

// Both files hold the same melodies, one of them behind a bank of 500 bytes, and the listing has
// to come out the same. The second name fills all twenty bytes of its field, so no NUL ends it.
TEST(ListMelodies, NamesEveryMelodyInOrder) {
  TempDir dir;
  dir.write("plain.rec", record("", {entry("alpha", rol(300)), entry("abcdefghijklmnopqrst", rol(200))}));
  dir.write("banked.rec",
            record(bnk(500), {entry("alpha", rol(300)), entry("abcdefghijklmnopqrst", rol(200))}));
  dir.write("empty.rec", kEmptyRecord);
  const std::string expected = line(1, "alpha") + line(2, "abcdefghijklmnopqrst");
  for (const char* name : {"plain.rec", "banked.rec"}) {
    const Result r = run(dir.path(), {"-l", name});
    EXPECT_OUTPUT(r.out, framed(expected)) << name;
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_OUTPUT(run(dir.path(), {"-l", "empty.rec"}).out, framed(""));
}

// 32767 is the largest count that a signed 16-bit field holds. With the shortest song, an entry
// takes 33 bytes, so the whole file stays at about 1 MB.
TEST(ListMelodies, WalksAFullRecordFileToItsEnd) {
  TempDir dir;
  Bytes tail;
  std::string expected;
  const Bytes song = rol(197);
  for (int i = 1; i <= 32767; ++i) {
    std::string name = std::to_string(i);
    // Puts an 'm' before the number, which gives the names m1 to m32767.
    name.insert(name.begin(), 'm');
    tail += entry(name, song);
    expected += line(i, name);
  }
  dir.write("m.rec", record_with_count("", 32767, tail));
  const Result r = run(dir.path(), {"-l", "m.rec"});
  EXPECT_OUTPUT(r.out, framed(expected));
  EXPECT_EQ(r.status, 0);
}

// A record file given as raw bytes. lines is what the listing shows before it stops, and damaged
// says whether an error line and exit status 1 follow.
struct DamageCase {
  const char* title;
  Bytes file;
  std::string lines;  // what is listed before the walk stops
  bool damaged;
  friend void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.title; }
};

class DamagedListing : public ::testing::TestWithParam<DamageCase> {};

// The error comes behind the entries that were listed, on the same standard output, so a reader
// still gets the whole melodies in front of the damage.
TEST_P(DamagedListing, ListsTheWholeEntriesAndStops) {
  TempDir dir;
  dir.write("m.rec", GetParam().file);
  const Result r = run(dir.path(), {"-l", "m.rec"});
  const std::string error = GetParam().damaged ? "REC error :m.rec file damaged...\n" : "";
  EXPECT_OUTPUT(r.out, framed(GetParam().lines + error));
  EXPECT_EQ(r.status, GetParam().damaged ? 1 : 0);
}

const Bytes kWhole = entry("whole", rol(230));

// The signature and the offset take 14 bytes and the count 2. An offset of 13 therefore points
// into the header, and one of 15 in a file of 16 bytes leaves a single byte for the count. A count
// of 0 is no damage even with an entry behind it, while a negative length stops the walk although
// a whole entry follows.
INSTANTIATE_TEST_SUITE_P(
    Walk, DamagedListing,
    ::testing::Values(
        DamageCase{"count_zero", record_with_count("", 0, kWhole), "", false},
        DamageCase{"count_negative", record_with_count("", -5, kWhole), "", true},
        DamageCase{"too_short_for_offset", Bytes("ZKR-ROLS1\x1A\x0E\0\0", 13), "", true},
        DamageCase{"offset_below_bank", Bytes("ZKR-ROLS1\x1A\x0D\0\0\0\0\0", 16), "", true},
        DamageCase{"offset_past_end", Bytes("ZKR-ROLS1\x1A\x0F\0\0\0\0\0", 16), "", true},
        DamageCase{"head_runs_past_end", record_with_count("", 2, kWhole + "\x05\0\0\0abc"),
                   line(1, "whole"), true},
        DamageCase{"data_runs_past_end",
                   record_with_count("", 2, kWhole + kWhole.substr(0, kWhole.size() - 1)),
                   line(1, "whole"), true},
        DamageCase{"negative_length",
                   record_with_count("", 3, kWhole + le32(-1) + Bytes(20, 'n') + kWhole),
                   line(1, "whole"), true}),
    ByTitle());

TEST(AdjustBank, PutsTheBankBetweenHeaderAndCount) {
  TempDir dir;
  const Bytes bank = bnk(123);
  dir.write("bank.bnk", bank);
  dir.write("m.rec", kEmptyRecord);
  const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"});
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(dir.read("m.rec"), record(bank, {}));
  // The bank goes in as it is, with nothing added: its 123 bytes and the 16 of an empty record
  // file.
  EXPECT_EQ(dir.read("m.rec").size(), 123u + 16);
  // The scratch file stays after a splice and holds the same bytes as the finished record file.
  EXPECT_EQ(dir.read("VESPOLIN.$$$"), dir.read("m.rec"));
}

TEST(AdjustBank, ReplacesTheBankAndKeepsEveryMelody) {
  TempDir dir;
  const std::vector<Bytes> melodies{entry("a", rol(300, 1)), entry("b", rol(700, 2))};
  Bytes old = record(bnk(900, 1), melodies);
  old.replace(0, 10, "SOMETHING!");  // the signature is carried over as found
  dir.write("m.rec", old);
  dir.write("new.bnk", bnk(60, 2));
  // An empty bank is a valid argument and takes the old bank out, as the second half of the test
  // shows.
  dir.write("none.bnk", "");
  // An old scratch file that is longer than the new content, which takes 748 bytes. If the splice
  // wrote over it without cutting it, the rest of the 5000 bytes would remain at its end.
  dir.write("VESPOLIN.$$$", Bytes(5000, 'z'));

  ASSERT_EQ(run(dir.path(), {"-b", "new.bnk", "m.rec"}).status, 0);
  Bytes expected = record(bnk(60, 2), melodies);
  expected.replace(0, 10, "SOMETHING!");
  EXPECT_EQ(dir.read("m.rec"), expected);
  EXPECT_EQ(dir.read("VESPOLIN.$$$"), expected);

  ASSERT_EQ(run(dir.path(), {"-b", "none.bnk", "m.rec"}).status, 0);
  expected = record("", melodies);
  expected.replace(0, 10, "SOMETHING!");
  EXPECT_EQ(dir.read("m.rec"), expected);
  // Lists the file once more, since without the bank the count stands at another offset.
  EXPECT_OUTPUT(run(dir.path(), {"-l", "m.rec"}).out, framed(line(1, "a") + line(2, "b")));
}

// The splice moves the count and the entries back by 55 bytes. The add that follows has to find
// them through the offset in the header and not at the place where -n put them.
TEST(AdjustBank, MelodiesAddedLaterGoBehindTheOthers) {
  TempDir dir;
  const Bytes song = rol(400, 8);
  dir.write("song.rol", song);
  dir.write("bank.bnk", bnk(55));
  ASSERT_EQ(run(dir.path(), {"-n", "song.rol", "m.rec"}, {.input = "one"}).status, 0);
  ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
  ASSERT_EQ(run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "two"}).status, 0);
  EXPECT_EQ(dir.read("m.rec"), record(bnk(55), {entry("one", song), entry("two", song)}));
}

// The scratch file has a fixed name in a folder that may be shared: a link
// of that name must not lead the splice's writes to another file, nor make
// the one it leads to where there is none.
TEST(AdjustBank, RefusesAScratchFileThatIsALink) {
  // One link leads to a file that exists and the other to none. The second matters because opening
  // such a link for writing could create the file it names.
  for (const char* leads_to : {"precious", "nowhere"}) {
    TempDir dir;
    dir.write("bank.bnk", bnk(50));
    dir.write("m.rec", record("", {entry("a", rol(250))}));
    dir.write("precious", "someone's file");
    if (!make_link(leads_to, dir / "VESPOLIN.$$$")) {
      GTEST_SKIP() << "no symbolic link can be made here";
    }
    // Taken after the link is made, so that the comparison covers the link as well as the files.
    const auto before = dir.snapshot();
    const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"});
    EXPECT_OUTPUT(r.out, framed("REC error :VESPOLIN.$$$ is not a regular file...\n")) << leads_to;
    EXPECT_EQ(r.status, 1) << leads_to;
    EXPECT_EQ(dir.snapshot(), before) << leads_to;
    EXPECT_FALSE(dir.exists("nowhere")) << leads_to;
  }
}

// Every refusal: one error line, no prompt where the files alone decide, and
// every file as it was.
struct Refusal {
  const char* title;
  std::vector<std::string> args;
  std::string input;
  std::string out;
  friend void PrintTo(const Refusal& c, std::ostream* os) { *os << c.title; }
};

class Refused : public ::testing::TestWithParam<Refusal> {};

// Builds one folder for all the cases, so a case can name any of the files. The snapshot before
// and after covers the files that the command does not name, too.
TEST_P(Refused, LeavesEveryFileAsItWas) {
  TempDir dir;
  fs::create_directory(dir / "folder");
  dir.write("song.rol", rol(300));
  // One byte below the shortest song of 197.
  dir.write("short.rol", rol(196));
  // The version in the message comes from the first four bytes read as two little-endian words:
  // the bank's 01 00 and then "AD", which is 0x4441 = 17473. That is how a bank shows as version
  // 1.17473.
  dir.write("standard.bnk", songs::bnk({.names = {"bass1", "bass2", "brass1", "flute", "piano1",
                                                   "piano2", "snare", "strings"}}));
  // A song with its first two words changed to 0 and 5, and the rest as in a file that is taken:
  // the version alone causes the refusal.
  dir.write("later.rol", Bytes("\0\0\x05\0", 4) + rol(300).substr(4));
  dir.write("bank.bnk", bnk(40));
  dir.write("m.rec", record(bnk(20), {entry("a", rol(400))}));  // long enough to pass for a song
  // It counts 32767 entries and holds none. The expected answer is "file full" and not "file
  // damaged", so an add checks the count before it walks the entries.
  dir.write("full.rec", record_with_count("", 32767, ""));
  const Bytes whole = entry("whole", rol(230));
  // Counts two entries and holds one. An add or a splice that trusted the count would write a file
  // that stays broken.
  dir.write("cut.rec", record_with_count("", 2, whole));
  dir.write("minus.rec", record_with_count("", 2, whole + le32(-1) + Bytes(20, 'n')));
  // The length is the largest signed 32-bit number. Adding it to a position in 32 bits would
  // overflow and could seem to lie inside the file.
  dir.write("huge.rec", record_with_count("", 1, le32(0x7FFFFFFF) + Bytes(20, 'n') + "abc"));
  dir.write("head.rec", record_with_count("", 2, whole + "\x05\0\0"));
  dir.write("shared.rec", kEmptyRecord);
  // Some other kind of file that happens to hold a D and a zero count.
  dir.write("photo.bmp", Bytes("BM6\x30\0\0\0\0\0\0\x36\0\0\0", 14) + Bytes(40, 'p') +
                               Bytes(2, '\0') + Bytes(60, 'p'));
  // Two names for one file. Replacing one of them would leave the other with the old content, so
  // the cases on shared.rec and twin.rec expect a refusal.
  fs::create_hard_link(dir / "shared.rec", dir / "twin.rec");
  dir.write("folder/VESPOLIN.$$$", kEmptyRecord);
  dir.write("negative.rec", record_with_count("", -1, ""));
  // 13 bytes, so the offset field itself is cut short. The next two files are whole but have an
  // offset of 13, inside the header, and of 255, behind the end.
  dir.write("tiny.rec", Bytes("ZKR-ROLS1\x1A\x0E\0\0", 13));
  dir.write("below.rec", Bytes("ZKR-ROLS1\x1A\x0D\0\0\0\0\0", 16));
  dir.write("past.rec", Bytes("ZKR-ROLS1\x1A\xFF\0\0\0\0\0", 16));
  dir.write("VESPOLIN.$$$", record("", {}));
  // The scratch file gets a second name here. The cases that name it as the record are refused for
  // being the scratch file, and a splice into the ordinary m.rec is refused because of the link.
  fs::create_hard_link(dir / "VESPOLIN.$$$", dir / "linked.rec");
  // Without its first 188 bytes the song would be 2147483648 bytes long, one more than a signed
  // 32-bit length holds.
  sparse(dir, "huge.rol", (std::int64_t{1} << 31) + 188);
  // 14 bytes of header and this bank put the count at 2147483649, above the signed 32-bit maximum
  // of 2147483647.
  sparse(dir, "huge.bnk", (std::int64_t{1} << 31) - 13);
  const auto before = dir.snapshot();

  const Result r = run(dir.path(), GetParam().args, {.input = GetParam().input});
  EXPECT_OUTPUT(r.out, framed(GetParam().out));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

// The cases differ in when they stop. Where the files alone decide, the output is a single error
// line. Only a missing name lets the prompt appear first. A record file given as the song reads as
// version 19290.11602, because "ZK" is 0x4B5A and "R-" is 0x2D52.
INSTANTIATE_TEST_SUITE_P(
    Input, Refused,
    ::testing::Values(
        Refusal{"rol_missing", {"-a", "gone.rol", "m.rec"}, "x", "ROL error :gone.rol file not found...\n"},
        Refusal{"rol_is_folder", {"-a", "folder", "m.rec"}, "x", "ROL error :folder is not a regular file...\n"},
        Refusal{"rec_missing", {"-a", "song.rol", "gone.rec"}, "x", "REC error :gone.rec file not found...\n"},
        Refusal{"rec_is_folder", {"-a", "song.rol", "folder"}, "x", "REC error :folder is not a regular file...\n"},
        Refusal{"rol_too_short", {"-a", "short.rol", "m.rec"}, "x", "ROL error :short.rol file too short...\n"},
        // Only a ROL song is taken: its version words are 0.4. A bank of the
        // player's (1.0, "AD") is refused by every word that takes a song.
        Refusal{"add_a_bank", {"-a", "standard.bnk", "m.rec"}, "x",
                "ROL error :standard.bnk is not a ROL song: version 1.17473, not 0.4...\n"},
        Refusal{"add_word_a_bank", {"--add", "standard.bnk", "m.rec"}, "x",
                "ROL error :standard.bnk is not a ROL song: version 1.17473, not 0.4...\n"},
        Refusal{"new_a_bank", {"-n", "standard.bnk", "m.rec"}, "x",
                "ROL error :standard.bnk is not a ROL song: version 1.17473, not 0.4...\n"},
        Refusal{"new_word_a_bank", {"--new", "standard.bnk", "fresh.rec"}, "x",
                "ROL error :standard.bnk is not a ROL song: version 1.17473, not 0.4...\n"},
        Refusal{"add_another_version", {"-a", "later.rol", "m.rec"}, "x",
                "ROL error :later.rol is not a ROL song: version 0.5, not 0.4...\n"},
        Refusal{"add_word_too_short", {"--add", "short.rol", "m.rec"}, "x",
                "ROL error :short.rol file too short...\n"},
        Refusal{"rol_too_large", {"-a", "huge.rol", "m.rec"}, "x", "ROL error :huge.rol file too large...\n"},
        Refusal{"add_too_short", {"-a", "song.rol", "tiny.rec"}, "x", "REC error :tiny.rec file damaged...\n"},
        Refusal{"add_offset_below", {"-a", "song.rol", "below.rec"}, "x", "REC error :below.rec file damaged...\n"},
        Refusal{"add_offset_past", {"-a", "song.rol", "past.rec"}, "x", "REC error :past.rec file damaged...\n"},
        Refusal{"add_count_negative", {"-a", "song.rol", "negative.rec"}, "x",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"add_full", {"-a", "song.rol", "full.rec"}, "x", "REC error :full.rec file full...\n"},
        Refusal{"no_name_at_end", {"-a", "song.rol", "m.rec"}, " \n\t ",
                prompt("song.rol") + "\nROL error :song.rol no melody name...\n"},
        Refusal{"no_name_at_nul", {"-a", "song.rol", "m.rec"}, std::string(" \0name", 6),
                prompt("song.rol") + "\nROL error :song.rol no melody name...\n"},
        Refusal{"list_missing", {"-l", "gone.rec"}, "", "REC error :gone.rec file not found...\n"},
        Refusal{"list_folder", {"-l", "folder"}, "", "REC error :folder is not a regular file...\n"},
        Refusal{"bank_missing", {"-b", "gone.bnk", "m.rec"}, "", "BNK error :gone.bnk file not found...\n"},
        Refusal{"bank_folder", {"-b", "folder", "m.rec"}, "", "BNK error :folder is not a regular file...\n"},
        Refusal{"bank_rec_missing", {"-b", "bank.bnk", "gone.rec"}, "", "REC error :gone.rec file not found...\n"},
        Refusal{"bank_too_large", {"-b", "huge.bnk", "m.rec"}, "", "BNK error :huge.bnk file too large...\n"},
        Refusal{"bank_too_short", {"-b", "bank.bnk", "tiny.rec"}, "", "REC error :tiny.rec file damaged...\n"},
        Refusal{"bank_offset_below", {"-b", "bank.bnk", "below.rec"}, "", "REC error :below.rec file damaged...\n"},
        Refusal{"bank_offset_past", {"-b", "bank.bnk", "past.rec"}, "", "REC error :past.rec file damaged...\n"},
        Refusal{"rec_is_scratch", {"-b", "bank.bnk", "./VESPOLIN.$$$"}, "",
                "REC error :./VESPOLIN.$$$ is the scratch file...\n"},
        Refusal{"rec_is_scratch_by_link", {"-b", "bank.bnk", "linked.rec"}, "",
                "REC error :linked.rec is the scratch file...\n"},
        // Named as the scratch file of another folder, where splices would
        // replace it, and where two such splices once waited on each other.
        Refusal{"rec_is_scratch_elsewhere", {"-b", "bank.bnk", "folder/VESPOLIN.$$$"}, "",
                "REC error :folder/VESPOLIN.$$$ is the scratch file...\n"},
        Refusal{"scratch_has_links", {"-b", "bank.bnk", "m.rec"}, "",
                "REC error :VESPOLIN.$$$ has other links...\n"},
        Refusal{"bank_rec_has_links", {"-b", "bank.bnk", "shared.rec"}, "",
                "REC error :shared.rec has other links...\n"},
        Refusal{"add_count_above_entries", {"-a", "song.rol", "cut.rec"}, "x",
                "REC error :cut.rec file damaged...\n"},
        Refusal{"add_negative_length", {"-a", "song.rol", "minus.rec"}, "x",
                "REC error :minus.rec file damaged...\n"},
        Refusal{"add_huge_length", {"-a", "song.rol", "huge.rec"}, "x",
                "REC error :huge.rec file damaged...\n"},
        Refusal{"add_cut_head", {"-a", "song.rol", "head.rec"}, "x",
                "REC error :head.rec file damaged...\n"},
        Refusal{"bank_count_above_entries", {"-b", "bank.bnk", "cut.rec"}, "",
                "REC error :cut.rec file damaged...\n"},
        Refusal{"bank_negative_length", {"-b", "bank.bnk", "minus.rec"}, "",
                "REC error :minus.rec file damaged...\n"},
        Refusal{"bank_cut_head", {"-b", "bank.bnk", "head.rec"}, "",
                "REC error :head.rec file damaged...\n"},
        Refusal{"add_to_another_kind_of_file", {"-a", "song.rol", "photo.bmp"}, "x",
                "REC error :photo.bmp is not a record file...\n"},
        Refusal{"bank_into_another_kind_of_file", {"-b", "bank.bnk", "photo.bmp"}, "",
                "REC error :photo.bmp is not a record file...\n"},
        Refusal{"bank_count_negative", {"-b", "bank.bnk", "negative.rec"}, "",
                "REC error :negative.rec file damaged...\n"},
        // A count below zero is damage for every operation, those that only
        // read included.
        Refusal{"list_count_negative", {"-l", "negative.rec"}, "",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"remove_count_negative", {"--remove", "1", "negative.rec"}, "",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"rename_count_negative", {"--rename", "1", "x", "negative.rec"}, "",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"move_count_negative", {"--move", "1", "1", "negative.rec"}, "",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"extract_count_negative", {"--extract", "1", "negative.rec", "x.rol"}, "",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"extract_all_count_negative", {"--extract", "negative.rec"}, "",
                "REC error :negative.rec file damaged...\n"},
        Refusal{"render_count_negative", {"--render", "1", "negative.rec", "x.wav"}, "",
                "REC error :negative.rec file damaged...\n"},
        // A new record file replaces only a record file, and only once the
        // song, its name and the new content are all there.
        Refusal{"new_rol_missing", {"-n", "gone.rol", "m.rec"}, "x",
                "ROL error :gone.rol file not found...\n"},
        Refusal{"new_rol_too_short", {"-n", "short.rol", "m.rec"}, "x",
                "ROL error :short.rol file too short...\n"},
        Refusal{"new_no_name", {"-n", "song.rol", "m.rec"}, "",
                prompt("song.rol") + "\nROL error :song.rol no melody name...\n"},
        Refusal{"new_arguments_swapped", {"-n", "m.rec", "song.rol"}, "x",
                "ROL error :m.rec is not a ROL song: version 19290.11602, not 0.4...\n"},
        Refusal{"new_over_a_bank", {"-n", "song.rol", "bank.bnk"}, "x",
                "REC error :bank.bnk is a BNK bank, not a record file; put it in one with -b bank.bnk RECORD...\n"},
        Refusal{"new_over_another_song", {"-n", "song.rol", "short.rol"}, "x",
                "REC error :short.rol is not a record file...\n"},
        Refusal{"new_rec_has_links", {"-n", "song.rol", "twin.rec"}, "x",
                "REC error :twin.rec has other links...\n"},
        Refusal{"new_folder_missing", {"-n", "song.rol", "no/m.rec"}, "x",
                "REC error :no/m.rec file not found...\n"},
        Refusal{"new_rec_is_folder", {"-n", "song.rol", "folder"}, "x",
                "REC error :folder is not a regular file...\n"},
        Refusal{"new_rec_named_empty", {"-n", "song.rol", ""}, "x", "REC error : file not found...\n"}),
    ByTitle());

}  // namespace

namespace {

// What an add that was cut off leaves behind the counted entries: a whole
// entry, or its first bytes. The next add writes over it, a splice drops it,
// and the listing never shows it.
TEST(CutOffAdd, TheNextRunDropsItsRemains) {
  // The remains are a whole entry of 736 bytes, its head with 6 bytes of song, and a single byte.
  // The new entry takes 86 bytes, so in the first case writing over the remains is not enough: the
  // file must also get shorter.
  const Bytes bank = bnk(33);
  const Bytes one = entry("one", rol(300, 1));
  const Bytes song = rol(250, 2);
  for (const Bytes& remains : {entry("lost", rol(900, 3)), entry("lost", rol(900, 3)).substr(0, 30),
                               Bytes("\x01")}) {
    TempDir dir;
    dir.write("song.rol", song);
    dir.write("bank.bnk", bnk(70, 4));
    dir.write("m.rec", record(bank, {one}) + remains);

    // Bytes behind the counted entries are no damage to the listing: the status is 0 and there is
    // no error line.
    const Result listed = run(dir.path(), {"-l", "m.rec"});
    EXPECT_OUTPUT(listed.out, framed(line(1, "one")));
    EXPECT_EQ(listed.status, 0);

    ASSERT_EQ(run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "two"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == record(bank, {one, entry("two", song)}));

    // The add above has already cleaned the file, so the remains are planted again for the splice.
    dir.write("m.rec", record(bank, {one}) + remains);
    ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", "m.rec"}).status, 0);
    EXPECT_TRUE(dir.read("m.rec") == record(bnk(70, 4), {one}));
  }
}

// A run that replaces the record file writes through a link named as the
// record file to the file it leads to, keeps that file's mode, and leaves no
// temporary file behind.
TEST(Replace, KeepsTheModeAndWritesThroughALink) {
  // The Windows side of this rule has its own test, ThroughALink below.
  POSIX_ONLY("symbolic links, permission bits and owners");
  const Bytes song = rol(260, 5);
  const Bytes one = entry("one", rol(300, 1));
  struct Case {
    std::vector<std::string> args;
    std::string input;
    Bytes result;
  };
  // Covers the two operations that replace the whole file, a new record file and a splice. args[0]
  // names the failing one in the messages.
  for (const Case& c : {Case{{"-n", "song.rol", "link.rec"}, "new", record("", {entry("new", song)})},
                        Case{{"-b", "bank.bnk", "link.rec"}, "", record(bnk(40), {one})}}) {
    TempDir dir;
    dir.write("song.rol", song);
    dir.write("bank.bnk", bnk(40));
    fs::create_directory(dir / "store");
    dir.write("store/m.rec", record(bnk(10), {one}));
    // A mode that a newly made file would hardly get by itself, so it can only be there afterwards
    // if it was carried over.
    fs::permissions(dir / "store/m.rec", fs::perms::owner_read | fs::perms::owner_write |
                                             fs::perms::group_read);
    // The target is relative to the folder of the link, not to the folder that the tool runs in;
    // here they are the same.
    fs::create_symlink("store/m.rec", dir / "link.rec");
    // Where this test may give the file away, its owner and group are kept.
    const bool given_away = give_away(dir / "store/m.rec");

    ASSERT_EQ(run(dir.path(), c.args, {.input = c.input}).status, 0) << c.args[0];
    // Giving a file away needs special rights, so the owner is compared only where that worked.
    if (given_away) {
      EXPECT_EQ(owner_of(dir / "store/m.rec"), (Owner{65534, 65534})) << c.args[0];
    }
    EXPECT_TRUE(fs::is_symlink(dir / "link.rec")) << c.args[0];
    EXPECT_TRUE(dir.read("store/m.rec") == c.result) << c.args[0];
    EXPECT_EQ(fs::status(dir / "store/m.rec").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The folder that the link leads to holds one file and no more, so no temporary file remained
    // beside the record.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "store"), {}), 1) << c.args[0];
  }
}

// A link named as the record file still leads to the file it led to, which
// holds the new content: the file of that name is replaced, never the link,
// and no other file goes. Wine shows a link of the host system as a plain
// file to every program, and follows it in every rename and removal.
struct LinkCase {
  const char* title;
  std::vector<std::string> args;
  std::string input;
  Bytes result;
  friend void PrintTo(const LinkCase& c, std::ostream* os) { *os << c.title; }
};

class ThroughALink : public ::testing::TestWithParam<LinkCase> {};

// Shared by the test body and the cases, so that the file a case expects is built from the same
// bytes that the test writes.
const Bytes kLinkedSong = rol(260, 5);
const Bytes kLinkedOne = entry("one", rol(300, 1));

TEST_P(ThroughALink, TheLinkStaysAndItsFileIsReplaced) {
  if (kPosix) GTEST_SKIP() << "on POSIX systems Replace.KeepsTheModeAndWritesThroughALink";
  TempDir dir;
  dir.write("song.rol", kLinkedSong);
  dir.write("bank.bnk", bnk(40));
  fs::create_directory(dir / "store");
  dir.write("store/m.rec", record(bnk(10), {kLinkedOne}));
  if (!make_link("store/m.rec", dir / "link.rec")) GTEST_SKIP() << "no symbolic link can be made here";
  ASSERT_EQ(run(dir.path(), GetParam().args, {.input = GetParam().input}).status, 0);
  // Asks whether both paths reach one file, not whether link.rec is a link, because under Wine it
  // does not look like one. Had the link been replaced by a file, the two would differ.
  EXPECT_TRUE(fs::equivalent(dir / "link.rec", dir / "store/m.rec"));
  EXPECT_TRUE(dir.read("store/m.rec") == GetParam().result);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "store"), {}), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Replace, ThroughALink,
    ::testing::Values(LinkCase{"new", {"-n", "song.rol", "link.rec"}, "new",
                               record("", {entry("new", kLinkedSong)})},
                      LinkCase{"bank", {"-b", "bank.bnk", "link.rec"}, "", record(bnk(40), {kLinkedOne})}),
    ByTitle());

// What a change finds beside the record file m.rec: only the tool's own
// shapes, STEM.zavorin-XXXXXX and STEM.zavorin-old-XXXXXX, are ever
// removed or put back. A moved-aside old file is put back only by a build
// whose replace can leave one (Windows), where m.rec is missing, and only
// one that begins with the record file signature and has one name.
struct Planted {
  // One file planted beside m.rec, with what becomes of it. record_missing leaves m.rec out,
  // signature gives the planted file the content of a real record file, and fate is the result on
  // a build that can put a file back; elsewhere "restored" means that the file stays.
  const char* title;
  std::string name;
  bool record_missing;
  bool signature;
  enum { left, removed, restored } fate;
  friend void PrintTo(const Planted& c, std::ostream* os) { *os << c.title; }
};

class Leftovers : public ::testing::TestWithParam<Planted> {};

// Its bank has 20 bytes and the one spliced in later has 40, so a restored file that went through
// the splice can be told from the planted one.
const Bytes kOldRecord = record(bnk(20), {entry("kept", rol(300, 3))});

TEST_P(Leftovers, OnlyTheToolsOwnShapesAreRepaired) {
  const Planted& c = GetParam();
  TempDir dir;
  dir.write("bank.bnk", bnk(40));
  if (!c.record_missing) dir.write("m.rec", kEmptyRecord);
  const Bytes planted = c.signature ? kOldRecord : Bytes("notes of mine");
  dir.write(c.name, planted);
  // On POSIX builds a moved-aside file is left where it is, and such a case then runs through the
  // general checks below.
  const bool restores = c.fate == Planted::restored && !kPosix;
  const Bytes listed_line = restores ? "REC error :m.rec file not found; a change that was cut off left "
                                       "the old file as " + c.name + "...\n"
                                     : "REC error :m.rec file not found...\n";
  // A listing reads only. It may name the moved-aside file in its error, but the snapshot shows
  // that it repairs nothing, and its status is 1.
  if (c.record_missing) {
    const auto before = dir.snapshot();
    const Result listed = run(dir.path(), {"-l", "m.rec"});
    EXPECT_EQ(listed.status, 1);
    EXPECT_EQ(dir.snapshot(), before);
    EXPECT_OUTPUT(listed.out, framed(listed_line));
  }
  // The splice is the run that may change the folder, so the repair is looked for here.
  const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"});
  if (restores) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(posix_reasons(r.err), "zavorin: m.rec was missing: put back from " + c.name +
                                        ", left by a run that was cut off\n");
    // The file was put back first and then spliced: it has the new bank of 40 bytes and still the
    // melody "kept".
    EXPECT_TRUE(dir.read("m.rec") == record(bnk(40), {entry("kept", rol(300, 3))}));
    EXPECT_FALSE(dir.exists(c.name));
    return;
  }
  // Without m.rec and without a repair the splice fails. A leftover temporary file is removed even
  // then, as temporary_with_the_record_missing expects.
  EXPECT_EQ(r.status, c.record_missing ? 1 : 0);
  EXPECT_EQ(dir.exists(c.name), c.fate != Planted::removed) << c.name;
  if (dir.exists(c.name)) {
    EXPECT_TRUE(dir.read(c.name) == planted);
  }
  if (!c.record_missing) {
    EXPECT_TRUE(dir.read("m.rec") == record(bnk(40), {}));
  }
}

// The names that are removed or restored end in six characters that mix capitals, small letters
// and digits. "backup" and "notes1" have six as well but no capital, so they count as a user's own
// files. "m.rec.zavorin-old.zavorin-Ab12Cd" is the temporary file of a record named
// "m.rec.zavorin-old", not of m.rec.
INSTANTIATE_TEST_SUITE_P(
    Replace, Leftovers,
    ::testing::Values(
        Planted{"temporary", "m.rec.zavorin-Half12", false, false, Planted::removed},
        Planted{"temporary_with_the_record_missing", "m.rec.zavorin-a1B2c3", true, true,
                Planted::removed},
        Planted{"moved_aside", "m.rec.zavorin-old-Xy12Ab", true, true, Planted::restored},
        Planted{"moved_aside_without_the_signature", "m.rec.zavorin-old-Xy12Ab", true, false,
                Planted::left},
        Planted{"moved_aside_beside_the_record", "m.rec.zavorin-old-Xy12Ab", false, true,
                Planted::left},
        Planted{"a_backup", "m.rec.zavorin-backup", false, true, Planted::left},
        Planted{"a_dated_backup", "m.rec.zavorin-backup-2025", true, true, Planted::left},
        Planted{"notes", "m.rec.zavorin-notes.txt", false, false, Planted::left},
        Planted{"old_notes", "m.rec.zavorin-old-notes1", true, true, Planted::left},
        Planted{"seven_letters", "m.rec.zavorin-Ab12Cd3", false, false, Planted::left},
        Planted{"another_records_stem", "m.rec2.zavorin-Ab12Cd", false, false, Planted::left},
        Planted{"another_records_old_file", "m.re.zavorin-old-Ab12Cd", true, true, Planted::left},
        Planted{"a_longer_stem", "m.rec.zavorin-old.zavorin-Ab12Cd", true, true, Planted::left}),
    ByTitle());

// A record file or an output file named as a folder ("sub/", "sub/.",
// "sub/..") is refused, and what that folder holds is no leftover of it,
// whatever its shape.
struct FolderName {
  // A command whose file argument ends in a folder, and a file planted where a careless split of
  // that path would look for leftovers.
  const char* title;
  std::vector<std::string> args;
  std::string planted;
  friend void PrintTo(const FolderName& c, std::ostream* os) { *os << c.title; }
};

class NamedAsAFolder : public ::testing::TestWithParam<FolderName> {};

TEST_P(NamedAsAFolder, HasNoLeftovers) {
  const FolderName& c = GetParam();
  TempDir dir;
  dir.write("bank.bnk", bnk(40));
  dir.write("m.rec", kOldRecord);
  fs::create_directories(dir / "sub/in");
  // The planted file has the content of a real record file, so it is spared because of the path,
  // not because its signature is wrong.
  dir.write(c.planted, kOldRecord);
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
  EXPECT_TRUE(dir.exists(c.planted)) << c.planted;
}

// The planted names follow from the last part of the path taken as a stem. "sub/" has an empty
// last part, which gives ".zavorin-Ab12Cd"; "sub/." gives "..zavorin-Ab12Cd"; and "sub/in/.."
// gives "...zavorin-Ab12Cd".
INSTANTIATE_TEST_SUITE_P(
    Replace, NamedAsAFolder,
    ::testing::Values(
        FolderName{"bank_into_a_folder", {"-b", "bank.bnk", "sub/"}, "sub/.zavorin-Ab12Cd"},
        FolderName{"remove_from_its_parent", {"--remove", "1", "sub/in/.."}, "sub/in/...zavorin-Ab12Cd"},
        FolderName{"extract_into_a_folder", {"--extract", "1", "m.rec", "sub/"}, "sub/.zavorin-Ab12Cd"},
        FolderName{"extract_as_the_folder_itself", {"--extract", "1", "m.rec", "sub/."},
                   "sub/..zavorin-Ab12Cd"}),
    ByTitle());

// A moved-aside file with a second name is never put back: it may be
// anyone's file.
TEST(Replace, AMovedAsideFileWithTwoNamesStays) {
  TempDir dir;
  dir.write("bank.bnk", bnk(40));
  dir.write("mine.rec", kOldRecord);
  std::error_code error;
  // The name and the content both fit a file that would be put back, so the second link is the one
  // thing that speaks against it. The error code form lets the test skip where links cannot be
  // made.
  fs::create_hard_link(dir / "mine.rec", dir / "m.rec.zavorin-old-Xy12Ab", error);
  if (error) GTEST_SKIP() << "no hard link can be made here";
  const Result r = run(dir.path(), {"-b", "bank.bnk", "m.rec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(dir.exists("m.rec"));
  EXPECT_TRUE(dir.read("m.rec.zavorin-old-Xy12Ab") == kOldRecord);
}

// A run that put a record file back and then failed has changed the
// folder: it exits 3, never 1, which says that nothing changed.
TEST(Replace, AFilePutBackIsAChangeEvenWhereTheRunFails) {
  TempDir dir;
  dir.write("song.rol", rol(300, 3));
  // It begins with the signature and so qualifies to be put back, but it ends after 14 bytes with
  // an offset of 999. The add then finds it damaged.
  const Bytes damaged = Bytes("ZKR-ROLS1\x1A") + le32(999);
  dir.write("m.rec.zavorin-old-Xy12Ab", damaged);
  const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "x"});
  // No build but the Windows one puts a file back: elsewhere m.rec is missing.
  const std::string line = kPosix ? "REC error :m.rec file not found" : "REC error :m.rec file damaged";
  EXPECT_NE(r.out.find(line), std::string::npos) << r.out;
  // On POSIX nothing was put back and nothing changed, so the status is 1 there and m.rec is still
  // missing.
  EXPECT_EQ(r.status, kPosix ? 1 : 3);
  EXPECT_EQ(dir.exists("m.rec"), !kPosix);
}

// However long the record file's name, the file beside it fits the folder.
TEST(Replace, ALongNameStillFits) {
  TempDir dir;
  // Many file systems allow 255 bytes in a name. The usual ".zavorin-" and six characters add 15
  // to the 250, so the name of the temporary file cannot simply be the whole name with that
  // ending.
  const std::string name(250, 'L');
  dir.write("bank.bnk", bnk(40));
  dir.write(name, kEmptyRecord);
  ASSERT_EQ(run(dir.path(), {"-b", "bank.bnk", name}).status, 0);
  EXPECT_TRUE(dir.read(name) == record(bnk(40), {}));
}

}  // namespace


namespace {

// The rule that shows a name safely: control bytes, and bytes that are not
// part of valid UTF-8, as '?', a UTF-8 C1 control as one '?', valid UTF-8
// as it is.
TEST(SafeName, ShowsEachControlAsAQuestionMark) {
  const struct {
    Bytes name, shown;
  } rows[] = {
      {"plain name", "plain name"},
      {Bytes("\0\x01\x1f\x7f", 4), "????"},
      {"\xc3\xa9\xe2\x80\xa6\xf0\x9f\x8e\xb5", "\xc3\xa9\xe2\x80\xa6\xf0\x9f\x8e\xb5"},  // é … 🎵
      {"\xc2\x85\xc2\x9b[2J\xc2\xa0", "??[2J\xc2\xa0"},  // NEL and CSI as UTF-8; no-break space
      {"\x9b\x80\x9f\xa0\xff", "?????"},          // bytes outside UTF-8
      {"\xe2\x80", "??"},                            // a character cut short
      {"\xed\xa0\x80", "???"},                    // a surrogate is not UTF-8
      {"\xc0\x9b", "??"},                            // nor an overlong form
  };
  for (const auto& row : rows) EXPECT_EQ(zavorin::safe_name(row.name), row.shown) << row.name;
}

}  // namespace

namespace {

// A song whose tracks do not parse is stored all the same, byte for byte,
// and a line on standard error says where they stop.
TEST(AddMelody, StoresTracksThatDoNotParseAndSaysSo) {
  TempDir dir;
  const Bytes song = rol(300);
  dir.write("song.rol", song);
  dir.write("m.rec", kEmptyRecord);
  // The add succeeds with status 0. What it has to say about the tracks goes to standard error,
  // which leaves the usual standard output unchanged.
  const Result r = run(dir.path(), {"-a", "song.rol", "m.rec"}, {.input = "noise"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "zavorin: song.rol: the tracks do not parse (tempo track: a count below zero "
                   "at ROL byte 201): stored all the same\n");
  EXPECT_TRUE(dir.read("m.rec") == record("", {entry("noise", song)}));
  // A song that parses is stored without a word of its tracks.
  dir.write("good.rol", songs::rol(songs::every_event()));
  // The one line expected here concerns the missing bank, not the tracks. The comparison is exact,
  // so a remark about a song that parses would fail it.
  const Result good = run(dir.path(), {"-n", "good.rol", "n.rec"}, {.input = "good"});
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.err, "zavorin: n.rec holds no bank yet; splice one with -b\n");
}

}  // namespace
