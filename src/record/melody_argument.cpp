#include "record/melody_argument.h"

#include <cstring>
#include <string>

#include "record/output.h"

namespace zavorin {

std::int32_t number_of(const char* word) {
  if (*word == '\0') return -1;
  std::int32_t number = 0;
  for (const char* c = word; *c != '\0'; ++c) {
    if (*c < '0' || *c > '9') return -1;
    number = number * 10 + (*c - '0');
    if (number > kMaxMelodies) return -1;
  }
  return number;
}

bool find_melody(const File& record, const char* name, Directory directory, const char* word,
                 Found& found) {
  const bool digits = word[0] != '\0' && std::strspn(word, "0123456789") == std::strlen(word);
  const std::int32_t wanted = digits ? number_of(word) : -1;
  std::string numbers;
  std::int32_t matches = 0;
  const bool walked = walk_entries(record, name, directory, [&](const Entry& entry) {
    const auto* stored = reinterpret_cast<const char*>(entry.name);
    const bool match = digits ? entry.number == wanted
                              : std::string_view(stored, strnlen(stored, kNameSize)) == word;
    if (!match) return;
    if (matches++ > 0) numbers += ", ";
    numbers += std::to_string(entry.number);
    found = Found{entry.number, entry.at, entry.end()};
  });
  if (!walked) return false;
  if (matches == 0) {
    report(Kind::rec, name, std::string("has no melody ") + word);
    return false;
  }
  if (matches > 1) {
    report(Kind::rec, name, std::string("has several melodies named ") + word + ": " + numbers);
    return false;
  }
  return true;
}

}  // namespace zavorin
