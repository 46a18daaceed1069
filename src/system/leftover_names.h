// The names of the files the tool leaves beside a file it writes while it
// writes it: STEM.zavorin-XXXXXX for the new content, and, where a replace
// moves the old file aside, STEM.zavorin-old-XXXXXX, XXXXXX being six of
// [A-Za-z0-9] with a capital, a small letter and a digit among them. STEM is the file's own name, or, where that name is too
// long for its folder to take a suffix behind it, its first whole UTF-8
// characters, '~' and 16 hex digits of a digest of the whole name, so that
// no two files share a stem. Plain rules on bytes, the same on every
// system; the seam applies them to the folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zavorin {

inline constexpr std::string_view kTemporaryInfix = ".zavorin-";
inline constexpr std::string_view kMovedAsideInfix = ".zavorin-old-";
inline constexpr std::size_t kLeftoverLetters = 6;

// FNV-1a, 64 bits: a digest of a name, not a guard against anyone who
// makes names to collide.
std::uint64_t name_digest(std::string_view bytes);

// The stem of the leftovers of a file named `name` (its last part alone)
// in a folder that takes names of up to `limit` bytes.
std::string leftover_stem(std::string_view name, std::size_t limit);

// Six letters of [A-Za-z0-9], drawn at random until a capital, a small
// letter and a digit are among them, for a new leftover's name.
std::string leftover_letters();

// What `rest`, a name with a file's stem cut off its front, tells: a
// temporary file, an old file moved aside, or neither (any other name).
enum class LeftoverKind { none, temporary, moved_aside };
LeftoverKind leftover_kind(std::string_view rest);

}  // namespace zavorin
