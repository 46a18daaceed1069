// What kind of file a name holds, as its first bytes tell it: a record
// file, a ROL song or a BNK bank. The one judgement every word makes of a
// file it is given as a record file or as a bank, so that a file given in
// the wrong place is told as what it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "system/system.h"

namespace zavorin {

// A record file begins with its signature. A file without it is a ROL song
// where it begins with the version words 0.4, holds the whole 197-byte
// header of one, and could not be read as a record file at all: the
// directory offset its bytes 10 to 13 would give points outside it (a
// song's signature text, or its NULs, stands there). It is a BNK bank where
// its bytes 2 to 7 are "ADLIB-". Any other file is `unknown`: an old record
// file written without the signature, a damaged one, or another file, which
// each word judges as it always has.
enum class FileKind { record, song, bank, unknown };

// The first bytes the judgement reads.
inline constexpr std::size_t kKindHeadSize = 14;

// The kind the first `size` bytes at `head` tell, of a file of `file_size`
// bytes in all.
FileKind kind_of(const unsigned char* head, std::size_t size, std::int64_t file_size);

// Reads the first bytes of `file` and tells its kind. False where they
// cannot be read.
bool read_kind(const File& file, FileKind& kind);

// "a ROL song", "a BNK bank", "a record file".
std::string_view kind_phrase(FileKind kind);

// What the error line says of a file named `name`, of `kind`, given where a
// record file (`wanted` Kind::rec) or a bank (Kind::bnk) is needed: what it
// is, and what to do instead, such as "is a ROL song, not a record file;
// make one with --new song.rol RECORD NAME". Empty where the kind may be
// the one wanted. `shown` is the file's name as the line shows it.
std::string wrong_kind_text(FileKind kind, Kind wanted, const std::string& shown);

// Reads the kind of `file` and refuses, with one error line that names it
// as a file of `wanted`, a file that is told to be of another kind; "read
// failed" where its first bytes cannot be read. True where it may be what
// is wanted.
bool refuse_wrong_kind(const File& file, Kind wanted, const char* name);

}  // namespace zavorin
