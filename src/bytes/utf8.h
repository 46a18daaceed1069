// UTF-8 as names hold it: where a valid character stands in bytes that are
// not always text.
#pragma once

#include <cstddef>

namespace zavorin {

// The length (1 to 4) of the valid UTF-8 character that starts at `p`,
// within the `size` bytes there; 0 where none starts there: a byte that
// cannot lead one, a cut sequence, an overlong form, a surrogate, or a
// character above U+10FFFF.
std::size_t utf8_character(const unsigned char* p, std::size_t size);

}  // namespace zavorin
