// Reading the melody name: what is stored, and what is left unread.
#include "record/melody_name.h"

#include <gtest/gtest.h>

#include "fixture.h"

using fixture::Bytes;

namespace {

struct NameCase {
  const char* title;
  Bytes input;
  bool found;
  Bytes field;  // the stored word, before its NUL padding
  Bytes rest;   // what a later reader of the input still gets
  bool cut = false;

  friend void PrintTo(const NameCase& c, std::ostream* os) { *os << c.title; }
};

class ReadMelodyName : public ::testing::TestWithParam<NameCase> {};

TEST_P(ReadMelodyName, StoresOneWordAndLeavesTheRest) {
  const NameCase& c = GetParam();
  fixture::TempDir dir;
  dir.write("in", c.input);
  const zavorin::File input = zavorin::open_regular((dir / "in").string().c_str(), zavorin::Access::read);
  ASSERT_TRUE(input);
  unsigned char field[zavorin::kNameSize];
  std::fill(std::begin(field), std::end(field), 0xAA);

  const zavorin::NameRead read = zavorin::read_melody_name(input, field);
  EXPECT_EQ(read.ending == zavorin::NameRead::Ending::word, c.found);
  EXPECT_EQ(read.cut, c.cut);
  Bytes expected = c.field;
  expected.resize(zavorin::kNameSize, '\0');
  if (c.found) {
    EXPECT_EQ(Bytes(reinterpret_cast<char*>(field), sizeof field), expected);
  }
  char rest[64];
  const std::int64_t n = zavorin::read_some(input, rest, sizeof rest);
  EXPECT_EQ(Bytes(rest, static_cast<std::size_t>(n > 0 ? n : 0)), c.rest);
}

INSTANTIATE_TEST_SUITE_P(
    Inputs, ReadMelodyName,
    ::testing::Values(NameCase{"word_then_line_end", "tune\nnext", true, "tune", "\nnext"},
                      NameCase{"leading_white_space", "\t\v\f\r tune two", true, "tune", " two"},
                      NameCase{"end_of_input", "tune", true, "tune", ""},
                      NameCase{"ends_at_nul", Bytes("ab\0cd", 5), true, "ab", Bytes("\0cd", 3)},
                      NameCase{"longer_keeps_twenty", "abcdefghijklmnopqrstuvwxyz rest", true, "abcdefghijklmnopqrst", " rest", true},
                      NameCase{"exactly_twenty", "abcdefghijklmnopqrst rest", true, "abcdefghijklmnopqrst", " rest"},
                      // 19 bytes, then a two-byte character across the cut.
                      NameCase{"cut_before_a_character", "abcdefghijklmnopqrs\xC3\xA9z rest", true, "abcdefghijklmnopqrs", " rest", true},
                      // Six three-byte characters and more: 18 bytes are kept.
                      NameCase{"cut_between_characters", "\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91 x", true,
                               "\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91\xE2\x96\x91", " x", true},
                      // Not UTF-8: cut after 20 bytes, whatever they are.
                      NameCase{"cut_bytewise_when_not_utf8", "\xFF" "bcdefghijklmnopqrs\xC3\xA9z", true, "\xFF" "bcdefghijklmnopqrs\xC3", "", true},
                      NameCase{"high_bytes", "\xC4\xB0\xFF ok", true, "\xC4\xB0\xFF", " ok"},
                      NameCase{"empty_input", "", false, "", ""},
                      NameCase{"only_white_space", " \n\t", false, "", ""},
                      NameCase{"nul_before_word", Bytes("  \0name", 7), false, "", Bytes("\0name", 5)}),
    fixture::ByTitle());

}  // namespace
