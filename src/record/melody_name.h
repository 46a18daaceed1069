// Reading the name of a melody from the console.
#pragma once

#include <cstddef>

#include "record/record_file.h"

namespace zavorin {

// Reads one word from `input` into the name field: leading white space (bytes 9
// to 13 and 32) is skipped, and the word ends at white space, a NUL byte or
// the end of input. Its first kNameSize bytes are kept and the rest dropped;
// the field is zero behind a shorter word. The byte that ends the word is
// left unread where the input can seek back. On a terminal the rest of the
// typed line is read and dropped, so that no shell ever runs it as a
// command. False when no word comes before the end of input or a NUL.
bool read_melody_name(const File& input, unsigned char (&field)[kNameSize]);

}  // namespace zavorin
