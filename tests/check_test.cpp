// --check through the built tool: the whole report on record files damaged
// in each way it tells, and on banks built to lack an instrument, with names
// out of order and with offsets outside the bank.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "audio/render.h"
#include "console/console.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

// The sizes in the expected text are worked out from the test's own bytes, so a change to the
// songs or banks moves them along; a literal number in a case does not move.
std::string n(std::size_t value) { return std::to_string(value); }

// Constants at namespace scope are initialized in the order they are written within one source
// file. The banks, records and expected texts below are built from this one and from each other,
// so a constant must stay below those it uses.
const Bytes kAlpha = songs::rol(songs::every_event());
const std::size_t kTracks = songs::tracks(songs::every_event()).size();

// In order by letters with case ignored: by plain byte values "Flute" would stand before "cymbal".
// The song asks for bass2 and flute in small letters, so finding them here also shows that the
// lookup ignores case.
const std::vector<Bytes> kNames{"BASS2", "cymbal", "Flute", "piano1", "snare"};

songs::Bank bank_of(std::vector<Bytes> names) {
  songs::Bank bank;
  bank.names = std::move(names);
  return bank;
}

const Bytes kFull = songs::bnk(bank_of(kNames));
// The sound list less cymbal and still in order, so the lack of cymbal is the one thing the check
// can report.
const Bytes kLacking = songs::bnk(bank_of({"BASS2", "Flute", "piano1", "snare"}));
// Six bytes replace six from byte 2 on, so no offset in the bank moves and only the signature
// differs from kFull.
const Bytes kUnsigned = kFull.substr(0, 2) + "ADLIBX" + kFull.substr(8);
// The same five instruments, all present, so whatever the check reports of them comes from the
// order alone. Entries count from 1 in the report: piano1 is 1, snare is 4.
const Bytes kDisordered = songs::bnk(bank_of({"piano1", "flute", "bass2", "snare", "cymbal"}));
const Bytes kOutside = [] {
  songs::Bank bank = bank_of(kNames);
  // Moves where the header says the name list stands. kFull takes 238 bytes (the directory offset
  // of 252 in wrong_signature, less 14), and five entries of 12 bytes from 200 would run to 260.
  bank.names_at = 200;
  return songs::bnk(bank);
}();
const Bytes kRecordOutside = [] {
  songs::Bank bank = bank_of(kNames);
  // The fourth name, piano1, is given record 9 where there are five, so it alone points outside.
  // The name list itself stays sound, and the other four instruments are still found.
  bank.indexes = {0, 1, 2, 9, 4};
  return songs::bnk(bank);
}();

// The first lines: the file, its signature and its directory, behind a
// bank block of `bank_size` bytes.
std::string head(const Bytes& record, std::size_t bank_size) {
  // The bank block starts at byte 14, behind a signature of 10 bytes and an offset of 4, and the
  // directory follows the bank: with kFull's 238 bytes the offset is 252, with no bank it is 14.
  // `bank_size` must be that of the bank inside the record file, even where a case gives another
  // bank on the command line.
  return "record file: m.rec, " + n(record.size()) + " bytes\nsignature: ZKR-ROLS1\n" +
         "directory: offset " + n(14 + bank_size) + " of " + n(record.size()) + " bytes\n";
}

// Both the expected texts and the report rebuilt from JSON use this line. It must be defined above
// kFullBank, whose initializer calls bank_rest() and takes this as the default order.
const std::string kInOrder = "bank order: the used names in the player's order\n";

// The facts of a bank of `names` names made by songs::bnk(), behind its
// first line; `records` and `order` where they are not the sound ones.
std::string bank_rest(std::size_t names, const std::string& records = "",
                      const std::string& order = kInOrder) {
  // Each name takes 12 bytes from byte 28 on and the records follow directly: five names put them
  // at 88, four at 76. An empty `records` stands for the sound line, so a case can pass "" there
  // to reach `order`. The counts of used and of all instruments are taken as equal, so a bank with
  // free entries needs its own text.
  return "bank version: 1.0\nbank instruments: " + n(names) + " used, " + n(names) +
         " in all\nbank name list: " + n(names) + " entries at 28, inside the bank\n" +
         (records.empty() ? "bank records: at " + n(28 + 12 * names) + ", inside the bank\n"
                          : records) +
         order + "bank names: each held once\n";
}

// The line after the problems where a melody lacks an instrument.
const std::string kBringThem = "to bring them in: zavorin --fill-bank BNK... m.rec\n";
// A fill takes no bank the player cannot read: one is spliced first.
const std::string kSpliceFirst =
    "to bring them in: zavorin -b BNK m.rec, then --fill-bank BNK... m.rec\n";

// For a bank held in the record file, which always begins at byte 14; given() words the line for
// one named on the command line.
std::string in_block(const Bytes& bank) { return "bank: " + n(bank.size()) + " bytes at offset 14\n"; }

// The name b.bnk is fixed because the tests write CheckCase::bank under it. The text goes on with
// bank_rest() for the given bank, not for the one in the record file.
std::string given(const Bytes& bank) {
  return "bank: b.bnk, " + n(bank.size()) + " bytes, in place of the record file's own\n";
}

// The facts of kFull inside a record file, shared by the cases whose fault, if they have one, lies
// outside the bank.
const std::string kFullBank = in_block(kFull) + bank_rest(5);

// The lines of every_event() as melody `number`, with `found` for what the
// bank makes of its instruments.
// `behind` bytes stand behind its tracks.
std::string alpha(int number, const std::string& name,
                  const std::string& found = "  missing from the bank: none\n",
                  std::size_t behind = 0) {
  // A melody is stored without the first 188 bytes of its ROL file, hence the subtraction; a ROL
  // cut to 590 bytes shows as 402 in the tracks_cut case. The tempo, the length and the instrument
  // list are written out, so a change to every_event() must be followed here. At 90 beats of 8
  // ticks a tick first lasts 1/12 s, but the render's extra tick adds about 1/6 s, since tempo
  // events have changed the rate by then.
  return "RECORD N:" + std::to_string(number) + "   /CODE NAME:" + name + "\n  size: " +
         n(kAlpha.size() - 188 + behind) +
         " bytes\n  mode: 0, percussive, 11 voices played\n  tracks: parsed, " + n(kTracks) +
         " bytes" + (behind > 0 ? ", " + n(behind) + " bytes behind them" : "") +
         "\n  tempo: 90 beats a minute, 8 ticks a beat, 3 tempo events\n"
         "  length: 48 ticks, 3.667 s; the render plays 49 ticks, 3.833 s\n  instruments: piano1 flute bass2 snare cymbal\n" +
         found;
}

// The line of a melody's problems of one kind in a row: the first five
// named, the rest counted.
std::string grouped(const std::string& melody, const std::string& what,
                    const std::vector<std::string>& names) {
  // The count is that of all the names, not of those shown: with seven names the line says 7,
  // lists five and ends in "and 2 more". With five or fewer nothing is added.
  std::string out = "PROBLEM: " + melody + ": " + std::to_string(names.size()) + " " + what + ":";
  // The separator depends on the index, so the first name follows the colon after a space and the
  // others follow a comma.
  for (std::size_t i = 0; i < names.size() && i < 5; ++i) out += (i > 0 ? ", " : " ") + names[i];
  if (names.size() > 5) out += " and " + std::to_string(names.size() - 5) + " more";
  return out + "\n";
}

std::string missing(const std::string& melody, const std::vector<std::string>& names) {
  // A single name has a sentence of its own, without count or colon, so it cannot go through
  // grouped(). Callers pass at least one name; an empty list would give a line that counts 0
  // instruments.
  if (names.size() == 1) {
    return "PROBLEM: " + melody + ": instrument " + names.front() + " missing from the bank\n";
  }
  return grouped(melody, "instruments missing from the bank", names);
}


// For a sound directory only, where the whole entries equal the count and nothing follows them.
// The cases of a cut entry or a tail write these lines themselves.
std::string entries(std::size_t whole) {
  return "entries: " + n(whole) + " whole of " + n(whole) + " counted\ntail: none\n";
}

// One run of the tool and all it should give. The cases are brace-initialized by position, so the
// order of the fields matters; those with defaults stand last, so that most cases can stop at
// `status`.
struct CheckCase {
  const char* title;
  Bytes record;
  std::string body;  // between banner and closing
  // The exit status: 0 for no problem, 1 for problems found, 2 for a usage error or a file that
  // cannot be found.
  int status;
  // A case that gives a bank must name b.bnk here as well as fill `bank`; neither follows from the
  // other.
  std::vector<std::string> args = {"--check", "m.rec"};
  // Left empty, no b.bnk is written at all, which is how the bank_missing and usage cases run with
  // the record file alone.
  Bytes bank = "";   // b.bnk
  // GoogleTest finds this by argument-dependent lookup and prints the title for a failed case,
  // where it would otherwise dump the bytes of the whole struct.
  friend void PrintTo(const CheckCase& c, std::ostream* os) { *os << c.title; }
};

// Holds no state: each test makes its own directory. Two tests hang on this class, so each case is
// run once for the text report and once for the JSON document.
class Check : public ::testing::TestWithParam<CheckCase> {};

TEST_P(Check, ReportsEveryFactAndProblem) {
  const CheckCase& c = GetParam();
  TempDir dir;
  dir.write("m.rec", c.record);
  if (!c.bank.empty()) dir.write("b.bnk", c.bank);
  // Taken after the files are written and before the tool runs, so the comparison at the end shows
  // any file that the check adds, changes or removes.
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), c.args);
  // The body is compared whole, within the banner and closing that framed() puts round it, so an
  // extra line or one out of place fails as surely as a wrong one.
  EXPECT_OUTPUT(r.out, framed(c.body));
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(dir.snapshot(), before);
}

// The same melody twice under two names: what the check says of one must not depend on the melody
// before it, apart from the number and the name.
const Bytes kSound = record(kFull, {entry("alpha", kAlpha), entry("again", kAlpha)});
const Bytes kOne = record(kFull, {entry("alpha", kAlpha)});
// The count promises two entries, but the second is cut to 30 bytes: its 4 bytes of size, 20 of
// name and the first 6 of the melody. The size in it still tells of the whole melody, so it runs
// past the end of the file.
const Bytes kDamaged =
    record_with_count(kFull, 2, entry("alpha", kAlpha) + entry("beta", kAlpha).substr(0, 30));
// 590 bytes end within the volume events of a voice. The entry's size agrees with what is stored,
// so the directory is sound and the fault shows in the tracks alone.
const Bytes kCut = record(kFull, {entry("cut", kAlpha.substr(0, 590))});
// Built by hand because entry() takes a whole ROL: a size of 5, a name filled to 20 bytes and five
// bytes of melody, below the 9 that a song takes.
const Bytes kTiny = record(kFull, {le32(5) + Bytes("tiny").append(16, '\0') + "12345"});
// Four bytes stand behind tracks that parse. The report counts them beside the track size, yet the
// result is still no problem.
const Bytes kBehind = record(kFull, {entry("alpha", kAlpha + "junk")});
const Bytes kSlow = [] {
  songs::Song song;
  // The tracks parse with a tempo of zero, so the case reaches the judgement of the playing rate.
  // No instrument is named either, which gives the line "instruments: none".
  song.tempo = 0;
  song.voices[0].notes = {{60, 4}};
  return record(kFull, {entry("slow", songs::rol(song))});
}();
// Ten bytes replace ten, nine of text and the 0x1A behind them, so the directory offset and all
// that follows stay where they were. The argument is taken by value, which leaves the shared
// constant as it is.
Bytes resigned(Bytes record) { return record.replace(0, 10, "SOMETHING!"); }
// A name of a control byte, a byte of another code page, an escape and a
// line end.
const Bytes kOdd = record(kFull, {entry("a\x01\xE9\x1B[2J\n", kAlpha)});

// The result counts each instrument on its own even where a line groups them: names_out_of_order
// gives 6, one for the bank's order and five for instruments, and name_list_outside gives 7, one
// for the list, five missing and one for the silence. Literals with zero bytes inside pass their
// length, as a plain C string would end at the first zero: 13 bytes hold the signature and three
// of the four offset bytes. Googletest wants case names unique and made of letters, digits and
// underscores, so new titles should keep to that.
INSTANTIATE_TEST_SUITE_P(
    Reports, Check,
    ::testing::Values(
        CheckCase{"sound", kSound,
                  head(kSound, kFull.size()) + kFullBank + "melodies: 2 counted\n" + alpha(1, "alpha") +
                      alpha(2, "again") + entries(2) + "result: no problem\n",
                  0},
        CheckCase{"names_of_any_bytes", kOdd,
                  head(kOdd, kFull.size()) + kFullBank + "melodies: 1 counted\n" +
                      alpha(1, "a???[2J?") + entries(1) + "result: no problem\n",
                  0},
        CheckCase{"empty_record_file", kEmptyRecord,
                  head(kEmptyRecord, 0) + "bank: none\nmelodies: 0 counted\n" + entries(0) +
                      "result: no problem\n",
                  0},
        CheckCase{"given_bank_lacks_an_instrument", kOne,
                  head(kOne, kFull.size()) + given(kLacking) + bank_rest(4) +
                      "melodies: 1 counted\n" +
                      alpha(1, "alpha", missing("melody 1 alpha", {"cymbal"})) + entries(1) +
                      "result: 1 problem\n",
                  1, {"--check", "b.bnk", "m.rec"}, kLacking},
        CheckCase{"given_bank_serves", record(kLacking, {entry("alpha", kAlpha)}),
                  head(record(kLacking, {entry("alpha", kAlpha)}), kLacking.size()) +
                      given(kFull) + bank_rest(5) + "melodies: 1 counted\n" +
                      alpha(1, "alpha") + entries(1) + "result: no problem\n",
                  0, {"--check", "b.bnk", "m.rec"}, kFull},
        CheckCase{"names_out_of_order", record(kDisordered, {entry("alpha", kAlpha)}),
                  head(record(kDisordered, {entry("alpha", kAlpha)}), kDisordered.size()) +
                      in_block(kDisordered) +
                      bank_rest(5, "",
                                "PROBLEM: bank order: name 2 (flute) sorts before name 1 "
                                "(piano1): the player's search misses names\n") +
                      "melodies: 1 counted\n" +
                      alpha(1, "alpha",
                            grouped("melody 1 alpha",
                                    "instruments lost to the bank's order, which the player's "
                                    "search misses",
                                    {"piano1", "flute"}) +
                            // The searches for bass2 and cymbal settle on ranges
                            // that begin at other entries.
                            "PROBLEM: melody 1 alpha: instrument bass2: the player takes the "
                            "record of entry 1 (piano1), since the bank's order misleads its "
                            "search\n"
                            "PROBLEM: melody 1 alpha: instrument snare lost to the bank's order: "
                            "the player's search misses it\n"
                            "PROBLEM: melody 1 alpha: instrument cymbal: the player takes the "
                            "record of entry 4 (snare), since the bank's order misleads its "
                            "search\n") +
                      entries(1) + kBringThem + "result: 6 problems\n",
                  1},
        CheckCase{"name_list_outside", record(kOutside, {entry("alpha", kAlpha)}),
                  head(record(kOutside, {entry("alpha", kAlpha)}), kOutside.size()) +
                      in_block(kOutside) + "bank version: 1.0\nbank instruments: 5 used, 5 in all\n"
                      "PROBLEM: bank name list: 5 entries at 200, outside the bank of " +
                      n(kOutside.size()) + " bytes\nmelodies: 1 counted\n" +
                      alpha(1, "alpha",
                            missing("melody 1 alpha", songs::every_event_instruments()) +
                                "PROBLEM: melody 1 alpha: the bank holds none of its 5 "
                                "instruments, so the render would be silence; splice one with "
                                "-b BNK m.rec, or give a bank: --render 1 BNK m.rec OUT\n") +
                      entries(1) + kSpliceFirst + "result: 7 problems\n",
                  1},
        CheckCase{"record_outside", record(kRecordOutside, {entry("alpha", kAlpha)}),
                  head(record(kRecordOutside, {entry("alpha", kAlpha)}), kRecordOutside.size()) +
                      in_block(kRecordOutside) +
                      bank_rest(5, "PROBLEM: bank records: entry 4 (piano1) points outside the bank\n") +
                      "melodies: 1 counted\n" +
                      alpha(1, "alpha", missing("melody 1 alpha", {"piano1"})) + entries(1) +
                      kSpliceFirst + "result: 2 problems\n",
                  1},
        // The player never looks at the signature: the rest is judged, and
        // the melodies' instruments are found.
        CheckCase{"bank_without_the_signature", record(kUnsigned, {entry("alpha", kAlpha)}),
                  head(record(kUnsigned, {entry("alpha", kAlpha)}), kUnsigned.size()) +
                      in_block(kUnsigned) + "PROBLEM: bank: no ADLIB- signature\n" + bank_rest(5) +
                      "melodies: 1 counted\n" + alpha(1, "alpha") + entries(1) +
                      "result: 1 problem\n",
                  1},
        CheckCase{"bank_shorter_than_a_header", record(kFull.substr(0, 19), {}),
                  head(record(kFull.substr(0, 19), {}), 19) +
                      "bank: 19 bytes at offset 14\nPROBLEM: bank: 19 bytes, shorter than the 20 "
                      "of the header that the player reads\nmelodies: 0 counted\n" +
                      entries(0) + "result: 1 problem\n",
                  1},
        CheckCase{"no_bank", record("", {entry("alpha", kAlpha)}),
                  head(record("", {entry("alpha", kAlpha)}), 0) + "bank: none\nmelodies: 1 counted\n" +
                      alpha(1, "alpha",
                            missing("melody 1 alpha", songs::every_event_instruments()) +
                                "PROBLEM: melody 1 alpha: m.rec holds no bank, so the render "
                                "would be silence; fill one with --fill-bank BNK... m.rec, or "
                                "give a bank: --render 1 BNK m.rec OUT\n") +
                      entries(1) + kBringThem + "result: 6 problems\n",
                  1},
        CheckCase{"wrong_signature", resigned(kOne),
                  "record file: m.rec, " + n(kOne.size()) +
                      " bytes\nPROBLEM: signature: not ZKR-ROLS1\ndirectory: offset 252 of " +
                      n(kOne.size()) + " bytes\n" +
                      kFullBank + "melodies: 1 counted\n" + alpha(1, "alpha") + entries(1) +
                      "result: 1 problem\n",
                  1},
        CheckCase{"too_short_for_the_offset", Bytes("ZKR-ROLS1\x1A\x0E\0\0", 13),
                  "record file: m.rec, 13 bytes\nsignature: ZKR-ROLS1\nPROBLEM: directory: the "
                  "file is too short for the directory offset\nresult: 1 problem\n",
                  1},
        CheckCase{"shorter_than_the_signature", Bytes("ZKR", 3),
                  "record file: m.rec, 3 bytes\nPROBLEM: signature: not ZKR-ROLS1\nPROBLEM: "
                  "directory: the file is too short for the directory offset\nresult: 2 problems\n",
                  1},
        CheckCase{"offset_below_the_bank", Bytes("ZKR-ROLS1\x1A\x0D\0\0\0\0\0", 16),
                  "record file: m.rec, 16 bytes\nsignature: ZKR-ROLS1\nPROBLEM: directory: offset "
                  "13 points below the bank block, at 14\nresult: 1 problem\n",
                  1},
        CheckCase{"offset_past_the_end", Bytes("ZKR-ROLS1\x1A\xFF\0\0\0\0\0", 16),
                  "record file: m.rec, 16 bytes\nsignature: ZKR-ROLS1\nPROBLEM: directory: offset "
                  "255 leaves no room for the melody count\nresult: 1 problem\n",
                  1},
        CheckCase{"count_below_zero", record_with_count("", -2, ""),
                  head(record_with_count("", -2, ""), 0) +
                      "bank: none\nPROBLEM: melodies: count -2 below zero\nresult: 1 problem\n",
                  1},
        CheckCase{"entry_past_the_end", kDamaged,
                  head(kDamaged, kFull.size()) + kFullBank + "melodies: 2 counted\n" + alpha(1, "alpha") +
                      "PROBLEM: entries: 1 whole of 2 counted: entry 2 at byte " +
                      n(14 + kFull.size() + 2 + entry("alpha", kAlpha).size()) +
                      " runs past the end of the file\nresult: 1 problem\n",
                  1},
        CheckCase{"tail", kOne + "leftover",
                  head(kOne + "leftover", kFull.size()) + kFullBank + "melodies: 1 counted\n" + alpha(1, "alpha") +
                      "entries: 1 whole of 1 counted\nPROBLEM: tail: 8 bytes behind the last "
                      "counted entry, from byte " +
                      n(kOne.size()) + "\nresult: 1 problem\n",
                  1},
        CheckCase{"tracks_cut", kCut,
                  head(kCut, kFull.size()) + kFullBank +
                      "melodies: 1 counted\nRECORD N:1   /CODE NAME:cut\n  size: 402 bytes\n"
                      "  mode: 0, percussive, 11 voices played\nPROBLEM: melody 1 cut: the tracks "
                      "do not parse (voice 3 volume events: cut short at ROL byte 577)\n" +
                      entries(1) + "result: 1 problem\n",
                  1},
        CheckCase{"melody_too_short_for_a_song", kTiny,
                  head(kTiny, kFull.size()) + kFullBank +
                      "melodies: 1 counted\nRECORD N:1   /CODE NAME:tiny\n  size: 5 bytes\n"
                      "PROBLEM: melody 1 tiny: too short for a song, which takes 9 bytes\n" +
                      entries(1) + "result: 1 problem\n",
                  1},
        CheckCase{"bytes_behind_the_tracks", kBehind,
                  head(kBehind, kFull.size()) + kFullBank + "melodies: 1 counted\n" +
                      alpha(1, "alpha", "  missing from the bank: none\n", 4) +
                      entries(1) + "result: no problem\n",
                  0},
        CheckCase{"tempo_of_zero", kSlow,
                  head(kSlow, kFull.size()) + kFullBank + "melodies: 1 counted\nRECORD N:1   /CODE NAME:slow\n"
                  "  size: " + n(songs::rol(songs::Song{}).size() + 4 - 188) +
                      " bytes\n  mode: 0, percussive, 11 voices played\n  tracks: parsed, " +
                      n(songs::tracks(songs::Song{}).size() + 4) +
                      " bytes\n  tempo: 0 beats a minute, 4 ticks a beat, 0 tempo events\n"
                      "  length: 4 ticks\nPROBLEM: melody 1 slow: a tempo gives no rate to play "
                      "at (zero, below zero, not a number or infinite): at tick 0, 4 ticks a "
                      "beat x 0 beats a minute x 1\n  instruments: none\n"
                      "  missing from the bank: none\n" +
                      entries(1) + "result: 1 problem\n",
                  1},
        // Trouble is 2, as grep and diff give it; a problem found is 1.
        CheckCase{"record_missing", kOne, "REC error :gone.rec file not found...\n", 2,
                  {"--check", "gone.rec"}},
        CheckCase{"bank_missing", kOne, "BNK error :gone.bnk file not found...\n", 2,
                  {"--check", "gone.bnk", "m.rec"}},
        CheckCase{"no_record", kOne, kUsage, 2, {"--check"}},
        CheckCase{"one_word_too_many", kOne, kUsage, 2, {"--check", "b.bnk", "m.rec", "x"}}),
    ByTitle());

// The people's report, made again from the fields of the JSON document
// alone, in the report's own words: a field that is missing or wrong, or a
// problem out of its place, shows as a line that differs.
Bytes bytes_of_hex(const std::string& hex) {
  Bytes out;
  // Takes two digits at a time, so "41E9" gives the bytes 0x41 and 0xE9. The bound leaves out a
  // last digit without a partner, and an empty string gives no bytes.
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    // std::stoi throws on a pair that does not begin with a hex digit, which fails the test
    // instead of yielding a wrong name quietly.
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

std::string shown(const nlohmann::json& name) {
  // Rebuilt from the hex digits because a JSON string holds Unicode text and a melody's name may
  // be any bytes. safe_name() then makes the form in which the text report shows it.
  return zavorin::safe_name(bytes_of_hex(name["hex"].get<std::string>()));
}

// Takes the problems of a list one by one, in their order.
class Problems {
 public:
  // Keeps a reference to the list, not a copy, so the document must outlive this object.
  explicit Problems(const nlohmann::json& list) : list_(list) {}
  // at() throws once the list is used up, so a report that needs more problems than the document
  // holds fails the test.
  std::string next() { return "PROBLEM: " + list_.at(taken_++).get<std::string>() + "\n"; }
  // Passes over a problem whose text goes into a grouped line instead of a line of its own. It
  // still goes through at(), so it too must exist.
  void skip() { (void)list_.at(taken_++); }
  // Asked at the end of a report: a problem still left is one that the document holds and the
  // report has no place for.
  bool all_taken() const { return taken_ == list_.size(); }

 private:
  const nlohmann::json& list_;
  std::size_t taken_ = 0;
};

// For whole numbers, signed ones included, such as a count of -2. A fraction would be cut off
// here, so tempos and seconds go through zavorin::printed().
std::string s(const nlohmann::json& number) { return std::to_string(number.get<std::int64_t>()); }

// Follows the order in which a melody is judged: size, mode, tracks, tempo, length, instruments. A
// melody that fails at one of the first steps ends there with one problem line. Its problems come
// from its own list, apart from that of the whole document.
std::string melody_report(const nlohmann::json& m) {
  Problems problems(m["problems"]);
  std::string out = "RECORD N:" + s(m["number"]) + "   /CODE NAME:" + shown(m["name"]) +
                    "\n  size: " + s(m["size"]) + " bytes\n";
  // A melody too short for a song has no mode. This must be asked with contains(), since
  // operator[] on a const JSON object may not be used with a key that is absent.
  if (!m.contains("mode")) return out + problems.next();
  out += "  mode: " + s(m["mode"]) + (m["percussive"] ? ", percussive, " : ", melodic, ") +
         s(m["voices"]) + " voices played\n";
  // Tracks that do not parse leave nothing to tell of tempo, length or instruments, so the problem
  // line is the last.
  if (!m["parsed"]) return out + problems.next();
  out += "  tracks: parsed, " + s(m["tracks_size"]) + " bytes" +
         (m["behind_tracks"] > 0 ? ", " + s(m["behind_tracks"]) + " bytes behind them" : "") + "\n";
  // "%g" prints 90 as "90" and a very large or small tempo with an exponent, as in "3e+38".
  out += "  tempo: " + zavorin::printed(m["beats_a_minute"], "%g") + " beats a minute, " +
         s(m["ticks_a_beat"]) + " ticks a beat, " + s(m["tempo_events"]) + " tempo events\n";
  // Where a tempo or the length forbids playing, no seconds can be given: the ticks stand alone
  // and the reason follows at once, ahead of the instruments.
  if (m["playable"]) {
    out += "  length: " + s(m["length_ticks"]) + " ticks, " + zavorin::printed(m["length_seconds"], "%.3f") +
           " s; the render plays " + s(m["played_ticks"]) + " ticks, " +
           zavorin::printed(m["played_seconds"], "%.3f") + " s\n";
  } else {
    out += "  length: " + s(m["length_ticks"]) + " ticks\n" + problems.next();
  }
  // The cap changes how long the song lasts. With 120 ticks a beat at 120 beats a minute, 720
  // ticks would take 3 s, but played at 60 a beat they take 6 s; the second figure is given only
  // for a song that can be played.
  if (m["ticks_a_beat"] > 60) {
    out += "  ticks a beat: " + s(m["ticks_a_beat"]) +
           ", above the player's cap of 60, so it plays at 60";
    if (m["playable"]) {
      out += "; at the song's own tempo the " + s(m["length_ticks"]) + " ticks last " +
             zavorin::printed(m["own_tempo_seconds"], "%.3f") + " s";
    }
    out += "\n";
  }
  std::string used;
  // Starts true, so a song that names no instruments still gets the line "missing from the bank:
  // none".
  bool all_found = true;
  for (const nlohmann::json& instrument : m["instruments"]) {
    used += " " + shown(instrument["name"]);
    all_found = all_found && instrument["found"];
  }
  out += "  instruments:" + (used.empty() ? std::string(" none") : used) + "\n";
  // Its place is fixed: behind the list of names and ahead of the lines for names not found, as
  // problems are taken strictly in the document's order.
  if (m["more_instruments"]) out += problems.next();
  // The names not found, those of one kind in a row on one line: missing,
  // lost to the order, or played with another entry's record.
  const std::string melody = "melody " + s(m["number"]) + " " + shown(m["name"]);
  std::vector<std::string> run;
  // 0 stands for a name missing from the bank, 1 for one lost to the bank's order, 2 for one
  // played with another entry's record. It means something only while `run` holds names.
  int run_kind = 0;
  // Writes out the names gathered so far and empties the run. Called with an empty run it does
  // nothing, so it can be called at the end whatever came before.
  const auto end_run = [&] {
    // The document's own text for one instrument is already the line of the report.
    if (run.size() == 1) out += problems.next();
    if (run.size() > 1) {
      // The document keeps one problem for each instrument, while the report has one line for the
      // run. The single problems are passed over and the line is made anew from the names.
      for (std::size_t i = 0; i < run.size(); ++i) problems.skip();
      // The wording for such a run is not known here, so the test fails with this message rather
      // than print the one for missing names unexplained.
      if (run_kind == 2) ADD_FAILURE() << "a run of names taken from other entries: no case has one";
      out += grouped(melody,
                     run_kind == 1 ? "instruments lost to the bank's order, which the player's "
                                     "search misses"
                                   : "instruments missing from the bank",
                     run);
    }
    run.clear();
  };
  // A name that is played with another entry's record counts as sounding: the melody is heard, if
  // with the wrong instrument, so it is not silence.
  bool any_sounds = false;
  for (const nlohmann::json& instrument : m["instruments"]) {
    // A name lost to the order is one the bank holds, and so is one whose
    // search settles on another entry.
    EXPECT_TRUE(instrument["in_bank"] || !instrument["found"]);
    // Together with the check before it, this rules out documents that contradict themselves: a
    // name found, or settled on another entry, must be one that the bank holds.
    EXPECT_TRUE(instrument["in_bank"] || !instrument.contains("taken_from"));
    any_sounds = any_sounds || instrument["found"] || instrument.contains("taken_from");
    // A found name does not end the run, so two missing names with a found one between them still
    // share a line.
    if (instrument["found"]) continue;
    // taken_from is asked first, because such a name is in the bank as well and would otherwise
    // pass for one lost to the order.
    const int kind = instrument.contains("taken_from") ? 2 : instrument["in_bank"] ? 1 : 0;
    // A change of kind closes the line. In names_out_of_order the kinds run 1, 1, 2, 1, 2, which
    // gives one grouped line for piano1 and flute and then three single ones.
    if (!run.empty() && kind != run_kind) end_run();
    run_kind = kind;
    run.push_back(shown(instrument["name"]));
  }
  // The last run has no change of kind behind it to close it. It must be written before the line
  // about silence, whose problem comes after those of the instruments.
  end_run();
  // A melody the bank gives none of its instruments would render as silence.
  if (!m["instruments"].empty() && !any_sounds && !m["more_instruments"]) out += problems.next();
  if (all_found) out += "  missing from the bank: none\n";
  // Also catches a problem that the steps above never asked for; the melody is dumped to show
  // which.
  EXPECT_TRUE(problems.all_taken()) << m.dump();
  return out;
}

// The lines of a bank's facts, from its "status" on.
std::string bank_report(const nlohmann::json& bank, Problems& problems) {
  // `problems` is the caller's list, taken by reference: the bank's problems are used up here and
  // the caller goes on with the next. No bank leaves it untouched.
  std::string out;
  if (bank["status"] == "none") return out;
  // Any status but "read" has a problem of its own, yet only "too_short" ends the report. A bank
  // without its signature is judged further.
  if (bank["status"] != "read") out += problems.next();
  if (bank["status"] == "too_short") return out;
  out += "bank version: " + s(bank["version"]["major"]) + "." + s(bank["version"]["minor"]) +
         "\nbank instruments: " + s(bank["used"]) + " used, " + s(bank["total"]) + " in all\n";
  const nlohmann::json& list = bank["name_list"];
  // With the name list outside the bank there are no names to judge, so neither the records nor
  // the order nor names held twice are reported.
  if (!list["inside"]) return out + problems.next();
  out += "bank name list: " + s(list["entries"]) + " entries at " + s(list["at"]) +
         ", inside the bank\n";
  out += bank["records"]["inside"]
             ? "bank records: at " + s(bank["records"]["at"]) + ", inside the bank\n"
             : problems.next();
  out += bank["in_order"] ? kInOrder : problems.next();
  if (bank["held_twice"].empty()) return out + "bank names: each held once\n";
  // One problem for each name held twice, in place of the single line that says there are none.
  for (std::size_t i = 0; i < bank["held_twice"].size(); ++i) out += problems.next();
  return out;
}

// A record file's lines from its directory on.
std::string record_report(const nlohmann::json& d, Problems& problems) {
  // Without a directory that can be read nothing behind it can be, so the document has no bank and
  // the report ends with the problem.
  if (!d.contains("bank")) return problems.next();  // the directory
  std::string out = "directory: offset " + s(d["directory_offset"]) + " of " + s(d["size"]) + " bytes\n";
  const nlohmann::json& bank = d["bank"];
  // The bank names the file it came from. Where that is not the record file, a bank was given on
  // the command line and the line names it.
  if (bank["file"] != d["file"]) {
    out += "bank: " + bank["file"].get<std::string>() + ", " + s(bank["size"]) +
           " bytes, in place of the record file's own\n";
  } else {
    // For a size of 0 this is all that is said of the bank, since bank_report() adds nothing for
    // the status "none".
    out += bank["size"] == 0 ? "bank: none\n" : "bank: " + s(bank["size"]) + " bytes at offset 14\n";
  }
  out += bank_report(bank, problems);
  // A count below zero ends the report: there are no melodies, entries or tail to tell of.
  if (d["count"] < 0) return out + problems.next();
  out += "melodies: " + s(d["count"]) + " counted\n";
  for (const nlohmann::json& melody : d["melodies"]) out += melody_report(melody);
  // An entry that runs past the end takes the place of both the entries line and the tail line,
  // because where the tail would begin is then unknown.
  if (d["whole_entries"] < d["count"]) return out + problems.next();
  out += "entries: " + s(d["whole_entries"]) + " whole of " + s(d["count"]) + " counted\n";
  return out + (d["tail"] > 0 ? problems.next() : "tail: none\n");
}

std::string report_of(const nlohmann::json& d) {
  // Holds the problems of the file, its bank and its directory. Those of a melody lie in the
  // melody's own list, and melody_report() takes them from there.
  Problems problems(d["problems"]);
  const std::string file = d["file"].get<std::string>();
  std::string out;
  if (d["kind"] == "bank") {
    out = "bank file: " + file + ", " + s(d["size"]) + " bytes\n" + bank_report(d["bank"], problems);
  } else {
    out = "record file: " + file + ", " + s(d["size"]) + " bytes\n";
    out += d["signature"] ? "signature: ZKR-ROLS1\n" : problems.next();
    out += record_report(d, problems);
  }
  // The way to bring in what the melodies lack: none for a bank given; a
  // splice first where the record file's own bank cannot be read.
  if (d.value("lacking", false) && d["bank"]["file"] == d["file"]) {
    const nlohmann::json& bank = d["bank"];
    // No bank at all counts as readable, since a fill can start from nothing. The questions stand
    // in the order in which bank_report() learns the facts, so records are not asked about unless
    // the name list lies inside. A wrong order does not count against the bank: names_out_of_order
    // is told to fill, not to splice first.
    const bool readable = bank["size"] == 0 ||
                          (bank["status"] != "too_short" && bank["name_list"]["inside"] &&
                           bank["records"]["inside"]);
    out += readable ? "to bring them in: zavorin --fill-bank BNK... " + file + "\n"
                    : "to bring them in: zavorin -b BNK " + file + ", then --fill-bank BNK... " +
                          file + "\n";
  }
  EXPECT_TRUE(problems.all_taken()) << d.dump();
  // Counts the melodies' problems too, so it is not the size of the list taken above. It is read
  // from the document, and comparing the last line proves it.
  const std::int64_t count = d["problem_count"];
  return out + (count == 0   ? std::string("result: no problem\n")
                : count == 1 ? std::string("result: 1 problem\n")
                             : "result: " + std::to_string(count) + " problems\n");
}

TEST_P(Check, TheJsonDocumentHoldsTheReport) {
  const CheckCase& c = GetParam();
  if (c.status == 2) return;  // a usage error: no operation runs
  TempDir dir;
  dir.write("m.rec", c.record);
  if (!c.bank.empty()) dir.write("b.bnk", c.bank);
  std::vector<std::string> args = c.args;
  // Put in front of --check, so the rest of the command line is the same as in the text run and so
  // is the status expected.
  args.insert(args.begin(), "--json");
  const Result r = run(dir.path(), args);
  EXPECT_EQ(r.status, c.status);
  if (c.body.rfind("record file: ", 0) != 0) {
    // Refused before the report starts: no document, the line on standard error.
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.substr(0, c.body.size()), c.body);
    return;
  }
  // Output that is not JSON is shown as it is and ends the test here; parse() would throw on it.
  ASSERT_TRUE(nlohmann::json::accept(r.out)) << r.out;
  // Compared with the same body as the text report but without framed(): the document carries no
  // banner or closing.
  EXPECT_OUTPUT(report_of(nlohmann::json::parse(r.out)), c.body);
}

// --check of a bank alone: its document holds the report too, for a sound
// bank and one out of order with a name held twice; a bank without its
// signature is judged as a record file, by the same rule.
TEST(CheckDocument, OfABankAlone) {
  TempDir dir;
  // PIANO1 and piano1 are one name when case is ignored, and bass2 sorts before the piano1 ahead
  // of it, so this bank has both faults at once.
  songs::Bank twice = bank_of({"piano1", "bass2", "PIANO1"});
  dir.write("sound.bnk", kFull);
  dir.write("twice.bnk", songs::bnk(twice));
  // Replaces six bytes by six in a copy, so only the signature changes.
  dir.write("unsigned.bnk", Bytes(kFull).replace(2, 6, "NOPE!!"));
  for (const char* name : {"sound.bnk", "twice.bnk", "unsigned.bnk"}) {
    // The text run is the measure here, with no text written out: the test proves that the two
    // forms agree, while the cases above pin the wording.
    const Result people = run(dir.path(), {"--check", name});
    const Result document = run(dir.path(), {"--json", "--check", name});
    EXPECT_EQ(document.status, people.status) << name;
    ASSERT_TRUE(nlohmann::json::accept(document.out)) << document.out;
    EXPECT_OUTPUT(framed(report_of(nlohmann::json::parse(document.out))), people.out);
  }
}

// --check and --render judge a song by the one model of the player: every
// melody the render refuses, the check reports as a problem, for the same
// reason, in every build, with AdPlug or without it; and the lengths the
// check gives are those the render plays.
struct AgreeCase {
  // Serves as the melody's name in the record file as well, so it turns up in the text expected
  // from both commands.
  const char* title;
  songs::Song song;
  std::string reason;  // the refusal, after "melody 1 NAME: "; empty: it plays
  std::string length;  // the check's lines from the length on, where it plays
  friend void PrintTo(const AgreeCase& c, std::ostream* os) { *os << c.title; }
};

class CheckAndRender : public ::testing::TestWithParam<AgreeCase> {};

TEST_P(CheckAndRender, AgreeOnEverySong) {
  const AgreeCase& c = GetParam();
  TempDir dir;
  const Bytes song = songs::rol(c.song);
  const Bytes rec = record(kFull, {entry(c.title, song)});
  dir.write("m.rec", rec);
  const auto before = dir.snapshot();
  const std::string who = "melody 1 " + std::string(c.title) + ": ";
  // A refused song gives its ticks without seconds, then the reason. The first voice is the one
  // with notes, so its ticks are the song's length.
  const std::string length =
      c.reason.empty() ? c.length
                       : "  length: " + n(static_cast<std::size_t>(c.song.voices[0].ticks())) +
                             " ticks\nPROBLEM: " + who + c.reason + "\n";
  // In the expected text, 188 is what a stored melody leaves out of its ROL, and 197 adds the 9
  // bytes that stand ahead of the tracks. The instrument line is fixed, so each song here must
  // name piano1 and nothing else.
  const Result check = run(dir.path(), {"--check", "m.rec"});
  EXPECT_OUTPUT(check.out,
                framed(head(rec, kFull.size()) + kFullBank + "melodies: 1 counted\nRECORD N:1   "
                       "/CODE NAME:" + c.title + "\n  size: " + n(song.size() - 188) +
                       " bytes\n  mode: 0, percussive, 11 voices played\n  tracks: parsed, " +
                       n(song.size() - 197) + " bytes\n  tempo: " +
                       zavorin::printed(c.song.tempo, "%g") + " beats a minute, " +
                       n(c.song.ticks_per_beat) + " ticks a beat, " +
                       n(c.song.tempo_events.size()) + " tempo events\n" + length +
                       "  instruments: piano1\n  missing from the bank: none\n" + entries(1) +
                       (c.reason.empty() ? "result: no problem\n" : "result: 1 problem\n")));
  EXPECT_EQ(check.status, c.reason.empty() ? 0 : 1);
  const Result document = run(dir.path(), {"--json", "--check", "m.rec"});
  ASSERT_TRUE(nlohmann::json::accept(document.out)) << document.out;
  // The text report has just been compared with the expected one, so the document is held to it
  // rather than to a second copy.
  EXPECT_OUTPUT(framed(report_of(nlohmann::json::parse(document.out))), check.out);

  const Result render = run(dir.path(), {"--render", "1", "m.rec", "out.wav"});
  if (!c.reason.empty()) {
    // The same `who` and reason as in the check's problem line, in the render's own wording round
    // them. A change to the reason in one command alone fails here.
    EXPECT_OUTPUT(render.out, framed("REC error :m.rec " + who + c.reason + "...\n"));
    EXPECT_EQ(render.status, 1);
    // A refusal must leave no out.wav behind, not even an empty or partial one.
    EXPECT_EQ(dir.snapshot(), before);
  } else if (zavorin::playback_library().empty()) {
    EXPECT_EQ(render.err, "zavorin: this build cannot render: it was built without AdPlug\n");
  } else {
    // A song that the check finds playable must render. The lengths are held to the check's output
    // above, not measured on the WAV file.
    EXPECT_EQ(render.status, 0);
  }
}

// One voice of `ticks` ticks on piano1, at `tempo` beats a minute and
// `ticks_per_beat`, with the tempo events given.
songs::Song voice(std::int16_t ticks, float tempo, std::uint16_t ticks_per_beat = 4,
                  std::vector<songs::Change> events = {}) {
  songs::Song song;
  song.tempo = tempo;
  song.ticks_per_beat = ticks_per_beat;
  song.tempo_events = std::move(events);
  // One note fills the whole length, so `ticks` is the song's length as well. Its 16-bit type
  // allows 32767 at most, the value that the endless case uses.
  song.voices[0].notes = {{60, ticks}};
  song.voices[0].timbres = {{0, "piano1"}};
  return song;
}

// Shared by the cases zero and halted; what follows it names the tick and the factors of the rate
// there.
const std::string kNoRate =
    "a tempo gives no rate to play at (zero, below zero, not a number or infinite): ";

// Ticks a second are tempo x ticks a beat x the event's factor / 60. Half a beat a minute at 4
// ticks gives 30 s a tick: tick 719, counted from 0, ends at 21600 s, past 21597. At 0.001 a tick
// takes 15000 s, so tick 1 passes the limit. The halted song has 16 ticks, but the render plays
// one more, so the event at tick 16 is reached. 3e38 x 4 exceeds the largest float, about 3.4e38,
// and 1.4e-45, the smallest float, rounds to 0 when multiplied by 4 and divided by 60.
INSTANTIATE_TEST_SUITE_P(
    Songs, CheckAndRender,
    ::testing::Values(
        // 720 ticks at 8 ticks a second; the render plays one tick more.
        AgreeCase{"plays", voice(720, 120.0f), "",
                  "  length: 720 ticks, 90.000 s; the render plays 721 ticks, 90.125 s\n"},
        // 120 ticks a beat play as 60: twice as long as the song's own tempo.
        AgreeCase{"capped", voice(720, 120.0f, 120), "",
                  "  length: 720 ticks, 6.000 s; the render plays 721 ticks, 6.008 s\n"
                  "  ticks a beat: 120, above the player's cap of 60, so it plays at 60; at the "
                  "song's own tempo the 720 ticks last 3.000 s\n"},
        AgreeCase{"zero", voice(16, 0.0f), kNoRate + "at tick 0, 4 ticks a beat x 0 beats a minute x 1"},
        AgreeCase{"halted", voice(16, 120.0f, 4, {{16, 0.0f}}),
                  kNoRate + "at tick 16, 4 ticks a beat x 120 beats a minute x 0"},
        AgreeCase{"half", voice(720, 0.5f),
                  "too long for a WAV file, which holds 21597 seconds: it passes them at tick 719 "
                  "of 721"},
        AgreeCase{"thousandth", voice(16, 0.001f),
                  "too long for a WAV file, which holds 21597 seconds: it passes them at tick 1 "
                  "of 17"},
        AgreeCase{"huge", voice(16, 3e38f),
                  "a tempo overflows the player's arithmetic: at tick 0, 4 ticks a beat x 3e+38 "
                  "beats a minute x 1 passes the largest float"},
        AgreeCase{"tiny", voice(16, 1.4e-45f),
                  "a tempo is too slow for the player's arithmetic: at tick 0, 4 ticks a beat x "
                  "1.4013e-45 beats a minute x 1, / 60, rounds to 0"},
        AgreeCase{"endless", voice(32767, 10000.0f),
                  "it never ends: its longest voice lasts 32767 ticks, and the player's tick "
                  "counter wraps before it passes them"}),
    ByTitle());

// A song naming more instruments than are looked up may sound by those
// behind them: its check never calls its render silence.
TEST(CheckMelody, InstrumentsBehindThoseLookedUpMayYetSound) {
  songs::Song song;
  song.voices[0].notes = {{48, 4}};
  // 1100 different names, above the 1024 that are looked up, so some are left of which the check
  // knows nothing.
  for (int i = 0; i < 1100; ++i) song.voices[0].timbres.push_back({0, "i" + std::to_string(i)});
  TempDir dir;
  // With no bank none of the names can be found, which for a shorter list, as in the no_bank case,
  // does bring the line about silence.
  dir.write("m.rec", record("", {entry("many", songs::rol(song))}));
  const Result r = run(dir.path(), {"--check", "m.rec"});
  EXPECT_EQ(r.status, 1);
  // Looks for the one line instead of comparing the whole report, whose other lines are not the
  // matter here.
  EXPECT_NE(r.out.find("PROBLEM: melody 1 many: more than 1024 instruments"), std::string::npos);
  EXPECT_EQ(r.out.find("silence"), std::string::npos) << r.out;
}

}  // namespace
