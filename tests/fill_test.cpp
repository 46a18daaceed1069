// The bank of a record file as the user shapes it, through the built tool:
// --fill-bank, --instruments, --extract-bank, and the warnings of -b where
// the bank falls short of the melodies.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bytes/utf8.h"
#include "console/console.h"
#include "fixture.h"
#include "songs.h"

using namespace fixture;

namespace {

// A percussive song whose voice v names the instrument names[v] (none
// where that is empty), or a melodic one, whose voices 9 and 10 are not
// played.
Bytes song_naming(std::vector<Bytes> names, std::uint8_t mode = 0) {
  songs::Song song;
  song.mode = mode;
  for (std::size_t v = 0; v < names.size(); ++v) {
    if (names[v].empty()) continue;
    song.voices[v].notes = {{48, 4}};
    song.voices[v].timbres = {{0, names[v]}};
  }
  return songs::rol(song);
}

Bytes record_of(const Bytes& bank, const std::vector<Bytes>& songs) {
  std::vector<Bytes> entries;
  for (std::size_t i = 0; i < songs.size(); ++i) entries.push_back(entry("m" + std::to_string(i + 1), songs[i]));
  return record(bank, entries);
}

// A bank as the builder lays it out, with a record of 30 letters `first`,
// the next letter, and so on, for each name.
songs::Bank names(std::vector<Bytes> list, char first = 'A') {
  songs::Bank bank;
  for (std::size_t i = 0; i < list.size(); ++i) {
    bank.records.push_back(Bytes(30, static_cast<char>(first + static_cast<int>(i))));
  }
  bank.names = std::move(list);
  return bank;
}
songs::Bank names(std::vector<Bytes> list, const std::function<void(songs::Bank&)>& change) {
  songs::Bank bank = names(std::move(list));
  change(bank);
  return bank;
}
Bytes letters(char c) { return Bytes(30, c); }

// A filled bank, field by field: the header, the name list at 28 and the
// records right behind it.
struct Listed {
  std::uint16_t record;
  std::uint8_t flag;
  Bytes name;
};
Bytes laid_out(std::uint16_t used, const std::vector<Listed>& list, const Bytes& records,
               const Bytes& filler = Bytes(8, '\0'), const Bytes& version = Bytes("\1\0", 2)) {
  const auto count = static_cast<std::int32_t>(list.size());
  Bytes out = version + "ADLIB-" + le16(static_cast<std::int16_t>(used)) +
              le16(static_cast<std::int16_t>(count)) + le32(28) + le32(28 + 12 * count) + filler;
  for (const Listed& e : list) {
    Bytes name = e.name;
    name.resize(9, '\0');
    out += le16(static_cast<std::int16_t>(e.record)) + Bytes(1, static_cast<char>(e.flag)) + name;
  }
  return out + records;
}

struct FillCase {
  const char* title;
  Bytes old;                   // the bank block
  std::vector<Bytes> songs;    // the melodies
  std::vector<Bytes> given;    // the BNK files, given in this order as b1.bnk, b2.bnk, ...
  Bytes made;                  // the new bank; where empty, the record file stays
  std::string err;
  friend void PrintTo(const FillCase& c, std::ostream* os) { *os << c.title; }
};

class Fills : public ::testing::TestWithParam<FillCase> {};

TEST_P(Fills, GiveTheMelodiesWhatThePlayerFinds) {
  const FillCase& c = GetParam();
  TempDir dir;
  const Bytes old = record_of(c.old, c.songs);
  dir.write("m.rec", old);
  std::vector<std::string> args{"--fill-bank"};
  for (std::size_t i = 0; i < c.given.size(); ++i) {
    const std::string name = "b" + std::to_string(i + 1) + ".bnk";
    dir.write(name, c.given[i]);
    args.push_back(name);
  }
  args.push_back("m.rec");
  const Result r = run(dir.path(), args);
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_OUTPUT(r.err, c.err);
  EXPECT_EQ(r.status, 0);
  const Bytes now = dir.read("m.rec");
  EXPECT_TRUE(now == (c.made.empty() ? old : record_of(c.made, c.songs)))
      << "the record file is not the one expected";
  // What the fill made is as the player reads it: a second fill keeps it.
  if (!c.made.empty()) {
    const Result again = run(dir.path(), {"--fill-bank", "m.rec"});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(dir.read("m.rec") == now);
  }
}

const std::string kTaken = "zavorin: instrument ";
std::string unchanged() {
  return "zavorin: the bank would stay as it is, byte for byte: m.rec not rewritten\n";
}

INSTANTIATE_TEST_SUITE_P(
    Banks, Fills,
    ::testing::Values(
        // Taken from the first bank in which the player finds it, as that
        // bank spells it; the old record area, padded to whole records,
        // keeps its indices.
        FillCase{"missing_taken_from_the_first_of_two",
                 songs::bnk(names({"bass2", "piano1"})) + "1234567",
                 {song_naming({"piano1", "strings"})},
                 {songs::bnk(names({"flute", "STRINGS"}, 'K')), songs::bnk(names({"strings"}, 'X'))},
                 laid_out(3, {{0, 1, "bass2"}, {1, 1, "piano1"}, {3, 1, "STRINGS"}},
                          letters('A') + letters('B') + "1234567" + Bytes(23, '\0') + letters('L')),
                 kTaken + "STRINGS taken from b1.bnk\n"},
        FillCase{"lost_to_the_order",
                 [] {
                   Bytes bank = songs::bnk(names({"piano1", "flute", "bass2"}));
                   return bank.replace(20, 8, "FILLER!!");
                 }(),
                 {song_naming({"piano1", "bass2"})},
                 {},
                 laid_out(3, {{2, 1, "bass2"}, {1, 1, "flute"}, {0, 1, "piano1"}},
                          letters('A') + letters('B') + letters('C'), "FILLER!!"),
                 "zavorin: 2 instruments put back in reach by the order: piano1, bass2\n"},
        // Of the holders of one name, only those a read entry holds it for
        // leave; those no player reads, sharing it among themselves alone,
        // stay.
        FillCase{"a_name_held_twice",
                 songs::bnk(names({"bass2", "piano1", "PIANO1", "snare", "", "", "oboe", "OBOE"},
                                  [](songs::Bank& b) {
                                    b.used = 4;
                                    b.flags = {1, 1, 1, 1, 0, 0, 0, 0};
                                  })),
                 {song_naming({"piano1", "strings"})},
                 {songs::bnk(names({"strings"}, 'S'))},
                 laid_out(4,
                          {{0, 1, "bass2"}, {1, 1, "piano1"}, {3, 1, "snare"}, {8, 1, "strings"},
                           {4, 0, ""}, {5, 0, ""}, {6, 0, "oboe"}, {7, 0, "OBOE"}},
                          letters('A') + letters('B') + letters('C') + letters('D') + letters('E') +
                              letters('F') + letters('G') + letters('H') + letters('S')),
                 kTaken + "strings taken from b1.bnk\n"
                          "zavorin: entry 3 of the bank, PIANO1, leaves the name list: entry 2 holds "
                          "that name; its record stays\n"},
        // An entry no player reads leaves for a read one, or a taken one,
        // that holds its name.
        FillCase{"unread_holders_of_a_read_name",
                 songs::bnk(names({"bass2", "piano1", "PIANO1", "strings"},
                                  [](songs::Bank& b) {
                                    b.used = 2;
                                    b.flags = {1, 1, 0, 0};
                                  })),
                 {song_naming({"strings"})},
                 {songs::bnk(names({"STRINGS"}, 'S'))},
                 laid_out(3, {{0, 1, "bass2"}, {1, 1, "piano1"}, {4, 1, "STRINGS"}},
                          letters('A') + letters('B') + letters('C') + letters('D') + letters('S')),
                 kTaken + "STRINGS taken from b1.bnk\n"
                          "zavorin: 2 entries of the bank leave the name list, each for an entry "
                          "kept or taken that holds its name; their records stay: entry 3 "
                          "(PIANO1), entry 4 (strings)\n"},
        // Nothing to take or put back in reach: a name held twice stays so.
        FillCase{"a_name_held_twice_and_nothing_needed",
                 songs::bnk(names({"bass2", "piano1", "PIANO1", "snare"})),
                 {song_naming({"piano1"})},
                 {},
                 "",
                 unchanged()},
        // An entry behind U with its flag set is read by newer players; the
        // others are read by none, and stay behind the read ones.
        FillCase{"unused_entries",
                 songs::bnk(names({"piano1", "bass2", "zither", "harp", "oboe"},
                                  [](songs::Bank& b) {
                                    b.used = 2;
                                    b.flags = {1, 1, 0, 1, 0};
                                  })),
                 {song_naming({"piano1", "oboe"})},
                 {},
                 laid_out(3,
                          {{1, 1, "bass2"}, {3, 1, "harp"}, {0, 1, "piano1"}, {2, 0, "zither"},
                           {4, 0, "oboe"}},
                          letters('A') + letters('B') + letters('C') + letters('D') + letters('E')),
                 kTaken + "piano1 put back in reach by the order\n" + kTaken + "oboe still missing\n"},
        FillCase{"an_empty_bank_block", "",
                 {song_naming({"strings", "piano1"}), song_naming({"PIANO1"})},
                 {songs::bnk(names({"piano1", "strings"}, 'P'))},
                 laid_out(2, {{1, 1, "piano1"}, {0, 1, "strings"}}, letters('Q') + letters('P')),
                 "zavorin: 2 instruments taken from b1.bnk: strings, piano1\n"},
        // The melodies whose tracks do not parse name no instrument: each
        // is told.
        FillCase{"melodies_that_do_not_parse", songs::bnk(names({"bass2"})),
                 {rol(300, 1), song_naming({"strings"}), rol(260, 2)},
                 {songs::bnk(names({"strings"}, 'S'))},
                 laid_out(2, {{0, 1, "bass2"}, {1, 1, "strings"}}, letters('A') + letters('S')),
                 "zavorin: 2 melodies whose tracks do not parse: the instruments they name are "
                 "not brought in: melody 1 m1, melody 3 m3\n" +
                     kTaken + "strings taken from b1.bnk\n"},
        FillCase{"a_name_no_bank_holds", songs::bnk(names({"bass2"})),
                 {song_naming({"tuba", "bass2"})},
                 {songs::bnk(names({"piano1"}))},
                 "",
                 kTaken + "tuba still missing\n" + unchanged()},
        // A melodic song does not play voices 9 and 10: what they name is
        // not needed.
        FillCase{"nothing_needed", songs::bnk(names({"bass2", "piano1"})),
                 {song_naming({"piano1", "", "", "", "", "", "", "", "", "tuba", "oboe"}, 1)},
                 {songs::bnk(names({"oboe", "tuba"}))},
                 "",
                 unchanged()},
        FillCase{"nothing_to_fill_into_an_empty_bank_block", "", {song_naming({"tuba"})}, {}, "",
                 kTaken + "tuba still missing\n" + unchanged()},
        // The player ends every name at its ninth byte: the bank's
        // ninebyteA is the song's NINEBYTEz, and is not taken again.
        FillCase{"a_ninth_byte_is_never_compared", songs::bnk(names({"ninebyteA", "piano1"})),
                 {song_naming({"NINEBYTEz", "piano1"})},
                 {songs::bnk(names({"NINEBYTEz"}))},
                 "",
                 unchanged()}),
    ByTitle());

// The bank block of a record file.
Bytes bank_of(const Bytes& record) {
  const auto d = static_cast<std::size_t>(static_cast<unsigned char>(record[10]) |
                                          static_cast<unsigned char>(record[11]) << 8);
  return record.substr(14, d - 14);
}

// The standard bank: 672 entries, the first 669 read, in order, with flag
// 1, then three no player reads, with empty names and flag 0.
songs::Bank standard_bank() {
  std::vector<Bytes> list;
  for (int i = 0; i < 669; ++i) {
    const std::string number = std::to_string(1000 + i);
    list.push_back("n" + number.substr(1));
  }
  list.resize(672);
  return names(list, [](songs::Bank& b) {
    b.used = 669;
    b.flags.assign(672, 1);
    b.flags[669] = b.flags[670] = b.flags[671] = 0;
  });
}

struct Identity {
  std::filesystem::file_time_type written;
  std::uint64_t inode = 0;  // 0 on Windows
  bool operator==(const Identity&) const = default;
};
Identity identity_of(const std::filesystem::path& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.string().c_str(), &status), 0);
  return {std::filesystem::last_write_time(path), static_cast<std::uint64_t>(status.st_ino)};
}

TEST(StandardBank, AFillThatBringsNothingLeavesTheFileAlone) {
  TempDir dir;
  const Bytes old = record_of(songs::bnk(standard_bank()), {song_naming({"n005", "n668", "tuba"})});
  dir.write("m.rec", old);
  // An hour back: a file written again would not keep that time.
  std::filesystem::last_write_time(dir / "m.rec", std::filesystem::last_write_time(dir / "m.rec") -
                                                       std::chrono::hours(1));
  const Identity before = identity_of(dir / "m.rec");
  const Result r = run(dir.path(), {"--fill-bank", "m.rec"});
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_OUTPUT(r.err, kTaken + "tuba still missing\n" + unchanged());
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.read("m.rec") == old);
  EXPECT_TRUE(identity_of(dir / "m.rec") == before) << "the record file was written again";
}

TEST(StandardBank, AFillThatTakesOneKeepsTheUnreadEntries) {
  TempDir dir;
  const songs::Bank standard = standard_bank();
  dir.write("m.rec", record_of(songs::bnk(standard), {song_naming({"n005", "tuba"})}));
  dir.write("tuba.bnk", songs::bnk(names({"tuba"}, 'T')));
  const Result r = run(dir.path(), {"--fill-bank", "tuba.bnk", "m.rec"});
  EXPECT_OUTPUT(r.err, kTaken + "tuba taken from tuba.bnk\n");
  EXPECT_EQ(r.status, 0);
  std::vector<Listed> list;
  Bytes records;
  for (std::uint16_t i = 0; i < 669; ++i) list.push_back({i, 1, standard.names[i]});
  list.push_back({672, 1, "tuba"});
  for (std::uint16_t i = 669; i < 672; ++i) list.push_back({i, 0, ""});
  for (const Bytes& record : standard.records) records += record;
  const Bytes made = laid_out(670, list, records + letters('T'));
  EXPECT_TRUE(bank_of(dir.read("m.rec")) == made) << "the bank is not the one expected";
}

// Banks of the shapes users meet: a common one that lacks a name two songs
// use, one that lacks half of a song's twelve and hides one it holds by its
// order, and one that holds none of them.
const std::vector<Bytes> kTwelve{"piano1", "strings", "bass2",  "flute",  "BDRUM1", "SNARE1",
                                 "TOM1",   "CYMBAL1", "HIHAT1", "oboe",   "tuba",   "harp"};
Bytes twelve_song() {
  songs::Song song;
  for (std::size_t v = 0; v < 11; ++v) {
    song.voices[v].notes = {{48, 8}, {50, 8}};
    song.voices[v].timbres = {{0, kTwelve[v]}};
  }
  song.voices[0].timbres.push_back({8, kTwelve[11]});
  return songs::rol(song);
}
// Every name of the twelve but strings, in the player's order, records 'a' on.
const Bytes kCommon = songs::bnk(names({"bass2", "BDRUM1", "CYMBAL1", "flute", "harp", "HIHAT1",
                                        "oboe", "piano1", "SNARE1", "TOM1", "tuba"},
                                       'a'));
// Six of the twelve and two others, out of order: strings, which it holds,
// is lost to the order.
const Bytes kSome = songs::bnk(names({"TOM1", "strings", "piano1", "zither", "bass2", "SNARE1",
                                      "CYMBAL1", "organ"},
                                     'A'));
const Bytes kNone = songs::bnk(names({"celesta", "glock", "marimba"}, 'X'));
const Bytes kStrings = songs::bnk(names({"strings"}, 'S'));

// The record of `name` in a bank the builder laid out.
Bytes record_in(const Bytes& bank, const std::string& name) {
  const auto count = static_cast<std::size_t>(static_cast<unsigned char>(bank[10]));
  for (std::size_t i = 0; i < count; ++i) {
    const Bytes field = bank.substr(28 + 12 * i + 3, 9);
    if (field.substr(0, field.find('\0')) == name) {
      const std::size_t index = static_cast<unsigned char>(bank[28 + 12 * i]);
      return bank.substr(28 + 12 * count + 30 * index, 30);
    }
  }
  return "";
}

TEST(RealShapes, ASongSplicedWithSomeAndFilledFromTheCommonBank) {
  TempDir dir;
  dir.write("song.rol", twelve_song());
  dir.write("some.bnk", kSome);
  dir.write("common.bnk", kCommon);
  ASSERT_EQ(run(dir.path(), {"-n", "song.rol", "m.rec"}, {.input = "song"}).status, 0);
  ASSERT_EQ(run(dir.path(), {"-b", "some.bnk", "m.rec"}).status, 0);
  const Result filled = run(dir.path(), {"--fill-bank", "common.bnk", "m.rec"});
  EXPECT_EQ(filled.status, 0);
  EXPECT_OUTPUT(filled.err,
                "zavorin: 6 instruments taken from common.bnk: harp, flute, BDRUM1, HIHAT1, oboe "
                "and 1 more\n"
                "zavorin: 6 instruments put back in reach by the order: piano1, strings, bass2, "
                "SNARE1, TOM1 and 1 more\n");
  const Result check = run(dir.path(), {"--check", "m.rec"});
  EXPECT_EQ(check.status, 0) << check.out;
  // The six taken are the common bank's records, byte for byte; the others
  // those of the bank spliced.
  const Bytes bank = bank_of(dir.read("m.rec"));
  for (const Bytes& name : kTwelve) {
    const Bytes from = record_in(kSome, name).empty() ? kCommon : kSome;
    EXPECT_TRUE(record_in(bank, name) == record_in(from, name)) << name;
  }
  // The player of --render, reading the bank taken out as a BNK file,
  // finds every instrument.
  ASSERT_EQ(run(dir.path(), {"--extract-bank", "m.rec", "filled.bnk"}).status, 0);
  EXPECT_TRUE(dir.read("filled.bnk") == bank);
  const Result render = run(dir.path(), {"--render", "1", "filled.bnk", "m.rec", "song.wav"});
  if (render.err.find("cannot render") == std::string::npos) {
    EXPECT_EQ(render.status, 0);
    EXPECT_EQ(render.err.find(" missing "), std::string::npos) << render.err;
    EXPECT_EQ(render.err.find(" lost "), std::string::npos) << render.err;
  }
}

TEST(RealShapes, ABankThatHoldsNoneTakesAllTwelve) {
  TempDir dir;
  dir.write("m.rec", record(kNone, {entry("song", twelve_song())}));
  dir.write("common.bnk", kCommon);
  dir.write("strings.bnk", kStrings);
  const Result r = run(dir.path(), {"--fill-bank", "common.bnk", "strings.bnk", "m.rec"});
  EXPECT_EQ(r.status, 0);
  // In the order the song first names them, voice 0 naming two, those
  // taken from one bank in a row on one line.
  EXPECT_OUTPUT(r.err,
                "zavorin: 2 instruments taken from common.bnk: piano1, harp\n"
                "zavorin: instrument strings taken from strings.bnk\n"
                "zavorin: 9 instruments taken from common.bnk: bass2, flute, BDRUM1, SNARE1, TOM1 "
                "and 4 more\n");
  EXPECT_EQ(run(dir.path(), {"--check", "m.rec"}).status, 0);
}

// -b, then --extract-bank: the very bytes spliced, to a file or standard
// output; refused where the record file holds no bank, or the name exists.
TEST(ExtractBank, GivesBackWhatWasSpliced) {
  TempDir dir;
  dir.write("a.b.rec", record("", {}));
  dir.write("some.bnk", kSome);
  ASSERT_EQ(run(dir.path(), {"--extract-bank", "a.b.rec"}).status, 1);
  ASSERT_EQ(run(dir.path(), {"-b", "some.bnk", "a.b.rec"}).status, 0);
  const Result r = run(dir.path(), {"--extract-bank", "a.b.rec"});
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(dir.read("a.b.bnk") == kSome);
  const Result piped = run(dir.path(), {"--extract-bank", "a.b.rec", "-"});
  EXPECT_TRUE(piped.out == kSome);
  EXPECT_EQ(piped.status, 0);
}

struct ExtractCase {
  const char* title;
  std::vector<std::string> args;
  std::string out;
  friend void PrintTo(const ExtractCase& c, std::ostream* os) { *os << c.title; }
};

class ExtractRefused : public ::testing::TestWithParam<ExtractCase> {};

TEST_P(ExtractRefused, LeavesEveryFileAsItWas) {
  TempDir dir;
  dir.write("m.rec", record(kSome, {}));
  dir.write(".rec", record(kSome, {}));
  dir.write("none.rec", record("", {}));
  dir.write("m.bnk", "mine");
  const auto before = dir.snapshot();
  const Result r = run(dir.path(), GetParam().args);
  EXPECT_OUTPUT(r.out, framed(GetParam().out));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(dir.snapshot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Banks, ExtractRefused,
    ::testing::Values(
        ExtractCase{"no_bank_block", {"--extract-bank", "none.rec"}, "REC error :none.rec holds no bank...\n"},
        ExtractCase{"the_name_exists", {"--extract-bank", "m.rec"}, "BNK error :m.bnk file exists; give -f to replace it, or another OUT...\n"},
        ExtractCase{"out_exists", {"--extract-bank", "m.rec", "m.bnk"}, "BNK error :m.bnk file exists; give -f to replace it, or another OUT...\n"},
        ExtractCase{"no_portable_stem", {"--extract-bank", ".rec"},
                    "BNK error :.bnk is not a portable file name: name the output file...\n"},
        ExtractCase{"record_missing", {"--extract-bank", "gone.rec"},
                    "REC error :gone.rec file not found...\n"}),
    ByTitle());

// --instruments: each entry of the name list with its marks; for a record
// file, the melodies that use it and the names the bank lacks.
// The lines of --instruments made again from the fields of its JSON
// document alone, in the listing's own words.
std::string instruments_report(const nlohmann::json& d) {
  const auto shown = [](const nlohmann::json& name) {
    Bytes bytes;
    const std::string hex = name["hex"];
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return zavorin::safe_name(bytes);
  };
  const auto melodies = [](const nlohmann::json& e) {
    const std::int64_t count = e["melody_count"];
    if (count == 0) return std::string();
    std::string text = count == 1 ? "  melody " : "  melodies ";
    for (std::size_t i = 0; i < e["melodies"].size(); ++i) {
      text += (i > 0 ? "," : "") + std::to_string(e["melodies"][i].get<int>());
    }
    const std::int64_t more = count - static_cast<std::int64_t>(e["melodies"].size());
    return more > 0 ? text + " and " + std::to_string(more) + " more" : text;
  };
  std::string out;
  for (const nlohmann::json& e : d["entries"]) {
    out += "ENTRY " + std::to_string(e["number"].get<int>()) + ": " + shown(e["name"]) +
           "  record " + std::to_string(e["record"].get<int>()) + (e["read"] ? "" : "  [not read]") +
           (e["lost_to_order"] ? "  [lost to order]" : "") +
           (d["kind"] == "record" ? melodies(e) : "") + "\n";
    if (e.contains("taken_from")) {
      const std::size_t from = e["taken_from"];
      out += "  instrument " + shown(e["name"]) + ": the player takes the record of entry " +
             std::to_string(from) + " (" + shown(d["entries"][from - 1]["name"]) +
             "), since the bank's order misleads its search\n";
    }
  }
  if (d["kind"] == "record") {
    for (const nlohmann::json& e : d["missing"]) out += "MISSING: " + shown(e["name"]) + melodies(e) + "\n";
  }
  return out;
}

TEST(Instruments, ListEveryEntryAndWhatIsMissing) {
  TempDir dir;
  std::vector<Bytes> entries{entry("one", song_naming({"piano1", "strings", "tuba"})),
                             entry("two", song_naming({"STRINGS"}))};
  for (int i = 3; i <= 12; ++i) entries.push_back(entry("n" + std::to_string(i), song_naming({"tuba"})));
  const Bytes bank = songs::bnk(names({"zither", "strings", "piano1", "or\x01g\xE9n"}, [](songs::Bank& b) {
    b.used = 3;
    b.flags = {1, 1, 1, 0};
    b.indexes = {0, 1, 2, 7};
  }));
  dir.write("m.rec", record(bank, entries));
  dir.write("b.bnk", bank);
  const Result r = run(dir.path(), {"--instruments", "m.rec"});
  // The search for strings settles on a range that begins at zither.
  const std::string taken =
      "  instrument strings: the player takes the record of entry 1 (zither), since the bank's "
      "order misleads its search\n";
  EXPECT_OUTPUT(r.out, framed("ENTRY 1: zither  record 0  [lost to order]\n"
                              "ENTRY 2: strings  record 1  [lost to order]  melodies 1,2\n" +
                              taken +
                              "ENTRY 3: piano1  record 2  [lost to order]  melody 1\n"
                              "ENTRY 4: or?g?n  record 7  [not read]\n"
                              "MISSING: tuba  melodies 1,3,4,5,6,7,8,9,10,11 and 1 more\n"));
  EXPECT_EQ(r.status, 0);
  const Result alone = run(dir.path(), {"--instruments", "b.bnk"});
  EXPECT_OUTPUT(alone.out, framed("ENTRY 1: zither  record 0  [lost to order]\n"
                                  "ENTRY 2: strings  record 1  [lost to order]\n" + taken +
                                  "ENTRY 3: piano1  record 2  [lost to order]\n"
                                  "ENTRY 4: or?g?n  record 7  [not read]\n"));
  EXPECT_EQ(alone.status, 0);

  // The JSON documents hold the same, the name's exact bytes too.
  for (const char* file : {"m.rec", "b.bnk"}) {
    const Result people = run(dir.path(), {"--instruments", file});
    const Result document = run(dir.path(), {"--json", "--instruments", file});
    EXPECT_EQ(document.status, 0);
    ASSERT_TRUE(nlohmann::json::accept(document.out)) << document.out;
    const nlohmann::json d = nlohmann::json::parse(document.out);
    EXPECT_EQ(d["file"], file);
    EXPECT_EQ(d["entries"][3]["name"]["hex"], "6f720167e96e");
    EXPECT_EQ(d["entries"][3]["name"]["text"], "or\x01gΘn");
    EXPECT_OUTPUT(framed(instruments_report(d)), people.out);
  }
  const Result gone = run(dir.path(), {"--json", "--instruments", "gone.rec"});
  EXPECT_EQ(gone.out, "");
  EXPECT_EQ(gone.status, 1);

  // Numbers of every length the fields allow, written in place: entries 1
  // to 1001, their records the indexes below in turn.
  const std::vector<std::uint16_t> indexes{0, 9, 10, 99, 100, 999, 1000, 9999, 10000, 65535};
  std::vector<Bytes> many;
  std::vector<std::uint16_t> records;
  for (std::size_t i = 0; i < 1001; ++i) {
    many.push_back("n" + std::to_string(i));
    records.push_back(indexes[i % indexes.size()]);
  }
  dir.write("n.bnk", songs::bnk(names(many, [&](songs::Bank& b) {
    b.used = 1;
    b.flags.assign(records.size(), 0);
    b.indexes = records;
  })));
  std::string lines;
  for (std::size_t i = 0; i < records.size(); ++i) {
    lines += "ENTRY " + std::to_string(i + 1) + ": " + many[i] + "  record " +
             std::to_string(records[i]) + (i > 0 ? "  [not read]" : "") + "\n";
  }
  EXPECT_OUTPUT(run(dir.path(), {"--instruments", "n.bnk"}).out, framed(lines));
}

// The warnings of -b: each instrument the player will not find in the new
// bank, with the melodies that use it, then how to bring them in.
struct WarnCase {
  const char* title;
  Bytes bank;
  std::string err;
  friend void PrintTo(const WarnCase& c, std::ostream* os) { *os << c.title; }
};

class SpliceWarnings : public ::testing::TestWithParam<WarnCase> {};

TEST_P(SpliceWarnings, NameWhatThePlayerWillNotFind) {
  TempDir dir;
  dir.write("m.rec", record("", {entry("one", song_naming({"piano1", "strings"})),
                                 entry("two", song_naming({"strings", "bass2"}))}));
  dir.write("b.bnk", GetParam().bank);
  const Result r = run(dir.path(), {"-b", "b.bnk", "m.rec"});
  EXPECT_OUTPUT(r.out, framed(""));
  EXPECT_OUTPUT(r.err, GetParam().err);
  EXPECT_EQ(r.status, 0);
}

const std::string kBringThem = "zavorin: to bring them in: zavorin --fill-bank BNK... m.rec\n";


INSTANTIATE_TEST_SUITE_P(
    Banks, SpliceWarnings,
    ::testing::Values(
        WarnCase{"serving", songs::bnk(names({"bass2", "piano1", "strings"})), ""},
        WarnCase{"lacking_and_out_of_order", songs::bnk(names({"strings", "piano1"})),
                 // The search for piano1 settles on a range that begins at
                 // strings; that for strings misses it.
                 "zavorin: instrument piano1: the player takes the record of entry 1 (strings), "
                 "since the bank's order misleads its search; used by melody 1\n"
                 "zavorin: instrument strings lost to the bank's order, used by melodies 1,2\n"
                 "zavorin: instrument bass2 missing from the bank, used by melody 2\n" + kBringThem},
        WarnCase{"empty", "",
                 "zavorin: 3 instruments missing from the bank: piano1 (melody 1), strings "
                 "(melodies 1,2), bass2 (melody 2)\n" +
                     kBringThem}),
    ByTitle());

// A bank out of order whose search, for a name it holds, settles on a range
// that begins at another instrument's entry: the player plays that entry's
// record (render_test proves it on AdPlug), and --check, --instruments and
// the warnings of -b say so, naming the entry, and never call it missing.
struct MisleadCase {
  const char* title;
  std::vector<Bytes> bank;   // the names, in this order
  std::vector<Bytes> song;   // the names the one melody uses
  std::string problems;      // --check's PROBLEM lines of the melody
  std::string listing;       // --instruments
  std::string warnings;      // -b
  std::vector<int> taken;    // --check --json: each instrument's taken_from, 0 for none
  friend void PrintTo(const MisleadCase& c, std::ostream* os) { *os << c.title; }
};

class MisleadingSearch : public ::testing::TestWithParam<MisleadCase> {};

TEST_P(MisleadingSearch, IsToldAsAnotherInstrumentsRecord) {
  const MisleadCase& c = GetParam();
  TempDir dir;
  const Bytes bank = songs::bnk(names(c.bank));
  dir.write("m.rec", record(bank, {entry("one", song_naming(c.song))}));
  dir.write("n.rec", record("", {entry("one", song_naming(c.song))}));
  dir.write("b.bnk", bank);

  const Result check = run(dir.path(), {"--check", "m.rec"});
  std::string problems;
  for (std::size_t at = 0, end; (end = check.out.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = check.out.substr(at, end + 1 - at);
    if (line.starts_with("PROBLEM: melody")) problems += line;
  }
  EXPECT_OUTPUT(problems, c.problems);
  EXPECT_EQ(check.status, 1);
  const Result document = run(dir.path(), {"--json", "--check", "m.rec"});
  ASSERT_TRUE(nlohmann::json::accept(document.out)) << document.out;
  const nlohmann::json report = nlohmann::json::parse(document.out);
  const nlohmann::json& instruments = report["melodies"][0]["instruments"];
  ASSERT_EQ(instruments.size(), c.taken.size());
  for (std::size_t i = 0; i < c.taken.size(); ++i) {
    EXPECT_EQ(instruments[i].value("taken_from", 0), c.taken[i]) << i;
    if (c.taken[i] == 0) continue;
    EXPECT_FALSE(instruments[i]["found"]) << i;
    EXPECT_TRUE(instruments[i]["in_bank"]) << i;
  }

  EXPECT_OUTPUT(run(dir.path(), {"--instruments", "m.rec"}).out, framed(c.listing));
  const Result spliced = run(dir.path(), {"-b", "b.bnk", "n.rec"});
  EXPECT_OUTPUT(spliced.err, c.warnings);
  EXPECT_EQ(spliced.status, 0);
}

const std::string kMisleads = ", since the bank's order misleads its search";

INSTANTIATE_TEST_SUITE_P(
    Banks, MisleadingSearch,
    ::testing::Values(
        // piano1 meets the search in the middle; the range begins at xylo.
        // organ2 and xylo the search misses.
        MisleadCase{"three_names", {"xylo", "piano1", "organ2"}, {"piano1", "organ2", "xylo"},
                    "PROBLEM: melody 1 one: instrument piano1: the player takes the record of "
                    "entry 1 (xylo)" + kMisleads + "\n"
                    "PROBLEM: melody 1 one: 2 instruments lost to the bank's order, which the "
                    "player's search misses: organ2, xylo\n",
                    "ENTRY 1: xylo  record 0  [lost to order]  melody 1\n"
                    "ENTRY 2: piano1  record 1  [lost to order]  melody 1\n"
                    "  instrument piano1: the player takes the record of entry 1 (xylo)" +
                        kMisleads + "\n"
                    "ENTRY 3: organ2  record 2  [lost to order]  melody 1\n",
                    "zavorin: instrument piano1: the player takes the record of entry 1 (xylo)" +
                        kMisleads + "; used by melody 1\n"
                    "zavorin: 2 instruments lost to the bank's order: organ2 (melody 1), xylo "
                    "(melody 1)\n" +
                        kBringThem.substr(0, kBringThem.size() - 6) + "n.rec\n",
                    {1, 0, 0}},
        // The one it takes names a control byte: shown safely in the
        // reports, as it is on standard error piped; a name the search
        // finds is not told.
        MisleadCase{"named_oddly", {"z\x01", "bass", "CELLO"}, {"bass", "cello"},
                    "PROBLEM: melody 1 one: instrument bass: the player takes the record of "
                    "entry 1 (z?)" + kMisleads + "\n",
                    "ENTRY 1: z?  record 0  [lost to order]\n"
                    "ENTRY 2: bass  record 1  [lost to order]  melody 1\n"
                    "  instrument bass: the player takes the record of entry 1 (z?)" + kMisleads +
                        "\n"
                    "ENTRY 3: CELLO  record 2  melody 1\n",
                    "zavorin: instrument bass: the player takes the record of entry 1 (z\x01)" +
                        kMisleads + "; used by melody 1\n" +
                        kBringThem.substr(0, kBringThem.size() - 6) + "n.rec\n",
                    {1, 0}}),
    ByTitle());

// The warnings of -a and -n: the added melody's instruments alone.
TEST(AddWarnings, NameWhatTheAddedMelodyLacks) {
  TempDir dir;
  dir.write("old.rol", song_naming({"oboe"}));
  dir.write("new.rol", song_naming({"piano1", "strings", "zither"}));
  const Bytes bank = songs::bnk(names({"strings", "piano1", "zither"}));
  dir.write("m.rec", record(bank, {entry("old", song_naming({"oboe"}))}));
  const Result added = run(dir.path(), {"-a", "new.rol", "m.rec"}, {.input = "new"});
  EXPECT_EQ(added.status, 0);
  EXPECT_OUTPUT(added.err,
                "zavorin: instrument piano1: the player takes the record of entry 1 (strings), "
                "since the bank's order misleads its search; used by melody 2\n"
                "zavorin: instrument strings lost to the bank's order, used by melody 2\n" +
                    kBringThem);
  const Result made = run(dir.path(), {"-n", "new.rol", "n.rec"}, {.input = "new"});
  EXPECT_EQ(made.status, 0);
  EXPECT_OUTPUT(made.err, "zavorin: n.rec holds no bank yet; splice one with -b\n");
  const Result none = run(dir.path(), {"-a", "new.rol", "n.rec"}, {.input = "again"});
  EXPECT_OUTPUT(none.err, "zavorin: n.rec holds no bank yet; splice one with -b\n");
}

// --check of a BNK file alone: its layout, its order and the names it holds
// twice, by the player's rule (case aside, and only the first 8 bytes: it
// ends every name at its ninth), with the exit status of a check. A name
// held twice is a problem only where a player reads two of its holders
// whose records differ; else it is a note, and the check passes.
TEST(CheckBank, JudgesABankAlone) {
  const auto flags = [](std::int32_t used, std::vector<std::uint8_t> each) {
    return [=](songs::Bank& bank) {
      bank.used = used;
      bank.flags = each;
    };
  };
  struct Case {
    const char* what;
    songs::Bank bank;
    std::string judged;  // the report's lines behind the records'
    int problems;        // the findings: problems and notes
    int notes;
  };
  const std::string in_order = "bank order: the used names in the player's order\n";
  const std::vector<Case> cases{
      {"each held once", names({"bass2", "piano1"}),
       in_order + "bank names: each held once\nresult: no problem\n", 0, 0},
      {"read twice, records that differ", names({"piano1", "bass2", "PIANO1"}),
       "PROBLEM: bank order: name 2 (bass2) sorts before name 1 (piano1): the player's search "
       "misses names\n"
       "PROBLEM: bank names: piano1 is held by entries 1,3 with different records: which one "
       "plays depends on the player's search\n"
       "result: 2 problems\n",
       2, 0},
      {"nine bytes read as eight", names({"ninebyteA", "ninebyteB"}),
       in_order +
           "PROBLEM: bank names: ninebyteA is held by entries 1-2 with different records: which "
           "one plays depends on the player's search\n"
           "result: 1 problem\n",
       1, 0},
      {"read twice, one record", names({"bass2", "piano1", "piano1"}, [](songs::Bank& bank) {
         bank.indexes = {0, 1, 1};
       }),
       in_order +
           "note: bank names: piano1 is held by entries 2-3, but no player can play one of them "
           "for another\n"
           "result: no problem (1 note)\n",
       0, 1},
      {"read twice, the same bytes", names({"bass2", "piano1", "piano1"}, [](songs::Bank& bank) {
         bank.records[2] = bank.records[1];
       }),
       in_order +
           "note: bank names: piano1 is held by entries 2-3, but no player can play one of them "
           "for another\n"
           "result: no problem (1 note)\n",
       0, 1},
      {"held again only where no player reads",
       names({"bass2", "piano1", "piano1", "BASS2"}, flags(2, {1, 1, 0, 0})),
       in_order +
           "note: bank names: 2 names are each held by more than one entry, but no player can "
           "play one for another (4 entries): bass2 by entries 1,4, piano1 by entries 2-3\n"
           "result: no problem (2 notes)\n",
       0, 2},
      {"read by the newer player alone", names({"bass2", "piano1", "piano1"}, flags(2, {1, 1, 1})),
       in_order +
           "PROBLEM: bank names: piano1 is held by entries 2-3 with different records: which one "
           "plays depends on the player's search\n"
           "result: 1 problem\n",
       1, 0},
      // The standard bank's shape: its last entries unread, with empty names.
      {"empty names", names({"bass2", "piano1", "", "", ""}, flags(2, {1, 1, 0, 0, 0})),
       in_order +
           "note: bank names: (empty name) is held by entries 3-5, but no player can play one "
           "of them for another\n"
           "result: no problem (1 note)\n",
       0, 1},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const Bytes bank = songs::bnk(c.bank);
    dir.write("b.bnk", bank);
    const std::size_t entries = c.bank.names.size();
    const std::string used = std::to_string(c.bank.used >= 0 ? static_cast<std::size_t>(c.bank.used) : entries);
    const std::string count = std::to_string(entries);
    const Result r = run(dir.path(), {"--check", "b.bnk"});
    EXPECT_OUTPUT(r.out, framed("bank file: b.bnk, " + std::to_string(bank.size()) +
                                " bytes\nbank version: 1.0\nbank instruments: " + used +
                                " used, " + count + " in all\nbank name list: " + count +
                                " entries at 28, inside the bank\nbank records: at " +
                                std::to_string(28 + 12 * entries) + ", inside the bank\n" +
                                c.judged))
        << c.what;
    EXPECT_EQ(r.status, c.problems > 0 ? 1 : 0) << c.what;
    // The document holds every finding, each with its grade and its
    // entries, however the lines for people group them.
    const Result json = run(dir.path(), {"--json", "--check", "b.bnk"});
    const nlohmann::json doc = nlohmann::json::parse(json.out);
    int problems = 0, notes = 0;
    for (const nlohmann::json& finding : doc["findings"]) {
      ++(finding["severity"] == "problem" ? problems : notes);
      if (finding["topic"] == "bank_names") {
        EXPECT_GE(finding["entries"].size(), 2u) << c.what;
      }
    }
    EXPECT_EQ(problems, c.problems) << c.what;
    EXPECT_EQ(notes, c.notes) << c.what;
    EXPECT_EQ(doc["problem_count"], c.problems) << c.what;
    EXPECT_EQ(doc["note_count"], c.notes) << c.what;
    EXPECT_EQ(doc["problems"].size(), static_cast<std::size_t>(c.problems)) << c.what;
    EXPECT_EQ(json.status, r.status) << c.what;
  }
}

// A large bank as real collections hold them: 10,363 entries, 13 names each
// held by a run of entries with records that differ (687 entries in all,
// one name of bytes that are not UTF-8), and a melody naming seven
// instruments, six of which it lacks. The report fits on a screen, and no byte of it
// makes grep take it for binary.
TEST(CheckBank, ALargeBankFitsOnAScreen) {
  songs::Bank bank;
  for (int i = 0; i < 10363; ++i) {
    char name[10];
    std::snprintf(name, sizeof name, "n%05d", i);
    bank.names.push_back(name);
  }
  const Bytes odd("\xff\xfe\x80\x81", 4);
  std::int64_t at = 19;
  for (int g = 0; g < 13; ++g) {
    const int run = g < 12 ? 50 : 87;
    for (int k = 0; k < run; ++k) bank.names[static_cast<std::size_t>(at + k)] = g == 0 ? odd : "same" + std::to_string(g);
    at += run + 100;
  }
  TempDir dir;
  dir.write("m.rec",
            record(songs::bnk(bank),
                   {entry("song", song_naming({"n00005", "tuba1", "tuba2", "tuba3", "tuba4",
                                               "tuba5", "tuba6"}))}));
  const Result r = run(dir.path(), {"--check", "m.rec"});
  EXPECT_EQ(r.status, 1);
  std::size_t lines = 0, problem_lines = 0;
  std::string shared, lacking;
  for (std::size_t from = 0; from < r.out.size();) {
    const std::size_t end = r.out.find('\n', from);
    const std::string line = r.out.substr(from, end - from);
    ++lines;
    if (line.rfind("PROBLEM: ", 0) == 0) ++problem_lines;
    if (line.rfind("PROBLEM: bank names: ", 0) == 0) shared = line;
    if (line.rfind("PROBLEM: melody 1 song: ", 0) == 0) lacking = line;
    from = end == std::string::npos ? r.out.size() : end + 1;
  }
  EXPECT_LE(lines, 30u + 6u) << r.out;  // the banner and the closing take six
  EXPECT_EQ(problem_lines, 3u) << r.out;  // the order, the names, the melody's lack
  EXPECT_EQ(shared,
            "PROBLEM: bank names: 13 names are each held by more than one entry with different "
            "records, so which one plays depends on the player's search (687 entries): ???? by "
            "entries 20-69, same1 by entries 170-219, same2 by entries 320-369, same3 by entries "
            "470-519, same4 by entries 620-669 and 8 more");
  EXPECT_EQ(lacking,
            "PROBLEM: melody 1 song: 6 instruments missing from the bank: tuba1, tuba2, tuba3, "
            "tuba4, tuba5 and 1 more");
  EXPECT_NE(r.out.find("result: 20 problems\n"), std::string::npos);
  // Valid UTF-8 throughout, no NUL: what grep asks of a text.
  for (std::size_t i = 0; i < r.out.size();) {
    const std::size_t length = zavorin::utf8_character(
        reinterpret_cast<const unsigned char*>(r.out.data()) + i, r.out.size() - i);
    ASSERT_GT(length, 0u) << "byte " << i;
    ASSERT_NE(r.out[i], '\0');
    i += length;
  }
#ifndef _WIN32
  // And GNU grep, where the machine has it, finds every problem line.
  dir.write("report", r.out);
  const std::string grep = "LC_ALL=C.UTF-8 grep '^PROBLEM' '" + (dir / "report").string() + "' > '" +
                           (dir / "found").string() + "' 2>&1";
  if (std::system("command -v grep >/dev/null 2>&1") == 0) {
    EXPECT_EQ(std::system(grep.c_str()), 0);
    const Bytes found = dir.read("found");
    EXPECT_EQ(std::count(found.begin(), found.end(), '\n'), 3) << found;
    EXPECT_EQ(found.find("binary"), std::string::npos) << found;
  }
#endif
}

}  // namespace
