// The BNK bank layout: the header, whether the name list and the records
// lie inside the bank, the order of the names, and a name looked up as the
// player looks it up and plainly; a bank spliced with -b, taken or refused
// by that layout.
#include "bank/bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>

#include "fixture.h"
#include "songs.h"

using namespace zavorin;
using fixture::Bytes;

namespace {

// One name to look up and what must come of it. The entry and held fields are compared only when
// found is taken, so other rows leave them at their defaults.
struct Lookup {
  std::string name;
  bank::Found found;
  std::int32_t entry = bank::kNotFound;  // for taken: the entry whose record is loaded
  std::string held = "";                 // and its name
};

struct BankCase {
  const char* title;
  Bytes bytes;
  bank::Status status;
  bool names_inside;
  // Counted from 0, while the splice messages count from 1: indexes {0, 1, 2, 5, 4} over five
  // records give 3 here and "record of entry 4" there.
  std::int32_t record_outside;  // -1: every record inside
  // The first entry that sorts before the one ahead of it: in piano1, flute, bass2, snare that is
  // flute, so 1, though bass2 falls back as well. Equal neighbours are in order.
  std::int32_t out_of_order;    // -1: in order
  std::vector<Lookup> lookups;
  // GoogleTest finds this by argument-dependent lookup and names a failing case by its title;
  // without it the struct would be printed as raw bytes.
  friend void PrintTo(const BankCase& c, std::ostream* os) { *os << c.title; }
};

class Banks : public ::testing::TestWithParam<BankCase> {};

TEST_P(Banks, LayoutAndLookups) {
  const BankCase& c = GetParam();
  bank::MemorySource source(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size());
  const bank::Layout layout = bank::parse(source, static_cast<std::int64_t>(c.bytes.size()));
  EXPECT_EQ(layout.status, c.status);
  EXPECT_EQ(layout.names_inside, c.names_inside);
  EXPECT_EQ(layout.record_outside, c.record_outside);
  // A name list outside the bank also goes with record_outside -1, so -1 alone does not mean that
  // the records are inside. The same holds for out_of_order and in_order below.
  EXPECT_EQ(layout.records_inside, c.names_inside && c.record_outside < 0);
  EXPECT_EQ(layout.out_of_order, c.out_of_order);
  EXPECT_EQ(layout.in_order, c.names_inside && c.out_of_order < 0);
  // A missing signature leaves a bank readable but not sound: piano1 is still found in it. A list
  // out of order likewise costs sound() alone.
  const bool read = c.status == bank::Status::ok || c.status == bank::Status::no_signature;
  EXPECT_EQ(layout.readable(), read && c.names_inside && c.record_outside < 0);
  EXPECT_EQ(layout.sound(), c.status == bank::Status::ok && c.names_inside &&
                                c.record_outside < 0 && c.out_of_order < 0);
  for (const Lookup& l : c.lookups) {
    // Lookups run on unreadable layouts too: with the header cut short or the name list outside,
    // the answer must be missing.
    const bank::Match match = bank::look_up(source, layout, l.name);
    EXPECT_EQ(match.found, l.found) << l.name;
    // Here found alone would not tell which wrong entry was loaded: bass2 in the unordered bank
    // must give entry 0 and the name it holds, piano1.
    if (l.found == bank::Found::taken) {
      EXPECT_EQ(match.entry, l.entry) << l.name;
      EXPECT_EQ(match.held.text(), l.held) << l.name;
    }
  }
}

using F = bank::Found;

songs::Bank names(std::vector<Bytes> list) {
  songs::Bank bank;
  bank.names = std::move(list);
  return bank;
}

songs::Bank names(std::vector<Bytes> list, std::function<void(songs::Bank&)> change) {
  songs::Bank bank = names(std::move(list));
  // The change comes after the names are filled in and before songs::bnk lays out the bytes, so a
  // case can set a count, offset, index or flag that disagrees with the names, such as a total of
  // 200 over five of them.
  change(bank);
  return bank;
}

// Sorted without regard to case: by byte value Flute would come before cymbal. Cases below rely on
// the positions, piano1 being entry 3 and snare entry 4. It must stay above kSortedBank, which is
// initialised from it.
const std::vector<Bytes> kSorted{"BASS2", "cymbal", "Flute", "piano1", "snare"};
const Bytes kSortedBank = songs::bnk(names(kSorted));

// After title and bytes, a row gives status, names_inside, record_outside and out_of_order. A name
// is lost_to_order when the list holds it but the halving search passes it by: for flute in
// piano1, flute, bass2, snare the middle is bass2, which sorts below flute, so the search goes on
// at snare and ends with nothing. A name the list does not hold is missing.
INSTANTIATE_TEST_SUITE_P(
    Layouts, Banks,
    ::testing::Values(
        BankCase{"in_order_without_regard_to_case", kSortedBank, bank::Status::ok, true, -1, -1,
                 {{"piano1", F::found}, {"PIANO1", F::found}, {"bass2", F::found},
                  {"snare", F::found}, {"cymbal", F::found}, {"tuba", F::missing},
                  {"", F::missing}, {"piano", F::missing}, {"piano12", F::missing}}},
        BankCase{"out_of_order", songs::bnk(names({"piano1", "flute", "bass2", "snare"})),
                 bank::Status::ok, true, -1, 1,
                 // The search settles on bass2 in a range that begins at
                 // piano1, whose record the player loads.
                 {{"piano1", F::lost_to_order}, {"flute", F::lost_to_order},
                  {"bass2", F::taken, 0, "piano1"}, {"BASS2", F::taken, 0, "piano1"},
                  {"snare", F::found}, {"tuba", F::missing}}},
        // The search meets piano1 in the middle, and the range it gives
        // begins at xylo; it misses organ2.
        BankCase{"search_settles_on_another",
                 songs::bnk(names({"xylo", "piano1", "organ2"})), bank::Status::ok, true, -1, 1,
                 {{"piano1", F::taken, 0, "xylo"}, {"organ2", F::lost_to_order},
                  {"xylo", F::lost_to_order}}},
        // The record of the entry it settles on lies past the end: silence.
        BankCase{"settles_on_a_record_past_the_end",
                 songs::bnk(names({"xylo", "piano1", "organ2"},
                                  [](songs::Bank& b) { b.indexes = {7, 1, 2}; })),
                 bank::Status::ok, true, 0, 1, {{"piano1", F::missing}}},
        BankCase{"equal_names_are_in_order", songs::bnk(names({"a", "B", "b", "c"})),
                 bank::Status::ok, true, -1, -1, {{"b", F::found}, {"A", F::found}}},
        BankCase{"names_behind_the_used_ones_do_not_count",
                 songs::bnk(names({"a", "c", "b", "a"}, [](songs::Bank& b) { b.used = 2; })),
                 bank::Status::ok, true, -1, -1, {{"c", F::found}, {"b", F::missing}}},
        BankCase{"used_above_total_reads_the_used",
                 songs::bnk(names({"a", "b", "c"}, [](songs::Bank& b) { b.total = 1; })),
                 bank::Status::ok, true, -1, -1, {{"c", F::found}}},
        BankCase{"no_names", songs::bnk(names({})), bank::Status::ok, true, -1, -1,
                 {{"a", F::missing}}},
        // The player ends each name at its ninth byte: all three are one.
        BankCase{"nine_byte_names", songs::bnk(names({"abcdefghi", "abcdefghz"})),
                 bank::Status::ok, true, -1, -1,
                 {{"ABCDEFGHI", F::found}, {"abcdefgh", F::found}, {"abcdefghq", F::found}}},
        BankCase{"name_list_past_the_end",
                 songs::bnk(names(kSorted, [](songs::Bank& b) { b.names_at = 200; })),
                 bank::Status::ok, false, -1, -1, {{"piano1", F::missing}}},
        BankCase{"name_list_before_the_start",
                 songs::bnk(names(kSorted, [](songs::Bank& b) { b.names_at = 0xFFFFFFF4; })),
                 bank::Status::ok, false, -1, -1, {{"piano1", F::missing}}},
        BankCase{"more_names_counted_than_the_bank_holds",
                 songs::bnk(names(kSorted, [](songs::Bank& b) { b.total = 200; })),
                 bank::Status::ok, false, -1, -1, {}},
        BankCase{"record_past_the_end",
                 songs::bnk(names(kSorted, [](songs::Bank& b) { b.indexes = {0, 1, 2, 5, 4}; })),
                 // Found, but its record is past the end: the part plays as silence.
                 bank::Status::ok, true, 3, -1, {{"piano1", F::missing}, {"snare", F::found}}},
        BankCase{"records_before_the_start",
                 songs::bnk(names(kSorted, [](songs::Bank& b) { b.records_at = 0x80000000; })),
                 bank::Status::ok, true, 0, -1, {}},
        // Only the records of the entries a player reads count: the first U,
        // and those behind them up to T whose flag is not 0.
        BankCase{"unread_records_do_not_count",
                 songs::bnk(names(kSorted,
                                  [](songs::Bank& b) {
                                    // Entry 3, with index 9, lies behind the three used ones, and
                                    // its flag 0 takes it out of the check; entry 4 is flagged,
                                    // but its record is inside. Entry 0 counts by its place in
                                    // spite of its flag 0. The lookup misses piano1 because it is
                                    // entry 3.
                                    b.used = 3;
                                    b.indexes = {0, 1, 2, 9, 4};
                                    b.flags = {0, 1, 1, 0, 1};
                                  })),
                 bank::Status::ok, true, -1, -1, {{"piano1", F::missing}}},
        BankCase{"flagged_records_behind_the_used_count",
                 songs::bnk(names(kSorted,
                                  [](songs::Bank& b) {
                                    // Entry 4 lies behind the three used ones but below the total
                                    // of 5, and its flag is not cleared here, so its index 9 is
                                    // reported.
                                    b.used = 3;
                                    b.indexes = {0, 1, 2, 3, 9};
                                  })),
                 bank::Status::ok, true, 4, -1, {}},
        BankCase{"shorter_than_what_the_player_reads", kSortedBank.substr(0, 19),
                 bank::Status::too_short, false, -1, -1, {{"piano1", F::missing}}},
        BankCase{"the_filler_is_not_read",
                 Bytes("\1\0ADLIB-\0\0\0\0", 12) + fixture::le32(20) + fixture::le32(20),
                 bank::Status::ok, true, -1, -1, {{"piano1", F::missing}}},
        // The player never looks at the signature.
        BankCase{"no_signature", Bytes("\1\0ADLIBX", 8) + kSortedBank.substr(8), bank::Status::no_signature,
                 true, -1, -1, {{"piano1", F::found}}}),
    fixture::ByTitle());

TEST(Banks, TheHeaderFields) {
  // The two version numbers differ, and so do used (4) and total (5), so that two fields read in
  // each other's place would show.
  songs::Bank b = names(kSorted);
  b.major = 2;
  b.minor = 9;
  b.used = 4;
  const Bytes bytes = songs::bnk(b);
  bank::MemorySource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  const bank::Layout layout = bank::parse(source, static_cast<std::int64_t>(bytes.size()));
  EXPECT_EQ(layout.major, 2);
  EXPECT_EQ(layout.minor, 9);
  EXPECT_EQ(layout.used, 4);
  EXPECT_EQ(layout.total, 5);
  EXPECT_EQ(layout.names_at, 28);
  // The records follow the entries of 12 bytes each, and the total decides how many: 28 + 60 = 88.
  // Counting the four used ones would give 76.
  EXPECT_EQ(layout.records_at, 28 + 5 * 12);
  EXPECT_EQ(layout.size, static_cast<std::int64_t>(bytes.size()));
}

// The player's search is an equal-range binary search: on any list, in
// order or not, it settles where std::equal_range does, and the plain walk
// finds the first match.
TEST(Banks, TheSearchIsThePlayersEqualRange) {
  // The seed is fixed and the standard defines this generator's sequence, so the round number in a
  // failure message leads back to the same list.
  std::minstd_rand pick(1234);
  // Cases are mixed, but no two names are equal without regard to case. Up to 11 draws from these
  // 8 give lists with repeats, gaps and no order, and a size of 0 gives the empty bank.
  const std::vector<std::string> pool{"a", "B", "c", "D", "e", "f", "G", "h"};
  for (int round = 0; round < 2000; ++round) {
    std::vector<Bytes> list;
    const std::size_t size = pick() % 12;
    for (std::size_t i = 0; i < size; ++i) list.push_back(pool[pick() % pool.size()]);
    // The list is copied into the bank, not moved, because the searches below need it in the same
    // order.
    const Bytes bytes = songs::bnk(names(list));
    bank::MemorySource source(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    const bank::Layout layout = bank::parse(source, static_cast<std::int64_t>(bytes.size()));
    const auto less = [](const std::string& x, const std::string& y) {
      return compare_names(x, y) < 0;
    };
    for (const std::string& name : pool) {
      const auto range = std::equal_range(list.begin(), list.end(), name, less);
      // The start of the range counts, whatever name stands there: in c, B, a the search for B
      // meets it in the middle, then finds c not below B and puts the start at 0. An empty range
      // means not found, even where the list holds the name.
      const std::int32_t expected =
          range.first == range.second ? bank::kNotFound
                                      : static_cast<std::int32_t>(range.first - list.begin());
      ASSERT_EQ(bank::find_as_player(source, layout, name), expected) << round << " " << name;
      // Walks from the front without relying on order, so among repeats the lowest entry wins. A
      // name found here but not by the search is what the cases above call lost_to_order.
      const auto plain = std::find_if(list.begin(), list.end(), [&](const std::string& x) {
        return compare_names(x, name) == 0;
      });
      ASSERT_EQ(bank::find_plainly(source, layout, name),
                plain == list.end() ? bank::kNotFound
                                    : static_cast<std::int32_t>(plain - list.begin()));
    }
  }
}

// The walk that tells whether a list is in order compares name keys: they
// order every pair of fields as the player's comparison does, whatever
// their bytes, the ones behind a NUL and the ninth, which it never
// compares, included.
TEST(Banks, NameKeysOrderFieldsAsThePlayerDoes) {
  std::minstd_rand pick(99);
  // The characters next to the letter ranges are here, such as @ and [ around the capitals, where
  // a wrong case fold would show. 0xC1, 0xDA, 0xE1 and 0xFA are A, Z, a and z with the high bit
  // set; unsigned elements keep them from being negative.
  const unsigned char alphabet[] = {0,    1,    ' ',  '@',  'A',  'M',  'Z',  '[',  '`',  'a',
                                    'm',  'z',  '{',  0x7F, 0x80, 0xC1, 0xDA, 0xE1, 0xFA, 0xFF};
  // These are raw fields, not C strings: a NUL may stand at any place in one, or nowhere.
  std::vector<std::array<unsigned char, kInstrumentNameSize>> fields(1500);
  for (auto& field : fields) {
    for (unsigned char& byte : field) byte = alphabet[pick() % sizeof alphabet];
  }
  // The direction of a comparison matters, not its size, so the result is brought down to -1, 0 or
  // 1, as the keys' side is.
  const auto sign = [](auto order) { return order < 0 ? -1 : order > 0 ? 1 : 0; };
  // Both loops run over the same 1500 fields, so the 2,250,000 pairs include both directions of
  // each pair and each field against itself, which must compare equal.
  for (const auto& a : fields) {
    for (const auto& b : fields) {
      const std::uint64_t x = name_key(a.data()), y = name_key(b.data());
      // Two fields that begin m, NUL, z and M, NUL, a must have equal keys, since case does not
      // count and the text ends at the NUL.
      ASSERT_EQ(x < y ? -1 : x > y ? 1 : 0,
                sign(compare_names(name_text(a.data()), name_text(b.data()))))
          << std::string(a.begin(), a.end()) << " | " << std::string(b.begin(), b.end());
    }
  }
}

// A bank that cannot be read says so, and nothing is found in it.
class FailingSource : public bank::Source {
 public:
  // The count says how many reads succeed before the source fails. The bank is held by reference
  // and must outlive the source, as kSortedBank does.
  FailingSource(const Bytes& bytes, int reads) : bytes_(bytes), reads_(reads) {}
  bool read_at(std::int64_t offset, void* data, std::size_t size) override {
    // The count is tested before it is lowered: with 1, the first read passes and the second
    // fails. It stays at or below zero from then on, so later reads fail too.
    if (reads_-- <= 0) return false;
    std::memcpy(data, bytes_.data() + offset, size);
    return true;
  }

 private:
  const Bytes& bytes_;
  int reads_;
};

TEST(Banks, AFailedReadIsSaid) {
  // parse makes two reads of this bank: a count of 0 fails the first, 1 fails the second, and 2
  // lets it finish. A change in the number of its reads has to be followed in these counts.
  FailingSource header(kSortedBank, 0);
  EXPECT_EQ(bank::parse(header, static_cast<std::int64_t>(kSortedBank.size())).status,
            bank::Status::read_failed);
  FailingSource list(kSortedBank, 1);
  EXPECT_EQ(bank::parse(list, static_cast<std::int64_t>(kSortedBank.size())).status,
            bank::Status::read_failed);
  FailingSource search(kSortedBank, 2);
  const bank::Layout layout = bank::parse(search, static_cast<std::int64_t>(kSortedBank.size()));
  ASSERT_TRUE(layout.sound());
  // The third read is the first that look_up makes. Its failure must not come out as missing,
  // which would say that the bank lacks piano1.
  EXPECT_EQ(bank::look_up(search, layout, "piano1").found, bank::Found::unreadable);
}

// -b takes what the player can read as a bank, and an empty file, and
// refuses anything else with one line, the record file left as it was.
struct SpliceCase {
  const char* title;
  Bytes bank;
  // Empty also marks the case as taken. Text in err does not make a refusal: another_signature is
  // spliced with a line there and status 0.
  std::string out;  // between banner and closing
  std::string err = "";
  friend void PrintTo(const SpliceCase& c, std::ostream* os) { *os << c.title; }
};

class Splices : public ::testing::TestWithParam<SpliceCase> {};

TEST_P(Splices, TakeWhatThePlayerReads) {
  const SpliceCase& c = GetParam();
  fixture::TempDir dir;
  // The record file carries a melody, so the comparison below also shows that a splice keeps what
  // follows the bank.
  const std::vector<Bytes> melodies{fixture::entry("one", fixture::rol(300))};
  const Bytes old = fixture::record(kSortedBank, melodies);
  dir.write("m.rec", old);
  dir.write("b.bnk", c.bank);
  const bool taken = c.out.empty();
  const fixture::Result r = fixture::run(dir.path(), {"--bank", "b.bnk", "m.rec"});
  EXPECT_OUTPUT(r.out, fixture::framed(c.out));
  EXPECT_OUTPUT(r.err, c.err);
  EXPECT_EQ(r.status, taken ? 0 : 1);
  EXPECT_TRUE(dir.read("m.rec") == (taken ? fixture::record(c.bank, melodies) : old));
  // A splice leaves the scratch file behind it; a refusal leaves none.
  EXPECT_EQ(dir.exists("VESPOLIN.$$$"), taken);
}

// The scratch file is never spliced, however good a bank it holds.
TEST(Splices, NeverTheScratchFile) {
  fixture::TempDir dir;
  const Bytes old = fixture::record("", {});
  dir.write("m.rec", old);
  // The same bytes are taken as b.bnk in the table below, so the refusal here can only come from
  // the name.
  dir.write("VESPOLIN.$$$", kSortedBank);
  const fixture::Result r = fixture::run(dir.path(), {"-b", "VESPOLIN.$$$", "m.rec"});
  EXPECT_OUTPUT(r.out, fixture::framed("BNK error :VESPOLIN.$$$ is the scratch file...\n"));
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(dir.read("m.rec") == old);
  EXPECT_TRUE(dir.read("VESPOLIN.$$$") == kSortedBank);
}

// The length 12 is passed because the literal holds NULs, and without it the string would end
// after one byte. With two offsets of 4 bytes that makes 20; both point at 20, the very end, where
// an empty list still fits.
const Bytes kNamingNothing = Bytes("\1\0ADLIB-\0\0\0\0", 12) + fixture::le32(20) + fixture::le32(20);

// Order and signature refuse nothing here; a header cut short, or names or read records outside
// the file, do. The empty file is the exception on length: 0 bytes are taken, 19 are not.
INSTANTIATE_TEST_SUITE_P(
    Banks, Splices,
    ::testing::Values(
        SpliceCase{"in_order", kSortedBank, ""},
        SpliceCase{"out_of_order", songs::bnk(names({"piano1", "flute"})), ""},
        SpliceCase{"twenty_bytes_naming_nothing", kNamingNothing, ""},
        SpliceCase{"empty_removes_the_bank_block", "", ""},
        SpliceCase{"unread_records_outside",
                   songs::bnk(names(kSorted,
                                    [](songs::Bank& b) {
                                      // Entries 2 and 3 point outside but lie behind the used two
                                      // with flag 0. Entry 4 is flagged, yet it lies behind the
                                      // total of 4, so its index 9 does not count either.
                                      b.used = 2;
                                      b.total = 4;
                                      b.indexes = {0, 1, 7, 8, 9};
                                      b.flags = {1, 1, 0, 0, 1};
                                    })),
                   ""},
        SpliceCase{"another_signature", Bytes("\1\0ADLIBX", 8) + kSortedBank.substr(8), "",
                   "zavorin: b.bnk: no ADLIB- signature, which the player does not read\n"},
        SpliceCase{"a_song", fixture::rol(19), "BNK error :b.bnk file too short...\n"},
        SpliceCase{"shorter_than_the_header_read", kNamingNothing.substr(0, 19),
                   "BNK error :b.bnk file too short...\n"},
        SpliceCase{"name_list_past_the_end",
                   songs::bnk(names(kSorted, [](songs::Bank& b) { b.names_at = 200; })),
                   "BNK error :b.bnk name list outside the file...\n"},
        SpliceCase{"name_list_before_the_start",
                   songs::bnk(names(kSorted, [](songs::Bank& b) { b.names_at = 0xFFFFFFFF; })),
                   "BNK error :b.bnk name list outside the file...\n"},
        SpliceCase{"more_names_counted_than_it_holds",
                   songs::bnk(names(kSorted, [](songs::Bank& b) { b.total = 200; })),
                   "BNK error :b.bnk name list outside the file...\n"},
        SpliceCase{"a_used_record_past_the_end",
                   songs::bnk(names(kSorted, [](songs::Bank& b) { b.indexes = {0, 1, 2, 5, 4}; })),
                   "BNK error :b.bnk record of entry 4 outside the file...\n"},
        SpliceCase{"a_flagged_record_past_the_end",
                   songs::bnk(names(kSorted,
                                    [](songs::Bank& b) {
                                      // Entry 4 lies behind the two used ones but is flagged and
                                      // within the total, so its index 5 refuses the bank. The
                                      // message counts from 1 and calls it entry 5.
                                      b.used = 2;
                                      b.indexes = {0, 1, 2, 3, 5};
                                    })),
                   "BNK error :b.bnk record of entry 5 outside the file...\n"},
        SpliceCase{"records_before_the_start",
                   songs::bnk(names(kSorted, [](songs::Bank& b) { b.records_at = 0x80000000; })),
                   "BNK error :b.bnk record of entry 1 outside the file...\n"}),
    fixture::ByTitle());

}  // namespace
