// How a name, held as bytes that are not always text, stands in a JSON
// document: the one rule for melody and instrument names, file names and
// every string built from them.
#pragma once

#include <string>
#include <string_view>

#include "json/value.h"

namespace zavorin::json {

// `bytes` as UTF-8 text: each valid UTF-8 character is kept, and every
// other byte becomes the character code page 437 shows for it. The result
// is always valid UTF-8; control characters stay, for the dump to escape.
std::string text_of(std::string_view bytes);
// The same, in place of what `text` held.
void text_of(std::string_view bytes, std::string& text);

// The exact bytes, two lower-case hex digits each; appended to `out`.
std::string hex_of(std::string_view bytes);
void append_hex(std::string_view bytes, std::string& out);

// A name as the documents give it, the bytes up to the first NUL (all of
// them where there is none): {"text": text_of(bytes), "hex": hex_of(bytes)}.
Value name(std::string_view bytes);

}  // namespace zavorin::json
