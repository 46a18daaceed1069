// The two writers of a report, given the same facts and problems: what the
// lines for people and the JSON document make of each, side by side.
#include "report/writer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "console/console.h"
#include "json/value.h"

using namespace zavorin;
using namespace zavorin::reports;

namespace {

// What `write` prints on standard output.
template <typename Write>
std::string printed_by(Write write) {
  testing::internal::CaptureStdout();
  write();
  flush_output();
  return testing::internal::GetCapturedStdout();
}

// A check of a record file of 40 bytes without a signature, holding one
// melody too short for a song: a problem of the file and one of the
// melody.
bool short_check(Writer& out) {
  out.check_begin({"r.rec", false, 40});
  out.signature(false);
  out.problem({Topic::signature, {}, {}, "signature: not ZKR-ROLS1"});
  out.directory({40, 14, true, false});
  out.bank_place({BankFrom::own, "r.rec", 14, 0});
  out.bank_end();
  out.melody_count(1);
  out.melodies_begin();
  Melodies named;
  named.add(1);
  out.melody_begin({1, "intro", 16, 0});
  out.problem({Topic::melody_size, {}, named, "melody 1 intro: too short for a song"});
  out.melody_end();
  out.entries(1, 1, false);
  out.tail(0);
  out.lacking(false, "r.rec", Remedy::fill);
  return out.check_end();
}

TEST(Writers, EachProblemIsALineForPeopleAndAnItemOfItsMelodyOrFileInJson) {
  bool text_clean = true;
  const std::string text = printed_by([&] { text_clean = short_check(*text_writer()); });
  EXPECT_FALSE(text_clean);
  EXPECT_EQ(text,
            "record file: r.rec, 40 bytes\n"
            "PROBLEM: signature: not ZKR-ROLS1\n"
            "directory: offset 14 of 40 bytes\n"
            "bank: none\n"
            "melodies: 1 counted\n"
            "RECORD N:1   /CODE NAME:intro\n"
            "  size: 0 bytes\n"
            "PROBLEM: melody 1 intro: too short for a song\n"
            "entries: 1 whole of 1 counted\n"
            "tail: none\n"
            "result: 2 problems\n");

  bool json_clean = true;
  const std::string document = printed_by([&] { json_clean = short_check(*json_writer()); });
  EXPECT_FALSE(json_clean);
  const json::Value value = json::Value::parse(document);
  EXPECT_EQ(value["problems"], json::Value::array({"signature: not ZKR-ROLS1"}));
  EXPECT_EQ(value["problem_count"], 2);
  ASSERT_EQ(value["melodies"].size(), 1u);
  EXPECT_EQ(value["melodies"][0]["problems"],
            json::Value::array({"melody 1 intro: too short for a song"}));
  EXPECT_EQ(value["bank"]["status"], "none");
  EXPECT_EQ(value["lacking"], false);
}

TEST(Writers, AListingThatStopsPrintsTheLinesMadeSoFarAndNoMore) {
  const std::string text = printed_by([] {
    const std::unique_ptr<Writer> out = text_writer();
    out->instruments_begin("b.bnk", false);
    const unsigned char piano[kInstrumentNameSize] = {'p', 'i', 'a', 'n', 'o'};
    const unsigned char bass[kInstrumentNameSize] = {'b', 'a', 's', 's'};
    const Instrument entries[] = {{1, piano, 0, 0, true, false, nullptr},
                                  {2, bass, 1, 0, false, false, nullptr}};
    out->instruments(entries);
    out->stop();
    put("after\n");
  });
  EXPECT_EQ(text, "ENTRY 1: piano  record 0\nENTRY 2: bass  record 1  [not read]\nafter\n");
}

TEST(Warnings, EachFindingIsToldAsItComesAndTheClosingLineLast) {
  testing::internal::CaptureStderr();
  {
    Warnings warnings;
    warnings.add({Topic::instrument_missing, {}, {}, "instrument piano missing"});
    warnings.close_with("to bring them in: zavorin --fill-bank BNK... r.rec");
    warnings.add({Topic::instrument_lost, {}, {}, "instrument bass lost"});
    warnings.finish();
  }
  // A warning of the run's last steps still comes before the closing line.
  warn("r.rec: close failed, but the change was made");
  say_last_warning();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "zavorin: instrument piano missing\n"
            "zavorin: instrument bass lost\n"
            "zavorin: r.rec: close failed, but the change was made\n"
            "zavorin: to bring them in: zavorin --fill-bank BNK... r.rec\n");
}

// A run of findings of one kind is one line: the count, the first five,
// the rest counted; a run of one is its own text; words and names are
// never rewritten, whatever they hold.
TEST(Grouping, TellsARunOfOneKindAsOneLine) {
  const auto finding = [](const std::string& name, std::vector<std::int64_t> entries = {}) {
    Problem problem{Topic::instrument_missing, std::move(entries), {}, "instrument " + name + " missing"};
    problem.group("melody 1 {n}{e}: ", " instruments missing", name);
    return problem;
  };
  Problem note{Topic::bank_names, {3, 4}, {}, "bank names: x held twice"};
  note.severity = Severity::note;
  note.group("bank names: ", " names held twice", "x by entries 3-4", true);
  Problem alone{Topic::tail, {}, {}, "tail: 4 bytes"};
  std::string told;
  const auto print = [&](Severity severity, std::string_view text) {
    told += (severity == Severity::note ? "note: " : "PROBLEM: ") + std::string(text) + "\n";
  };
  Grouping grouping;
  for (const char* name : {"a{n}", "b", "c", "d", "e", "f", "g"}) grouping.add(finding(name), print);
  grouping.add(note, print);
  grouping.add(note, print);
  grouping.add(alone, print);
  grouping.add(finding("h"), print);
  grouping.flush(print);
  EXPECT_EQ(told,
            "PROBLEM: melody 1 {n}{e}: 7 instruments missing: a{n}, b, c, d, e and 2 more\n"
            "note: bank names: 2 names held twice (4 entries): x by entries 3-4, x by entries 3-4\n"
            "PROBLEM: tail: 4 bytes\n"
            "PROBLEM: instrument h missing\n");
}

TEST(Grouping, WritesConsecutiveNumbersAsRanges) {
  const struct {
    std::vector<std::int64_t> numbers;
    std::size_t most;
    const char* text;
  } rows[] = {
      {{20, 21, 22, 23, 24, 25}, 5, "20-25"},
      {{3, 5, 7, 8, 9}, 5, "3,5,7-9"},
      {{1, 3, 5, 7, 9, 11, 12}, 5, "1,3,5,7,9 and 2 more"},
      {{670}, 5, "670"},
      {{}, 5, ""},
  };
  for (const auto& row : rows) EXPECT_EQ(ranges_text(row.numbers, row.most), row.text) << row.text;
}

}  // namespace
