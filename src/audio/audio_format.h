// The kinds of audio file a render writes, told by the extension of the
// output's name or by name (--format).
#pragma once

#include <optional>
#include <string_view>

namespace zavorin {

enum class AudioFormat { wav, flac, opus, ogg, mp3 };

// The format a name such as "flac" names, in lower case as --format takes
// it; none for any other word.
std::optional<AudioFormat> format_named(std::string_view word);

// The format the extension of `file_name` names, in any case (".FLAC" as
// ".flac"); WAV for any other extension and for none.
AudioFormat format_of_name(std::string_view file_name);

// The format the extension of `file_name` names, as format_of_name() reads
// it; none for an extension that names no format, and for none.
std::optional<AudioFormat> format_of_extension(std::string_view file_name);

// "wav", "flac", "opus", "ogg", "mp3".
std::string_view format_word(AudioFormat format);

// The extension of the format's files, with its dot: ".wav", ".flac" ...
std::string_view format_extension(AudioFormat format);

}  // namespace zavorin
