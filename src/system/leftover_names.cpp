#include "system/leftover_names.h"

#include <random>

namespace zavorin {
namespace {

constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_letter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// Six letters with a capital, a small letter and a digit among them, as
// the tool draws them: a word that someone types there ("backup",
// "notes1") lacks one of the three, and is never taken for the tool's.
bool drawn_letters(std::string_view text) {
  if (text.size() != kLeftoverLetters) return false;
  bool capital = false;
  bool small = false;
  bool digit = false;
  for (const char c : text) {
    if (!is_letter(c)) return false;
    capital = capital || (c >= 'A' && c <= 'Z');
    small = small || (c >= 'a' && c <= 'z');
    digit = digit || (c >= '0' && c <= '9');
  }
  return capital && small && digit;
}

}  // namespace

std::uint64_t name_digest(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3u;
  }
  return hash;
}

std::string leftover_stem(std::string_view name, std::size_t limit) {
  // The longer of the two suffixes decides, so that both shapes share the
  // stem.
  const std::size_t suffix = kMovedAsideInfix.size() + kLeftoverLetters;
  if (name.size() + suffix <= limit) return std::string(name);
  constexpr std::size_t kDigestPart = 1 + 16;  // '~' and 16 hex digits
  std::size_t kept = limit > suffix + kDigestPart ? limit - suffix - kDigestPart : 0;
  if (kept > name.size()) kept = name.size();
  // Cut between two characters, never inside one.
  while (kept > 0 && (static_cast<unsigned char>(name[kept]) & 0xC0) == 0x80) --kept;
  std::string stem(name.substr(0, kept));
  stem += '~';
  const std::uint64_t hash = name_digest(name);
  for (int shift = 60; shift >= 0; shift -= 4) stem += "0123456789abcdef"[(hash >> shift) & 0xF];
  return stem;
}

std::string leftover_letters() {
  // One engine a thread: the jobs that write every melody draw at once.
  static thread_local std::mt19937_64 pick{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> letter(0, sizeof kLetters - 2);
  std::string letters;
  while (!drawn_letters(letters)) {
    letters.clear();
    for (std::size_t i = 0; i < kLeftoverLetters; ++i) letters += kLetters[letter(pick)];
  }
  return letters;
}

LeftoverKind leftover_kind(std::string_view rest) {
  if (rest.substr(0, kMovedAsideInfix.size()) == kMovedAsideInfix &&
      drawn_letters(rest.substr(kMovedAsideInfix.size()))) {
    return LeftoverKind::moved_aside;
  }
  if (rest.substr(0, kTemporaryInfix.size()) == kTemporaryInfix &&
      drawn_letters(rest.substr(kTemporaryInfix.size()))) {
    return LeftoverKind::temporary;
  }
  return LeftoverKind::none;
}

}  // namespace zavorin
