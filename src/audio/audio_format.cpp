/*
 * Turns the words and file extensions of audio formats into format values and back. The two
 * lookups by text walk one table of formats and compare with what the two switch functions return,
 * so each spelling stands in a single place. A word must match exactly, an extension in any case.
 * A format missing from the table could still be spelled out but would not be found by name.
 */
#include "audio/audio_format.h"

#include <array>

namespace zavorin {
namespace {

constexpr std::array<AudioFormat, 5> kFormats = {AudioFormat::wav, AudioFormat::flac,
                                                 AudioFormat::opus, AudioFormat::ogg,
                                                 AudioFormat::mp3};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Folds only A to Z, whatever the locale. The size test comes first, so b[i] stays in range.
bool same_in_any_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::optional<AudioFormat> format_named(std::string_view word) {
  for (const AudioFormat format : kFormats) {
    if (word == format_word(format)) return format;
  }
  return std::nullopt;
}

AudioFormat format_of_name(std::string_view file_name) {
  return format_of_extension(file_name).value_or(AudioFormat::wav);
}

std::optional<AudioFormat> format_of_extension(std::string_view file_name) {
  // Only the last part of the name has an extension: "a.flac/x" has none.
  const std::size_t slash = file_name.find_last_of("/\\");
  const std::string_view last =
      slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // A dot that opens the name starts no extension: ".flac" gives none, while "a.b.flac" is read
  // from its last dot and gives FLAC.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  for (const AudioFormat format : kFormats) {
    if (same_in_any_case(last.substr(dot), format_extension(format))) return format;
  }
  return std::nullopt;
}

std::string_view format_word(AudioFormat format) {
  switch (format) {
    case AudioFormat::wav: return "wav";
    case AudioFormat::flac: return "flac";
    case AudioFormat::opus: return "opus";
    case AudioFormat::ogg: return "ogg";
    case AudioFormat::mp3: return "mp3";
  }
  // Reached only by a value that is none of the enumerators.
  return "wav";
}

std::string_view format_extension(AudioFormat format) {
  switch (format) {
    case AudioFormat::wav: return ".wav";
    case AudioFormat::flac: return ".flac";
    case AudioFormat::opus: return ".opus";
    case AudioFormat::ogg: return ".ogg";
    case AudioFormat::mp3: return ".mp3";
  }
  return ".wav";
}

}  // namespace zavorin
