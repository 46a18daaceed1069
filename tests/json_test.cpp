// The JSON documents: the rule that shows a name as text and hex, the frame
// that writes a document as it goes, and each document of the built tool
// parsed back and compared, field by field, with the report it stands for.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "fixture.h"
#include "json/document.h"
#include "json/name.h"

using namespace fixture;
using nlohmann::json;

namespace {

// Names as a record file may hold them: text, bytes of other code pages,
// control bytes, and UTF-8 that is cut, overlong or a surrogate.
struct NameCase {
  const char* title;
  Bytes bytes;      // the 20-byte field, up to its NUL
  std::string text; // what the document gives, as UTF-8
  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }
};

const std::vector<NameCase> kNames{
    {"ascii", "alpha", "alpha"},
    {"utf8_kept", "caf\xC3\xA9 \xF0\x9F\x8E\xB5", "café 🎵"},
    {"latin1_byte", "caf\xE9", "cafΘ"},
    {"c1_alone", "\x85\x9B", "à¢"},
    {"c1_in_utf8", "a\xC2\x85z", "a\u0085z"},
    {"controls", "a\x01\x1B[2J\n\tb\x7F", "a\x01\x1B[2J\n\tb\x7F"},
    {"cut_sequence", "ab\xE2\x82", "abΓé"},
    {"overlong", "\xC0\xAF\xE0\x80\xAF", "└»αÇ»"},
    {"surrogate", "\xED\xA0\x80", "φáÇ"},
    {"above_unicode", "\xF4\x90\x80\x80", "⌠ÉÇÇ"},
    {"every_high_row", "\x80\xA0\xB0\xC4\xDB\xEF\xF0\xFF", "Çá░─█∩≡\u00a0"},
    {"full_field", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
};

std::string hex_of(const Bytes& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    out += digits[static_cast<unsigned char>(c) >> 4];
    out += digits[static_cast<unsigned char>(c) & 0xF];
  }
  return out;
}

Bytes bytes_of_hex(const std::string& hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  }
  return out;
}

class Name : public ::testing::TestWithParam<NameCase> {};

TEST_P(Name, GivesTextAndTheExactBytes) {
  const NameCase& c = GetParam();
  const zavorin::json::Value name = zavorin::json::name(c.bytes + Bytes(3, '\0') + "tail");
  EXPECT_EQ(name["text"].get<std::string>(), c.text);
  EXPECT_EQ(name["hex"].get<std::string>(), hex_of(c.bytes));
  // The dump is valid JSON on one line, and holds no control byte of its
  // own: each one is escaped.
  const std::string text = zavorin::json::dump(name);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << i;
    if (byte == 0xC2 && i + 1 < text.size()) {
      EXPECT_FALSE(static_cast<unsigned char>(text[i + 1]) <= 0x9F) << i;
    }
  }
  EXPECT_EQ(json::parse(text)["text"].get<std::string>(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Names, Name, ::testing::ValuesIn(kNames), ByTitle());

TEST(Dump, EscapesEveryControlCharacter) {
  EXPECT_EQ(zavorin::json::dump(zavorin::json::Value("\x01\n\x1F\x7F\xC2\x80\xC2\x9F\xC2\xA0")),
            "\"\\u0001\\n\\u001f\\u007f\\u0080\\u009f\xC2\xA0\"");
}

std::string written;
void collect(std::string_view text) { written.append(text); }

TEST(Document, WritesEachMemberOfALinesContainerOnItsOwnLine) {
  written.clear();
  {
    zavorin::json::Document document(collect);
    document.open_object();
    document.text("file", "m.rec");
    document.open_array("empty");
    document.close();
    document.open_array("items");
    document.element(zavorin::json::Value{{"a", 1}, {"b", "x"}});
    document.open_object(zavorin::json::Layout::line);
    document.number("n", -7);
    document.decimal("s", 90.125);
    document.decimal("inf", 1e308 * 10);
    document.flag("f", true);
    document.name("name", Bytes("a\x01\xE9\0b", 5));
    document.open_array("p");
    document.element_text("x\ny");
    document.close();
    document.close();
    document.close();
    document.field("last", nullptr);
    document.close();
  }
  EXPECT_EQ(written,
            "{\n\"file\":\"m.rec\",\n\"empty\":[],\n\"items\":[\n{\"a\":1,\"b\":\"x\"},\n"
            "{\"n\":-7,\"s\":90.125,\"inf\":null,\"f\":true,\"name\":{\"text\":\"a\\u0001Θ\","
            "\"hex\":\"6101e9\"},\"p\":[\"x\\ny\"]}\n],\n\"last\":null\n}\n");
  EXPECT_EQ(json::parse(written)["items"][1]["name"]["text"], "a\x01Θ");

  // A document left open stays unended, as far as it was made: no reader
  // takes it for a whole one.
  written.clear();
  {
    zavorin::json::Document cut(collect);
    cut.open_object();
    cut.open_array("items");
    cut.element(1);
  }
  EXPECT_EQ(written, "{\n\"items\":[\n1");
  EXPECT_FALSE(json::accept(written));
}

// The people's listing line of a melody, piped: the name's bytes as they are.
std::string line(const json& melody) {
  return "RECORD N:" + std::to_string(melody["number"].get<int>()) + "   /CODE NAME:" +
         bytes_of_hex(melody["name"]["hex"].get<std::string>()) + "\n";
}

TEST(ListDocument, HoldsWhatTheListingHolds) {
  TempDir dir;
  std::vector<Bytes> entries;
  std::vector<std::int64_t> offsets;
  std::int64_t at = 16 + 40;  // behind a bank block of 40 bytes
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    entries.push_back(entry(kNames[i].bytes, rol(200 + i)));
    offsets.push_back(at);
    at += static_cast<std::int64_t>(entries.back().size());
  }
  dir.write("m.rec", record(bnk(40), entries));
  const Result people = run(dir.path(), {"-l", "m.rec"});
  for (const auto& words : std::vector<std::vector<std::string>>{
           {"--json", "-l", "m.rec"}, {"--json", "--list", "m.rec"}}) {
    const Result r = run(dir.path(), words);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_TRUE(json::accept(r.out)) << r.out;
    const json document = json::parse(r.out);
    EXPECT_EQ(document["file"], "m.rec");
    const json& melodies = document["melodies"];
    ASSERT_EQ(melodies.size(), kNames.size());
    std::string lines;
    for (std::size_t i = 0; i < kNames.size(); ++i) {
      const json& melody = melodies[i];
      SCOPED_TRACE(kNames[i].title);
      EXPECT_EQ(melody["number"], i + 1);
      EXPECT_EQ(melody["name"]["text"], kNames[i].text);
      EXPECT_EQ(melody["name"]["hex"], hex_of(kNames[i].bytes));
      EXPECT_EQ(melody["offset"], offsets[i]);
      EXPECT_EQ(melody["size"], 200 + i - 188);
      lines += line(melody);
    }
    EXPECT_OUTPUT(people.out, framed(lines));
  }
}

TEST(ListDocument, NoneForAFileThatFailsAnUnendedOneForDamageAndAFailedWriteFails) {
  TempDir dir;
  dir.write("short.rec", "ZKR-ROLS1\x1A");
  dir.write("cut.rec", record_with_count("", 2, entry("whole", rol(230)) + entry("cut", rol(230)).substr(0, 40)));
  for (const char* name : {"gone.rec", "short.rec"}) {
    const Result r = run(dir.path(), {"--json", "-l", name});
    EXPECT_EQ(r.status, 1) << name;
    EXPECT_EQ(r.out, "") << name;
    EXPECT_NE(r.err.find("REC error :"), std::string::npos) << name;
  }
  const Result r = run(dir.path(), {"--json", "-l", "cut.rec"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "{\n\"file\":\"cut.rec\",\n\"melodies\":[\n{\"number\":1,\"name\":{\"text\":"
                   "\"whole\",\"hex\":\"77686f6c65\"},\"offset\":16,\"size\":42}");
  EXPECT_EQ(r.err, "REC error :cut.rec file damaged...\n");

  // A file name is text too, whatever its bytes.
  if (kPosix) {
    dir.write("m\xE9\x01.rec", kEmptyRecord);
    const Result named = run(dir.path(), {"--json", "-l", "m\xE9\x01.rec"});
    EXPECT_EQ(named.out, "{\n\"file\":\"mΘ\\u0001.rec\",\n\"melodies\":[]\n}\n");
  }

  // A document that cannot be written fails the run, even a check that
  // finds nothing wrong.
  dir.write("m.rec", kEmptyRecord);
  for (const char* word : {"-l", "--check"}) {
    EXPECT_EQ(run(dir.path(), {"--json", word, "m.rec"}).status, 0) << word;
    EXPECT_NE(run(dir.path(), {"--json", word, "m.rec"}, {.full_stdout = true}).status, 0) << word;
  }
}

}  // namespace
