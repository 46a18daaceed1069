// Removing, renaming and moving a melody: the whole new record file, byte
// for byte, or a refusal that changes nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "fixture.h"

using namespace fixture;

namespace {

const Bytes kBank = bnk(40, 3);
const Bytes kA = entry("alpha", rol(230, 1));
const Bytes kB = entry("beta", rol(260, 2));
const Bytes kC = entry("gamma", rol(200, 3));
// Bears the name of kB over a different melody, so the bytes of a result tell which of the two was
// kept.
const Bytes kShared = entry("beta", rol(240, 4));

// Builds the expected entry by overwriting the 20-byte name field at offset 4. The entry keeps its
// length and its other bytes, so a rename that touched anything else would show.
Bytes renamed(const Bytes& e, const std::string& name) {
  Bytes out = e;
  Bytes field = name;
  // Pads with NULs, so delta becomes 5 letters and 15 NULs, and a name of 20 bytes fills the field
  // with no NUL behind it. A longer one would be cut here without a word, so callers pass at most
  // 20.
  field.resize(20, '\0');
  out.replace(4, 20, field);
  return out;
}

struct ChangeCase {
  const char* title;
  std::vector<std::string> args;
  Bytes before;
  // Empty does not mean refused: giving a melody its own name or place also leaves the file as it
  // was, with status 0. That is why the status is a field of its own.
  Bytes after;       // the record file afterwards; empty: as before
  std::string body;  // between banner and closing lines
  int status;
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.title; }
};

class Change : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(Change, WritesTheWholeNewFileOrNothing) {
  const ChangeCase& c = GetParam();
  TempDir dir;
  dir.write("m.rec", c.before);
  // Taken before the run and over the whole directory, so a refusal that left an extra file behind
  // would show as well as one that changed the record file.
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), c.args);
  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_EQ(r.status, c.status);
  if (c.after.empty()) {
    EXPECT_EQ(dir.snapshot(), before);
  } else {
    EXPECT_TRUE(dir.read("m.rec") == c.after);
    // One file means m.rec alone: unlike a splice with -b, these changes leave no scratch file.
    EXPECT_EQ(dir.snapshot().size(), 1u) << "a file was left beside the record file";
  }
}

const Bytes kThree = record(kBank, {kA, kB, kC});
const Bytes kWithShared = record(kBank, {kA, kB, kShared});
// Bytes behind the last entry. A change that rewrites the file drops them, while one that changes
// nothing must keep them.
const Bytes kTail = "remains of an add";

// Melodies count from 1, and a word made only of digits is a number, so 007 is looked for as a
// number and repeated in the message as typed. A name that two melodies share is refused with
// their numbers, and a number then chooses between them. In damaged_entry the count says two where
// one entry follows, and even removing the first is refused. Wrong usage ends with 2, other
// refusals with 1.
INSTANTIATE_TEST_SUITE_P(
    Remove, Change,
    ::testing::Values(
        ChangeCase{"first_by_number", {"--remove", "1", "m.rec"}, kThree, record(kBank, {kB, kC}), "", 0},
        ChangeCase{"middle_by_name", {"--remove", "beta", "m.rec"}, kThree, record(kBank, {kA, kC}), "", 0},
        ChangeCase{"last", {"--remove", "3", "m.rec"}, kThree, record(kBank, {kA, kB}), "", 0},
        ChangeCase{"only", {"--remove", "alpha", "m.rec"}, record("", {kA}), record("", {}), "", 0},
        ChangeCase{"drops_a_tail", {"--remove", "2", "m.rec"}, kThree + kTail, record(kBank, {kA, kC}), "", 0},
        ChangeCase{"digits_are_a_number", {"--remove", "007", "m.rec"}, kThree, "",
                   "REC error :m.rec has no melody 007...\n", 1},
        ChangeCase{"number_zero", {"--remove", "0", "m.rec"}, kThree, "", "REC error :m.rec has no melody 0...\n", 1},
        ChangeCase{"number_past_the_count", {"--remove", "4", "m.rec"}, kThree, "",
                   "REC error :m.rec has no melody 4...\n", 1},
        ChangeCase{"unknown_name", {"--remove", "delta", "m.rec"}, kThree, "",
                   "REC error :m.rec has no melody named delta...\n", 1},
        ChangeCase{"shared_name", {"--remove", "beta", "m.rec"}, kWithShared, "",
                   "REC error :m.rec has several melodies named beta: 2 3...\n", 1},
        ChangeCase{"a_shared_name_by_number", {"--remove", "3", "m.rec"}, kWithShared, record(kBank, {kA, kB}), "", 0},
        ChangeCase{"damaged_entry", {"--remove", "1", "m.rec"}, record_with_count(kBank, 2, kA), "",
                   "REC error :m.rec file damaged...\n", 1},
        ChangeCase{"missing_file", {"--remove", "1", "gone.rec"}, kThree, "",
                   "REC error :gone.rec file not found...\n", 1},
        ChangeCase{"lacks_the_record", {"--remove", "1"}, kThree, "", kUsage, 2},
        ChangeCase{"one_word_too_many", {"--remove", "1", "m.rec", "x"}, kThree, "", kUsage, 2}),
    ByTitle());

// The limit is 20 bytes: the name ending in t fits exactly, the one ending in u is one too long.
// Melody names are compared with regard to case, so Gamma may stand beside gamma. A melody's own
// name is accepted before others are asked: melody 3 may stay beta though melody 2 holds it too,
// while alpha may not become beta, and the message names the first holder, 2.
INSTANTIATE_TEST_SUITE_P(
    Rename, Change,
    ::testing::Values(
        ChangeCase{"by_number", {"--rename", "2", "delta", "m.rec"}, kThree,
                   record(kBank, {kA, renamed(kB, "delta"), kC}), "", 0},
        ChangeCase{"by_name", {"--rename", "gamma", "g", "m.rec"}, kThree,
                   record(kBank, {kA, kB, renamed(kC, "g")}), "", 0},
        ChangeCase{"twenty_bytes", {"--rename", "1", "abcdefghijklmnopqrst", "m.rec"}, kThree,
                   record(kBank, {renamed(kA, "abcdefghijklmnopqrst"), kB, kC}), "", 0},
        ChangeCase{"longer_is_refused", {"--rename", "1", "abcdefghijklmnopqrstu", "m.rec"}, kThree, "",
                   "REC error :m.rec new name abcdefghijklmnopqrstu is longer than 20 bytes...\n", 1},
        ChangeCase{"two_words_refused", {"--rename", "1", "Blue Danube", "m.rec"}, kThree, "",
                   "REC error :m.rec new name \"Blue Danube\" is not one word...\n", 1},
        ChangeCase{"empty_refused", {"--rename", "1", "", "m.rec"}, kThree, "",
                   "REC error :m.rec new name \"\" is not one word...\n", 1},
        ChangeCase{"shared_name", {"--rename", "beta", "b", "m.rec"}, kWithShared, "",
                   "REC error :m.rec has several melodies named beta: 2 3...\n", 1},
        // A name must choose one melody: none that another holds, no
        // number, no option.
        ChangeCase{"name_another_holds", {"--rename", "1", "gamma", "m.rec"}, kThree, "",
                   "REC error :m.rec new name gamma is held by melody 3...\n", 1},
        ChangeCase{"name_held_by_two", {"--rename", "alpha", "beta", "m.rec"}, kWithShared, "",
                   "REC error :m.rec new name beta is held by melody 2...\n", 1},
        ChangeCase{"only_digits", {"--rename", "1", "7", "m.rec"}, kThree, "",
                   "REC error :m.rec new name 7 is made only of digits, which choose a melody by "
                   "number...\n", 1},
        ChangeCase{"like_an_option", {"--rename", "1", "--help", "m.rec"}, kThree, "",
                   "REC error :m.rec new name --help starts with '-', as an option does...\n", 1},
        ChangeCase{"one_dash", {"--rename", "1", "-", "m.rec"}, kThree, "",
                   "REC error :m.rec new name - starts with '-', as an option does...\n", 1},
        ChangeCase{"digits_among_letters", {"--rename", "1", "7a-", "m.rec"}, kThree,
                   record(kBank, {renamed(kA, "7a-"), kB, kC}), "", 0},
        ChangeCase{"name_that_differs_in_case", {"--rename", "1", "Gamma", "m.rec"}, kThree,
                   record(kBank, {renamed(kA, "Gamma"), kB, kC}), "", 0},
        // Its own name again changes nothing, not even a tail.
        ChangeCase{"its_own_name", {"--rename", "2", "beta", "m.rec"}, kThree + kTail, "", "", 0},
        ChangeCase{"its_own_shared_name", {"--rename", "3", "beta", "m.rec"}, kWithShared, "", "", 0},
        ChangeCase{"lacks_a_word", {"--rename", "1", "m.rec"}, kThree, "", kUsage, 2}),
    ByTitle());

// The position is the place the melody has in the new file, counted after it is taken out: alpha
// moved to 3 gives beta, gamma, alpha. Putting it in front of the old third would give beta,
// alpha, gamma. Positions run from 1 to the number of melodies.
INSTANTIATE_TEST_SUITE_P(
    Move, Change,
    ::testing::Values(
        ChangeCase{"last_to_first", {"--move", "3", "1", "m.rec"}, kThree, record(kBank, {kC, kA, kB}), "", 0},
        ChangeCase{"first_to_last", {"--move", "alpha", "3", "m.rec"}, kThree, record(kBank, {kB, kC, kA}), "", 0},
        ChangeCase{"one_place_on", {"--move", "1", "2", "m.rec"}, kThree, record(kBank, {kB, kA, kC}), "", 0},
        // Its own place again changes nothing, not even a tail, as its own
        // name does.
        ChangeCase{"to_its_own_place", {"--move", "2", "2", "m.rec"}, kThree + kTail, "", "", 0},
        ChangeCase{"past_the_count", {"--move", "1", "4", "m.rec"}, kThree, "",
                   "REC error :m.rec has no position 4 (1 to 3)...\n", 1},
        ChangeCase{"position_zero", {"--move", "1", "0", "m.rec"}, kThree, "",
                   "REC error :m.rec has no position 0 (1 to 3)...\n", 1},
        ChangeCase{"position_not_a_number", {"--move", "1", "first", "m.rec"}, kThree, "",
                   "REC error :m.rec has no position first (1 to 3)...\n", 1},
        ChangeCase{"lacks_a_word", {"--move", "1", "m.rec"}, kThree, "", kUsage, 2}),
    ByTitle());

// The changes go through the path that -b takes: the mode stays, a link is
// written through, and a file with other names is refused.
TEST(ChangeLikeASplice, KeepsModeAndLinksAndRefusesOtherNames) {
  POSIX_ONLY("permission bits and symbolic links");
  TempDir dir;
  dir.write("real.rec", kThree);
  std::filesystem::permissions(dir / "real.rec", static_cast<std::filesystem::perms>(0640));
  // The target is relative and is resolved from the link's own directory, so the link reaches
  // real.rec beside it.
  std::filesystem::create_symlink("real.rec", dir / "m.rec");
  EXPECT_EQ(run(dir.path(), {"--remove", "1", "m.rec"}).status, 0);
  // Putting a new file in place of m.rec would pass a check of the contents read through that
  // name, but would lose the link and leave real.rec old; hence this check and the next.
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "m.rec"));
  EXPECT_TRUE(dir.read("real.rec") == record(kBank, {kB, kC}));
  // The mask keeps the nine permission bits, which must still be the 0640 set above after the
  // rewrite.
  EXPECT_EQ(static_cast<unsigned>(std::filesystem::status(dir / "real.rec").permissions()) & 0777, 0640u);
  // Made after the first change, since a second hard link is what gets the next one refused.
  std::filesystem::create_hard_link(dir / "real.rec", dir / "other.rec");
  // Two melodies are left, so moving 1 to 2 is otherwise valid and the refusal comes from the hard
  // link. It belongs to real.rec and is noticed through the symbolic link, while the message keeps
  // the name as typed.
  const Result r = run(dir.path(), {"--move", "1", "2", "m.rec"});
  EXPECT_OUTPUT(r.out, framed("REC error :m.rec has other links...\n"));
  EXPECT_EQ(r.status, 1);
}

}  // namespace
