#include "record/melody_choice.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "console/console.h"
#include "system/system.h"

namespace zavorin {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_portable(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '_' ||
         c == '-';
}

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The names Windows keeps for devices, whatever extension follows them.
bool is_device_name(std::string_view stem) {
  std::string word(stem);
  std::transform(word.begin(), word.end(), word.begin(), upper);
  if (word == "CON" || word == "PRN" || word == "AUX" || word == "NUL") return true;
  return word.size() == 4 && (word.starts_with("COM") || word.starts_with("LPT")) &&
         word[3] >= '1' && word[3] <= '9';
}

}  // namespace

std::string_view Melody::stored_name() const {
  const auto* text = reinterpret_cast<const char*>(name);
  return {text, strnlen(text, kNameSize)};
}

Melody melody_of(const EntryHead& entry) {
  Melody melody;
  melody.number = entry.number;
  melody.at = entry.at;
  melody.length = entry.length;
  std::memcpy(melody.name, entry.name, kNameSize);
  return melody;
}

std::int32_t number_of(std::string_view word) {
  if (word.empty() || !std::all_of(word.begin(), word.end(), is_digit)) return -1;
  std::int32_t number = 0;
  for (const char c : word) number = std::min(number * 10 + (c - '0'), std::int32_t{kMaxMelodies} + 1);
  return number;
}

bool choose_melody(const File& record, const char* record_name, Directory& directory,
                   std::string_view word, Melody& melody) {
  const std::int32_t number = number_of(word);
  const bool by_number = number >= 0;
  std::vector<std::int32_t> matches;
  const Walk walk = walk_heads(record, directory, [&](const EntryHead& entry) {
    if (by_number ? entry.number == number : melody_of(entry).stored_name() == word) {
      if (matches.empty()) melody = melody_of(entry);
      matches.push_back(entry.number);
    }
    // A number is found once; a name must be looked for in every entry.
    return !(by_number && !matches.empty());
  });
  if (walk == Walk::damaged || walk == Walk::read_failed) {
    report(Kind::rec, record_name, walk == Walk::damaged ? "file damaged" : "read failed");
    return false;
  }
  if (matches.size() == 1) return true;
  std::string what = matches.empty() ? (by_number ? "has no melody " : "has no melody named ")
                                     : "has several melodies named ";
  what += shown_name(word, Stream::error_lines);
  if (!matches.empty()) {
    what += ":";
    for (const std::int32_t n : matches) what.append(" ").append(std::to_string(n));
  }
  report(Kind::rec, record_name, what);
  return false;
}

bool open_melody(const char* record_name, std::string_view word, File& record,
                 Directory& directory, Melody& melody) {
  return open_to_read(record_name, record) && read_directory(record, record_name, directory) &&
         choose_melody(record, record_name, directory, word, melody);
}

bool is_portable_file_name(std::string_view name) {
  if (name.empty() || name[0] == '.' || name[0] == '-' ||
      !std::all_of(name.begin(), name.end(), is_portable)) {
    return false;
  }
  return !is_device_name(name.substr(0, name.find('.')));
}

bool name_after(const Melody& melody, std::string_view extension, Kind kind, std::string& name) {
  return name_after(melody.stored_name(), extension, kind, name);
}

bool name_after(std::string_view stem, std::string_view extension, Kind kind, std::string& name) {
  name = std::string(stem).append(extension);
  if (is_portable_file_name(name)) return true;
  report(kind, shown_name(name, Stream::error_lines), "is not a portable file name: name the output file");
  return false;
}

std::string portable_bytes(std::string_view name) {
  std::string out(name);
  std::replace_if(out.begin(), out.end(), [](char c) { return !is_portable(c); }, '_');
  return out;
}

std::string stem_of(const char* path) {
  std::string stem = file_name_of(path);
  const std::size_t dot = stem.rfind('.');
  if (dot != std::string::npos) stem.erase(dot);
  return stem;
}

}  // namespace zavorin
