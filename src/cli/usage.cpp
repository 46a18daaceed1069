#include "cli/usage.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "console/console.h"

namespace zavorin {
namespace {

// The texts are written in code page 437, where the banners take their box
// and block glyphs from. This table turns each glyph byte into the same
// glyph in UTF-8; with ZAVORIN_CONSOLE=cp437 the bytes are written as they
// are, for a console or emulator that shows code page 437.
struct Glyph {
  char cp437;
  std::string_view utf8;
};

constexpr Glyph kGlyphs[] = {
    {'\xC4', "\u2500"},  // horizontal line
    {'\xB0', "\u2591"},  // light shade
    {'\xB1', "\u2592"},  // medium shade
    {'\xB2', "\u2593"},  // dark shade
    {'\xFE', "\u25A0"},  // small black square
};

// Only the exact value "cp437" chooses the raw bytes; anything else, unset
// or empty, keeps UTF-8.
bool console_is_cp437() {
  static const bool cp437 = [] {
    const char* value = std::getenv("ZAVORIN_CONSOLE");
    return value != nullptr && std::strcmp(value, "cp437") == 0;
  }();
  return cp437;
}

void put_text(std::string_view cp437) {
  if (console_is_cp437()) {
    put(cp437);
    return;
  }
  std::string out;
  for (const char byte : cp437) {
    std::string_view glyph(&byte, 1);
    for (const Glyph& g : kGlyphs) {
      if (g.cp437 == byte) glyph = g.utf8;
    }
    out += glyph;
  }
  put(out);
}

std::string run(char glyph, std::size_t count) { return std::string(count, glyph); }

const std::string kRule = run('\xC4', 77) + "\n";

constexpr std::string_view kCredit = "zavorin: songs and one bank in a record file";

}  // namespace

void print_banner() {
  if (quiet()) return;
  put_text(kRule);
  put_text(run('\xB0', 12) + run('\xB1', 10) + run('\xB2', 7) + " ROL,BNK file converter  " +
           run('\xFE', 3) + "\n");
  put_text(kRule);
}

void print_usage() {
  put_text(" ZAVORIN   <Option>   <ROL/BNK file:input>  <RECORD file:output>\n");
  put_text("\t   " + run('\xC4', 43) + "\n");
  put_text("\t   \xFEOPTION\xFE\n");
  put_text(" \t     -n        : NEW RECORD FILE(defult),INPUT ROL DATA\n");
  put_text(" \t     -a\t       : ADD RECORD FILE(Only ROL file)\n");
  put_text(" \t     -b\t       : BNK DATA ADJUST\n");
  put_text(" \t     -l        : LIST of MELODY\n");
  put_text(kRule);
}

void print_closing() {
  if (quiet()) return;
  put_text(kRule);
  put_text("  \t               " + run('\xFE', 8) + " " + std::string(kCredit) + "\n");
  put_text(kRule);
}

}  // namespace zavorin
