// Renders a ROL file with a BNK file to a WAV file through the render the
// tool uses, reading both straight from their files: what the bench times
// and the check runs on two systems.
//
// Usage: render_harness SONG.rol BANK.bnk OUT.wav
// Exit status 0 when OUT.wav was written; 1, with a line saying why, when not.
#include <string>
#include <vector>

#include "audio/render.h"
#include "record/output.h"
#include "system/system.h"

namespace {

using namespace zavorin;

// Why a render did not happen, in a few words.
const char* why(Playback outcome) {
  switch (outcome) {
    case Playback::done: return "done";
    case Playback::not_built: return "this build cannot render";
    case Playback::not_a_song: return "not a ROL song";
    case Playback::tracks_cut: return "the song ends inside its tracks";
    case Playback::bad_tempo: return "a tempo gives no refresh rate";
    case Playback::too_long: return "too long for a WAV file";
    case Playback::song_read_failed: return "the song could not be read";
    case Playback::bank_read_failed: return "the bank could not be read";
    case Playback::song_changed: return "the song changed";
    case Playback::write_failed: return "the WAV file could not be written";
  }
  return "?";
}

int fail(const std::string& what) {
  put("render_harness: " + what + "\n");
  finish_output();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  start_console();
  const std::vector<std::string> words = command_line(argc, argv);
  if (words.size() != 4) return fail("usage: render_harness SONG.rol BANK.bnk OUT.wav");
  const File song_file = open_regular(words[1].c_str(), Access::read);
  const File bank_file = open_regular(words[2].c_str(), Access::read);
  if (!song_file || !bank_file) return fail("cannot open the song or the bank");
  const FileRegion song(song_file, 0, file_size(song_file));
  const FileRegion bank(bank_file, 0, file_size(bank_file));

  const SongLength length = measure_song(song, bank);
  if (length.outcome != Playback::done) return fail(why(length.outcome));
  std::string temporary;
  File out = create_beside(words[3], temporary);
  if (!out) return fail("cannot create the WAV file");
  const Playback played = render_song(song, bank, length, [&](const unsigned char* data,
                                                              std::size_t size) {
    return write_all(out, data, size);
  });
  if (played != Playback::done || !out.close() || !rename_over(temporary, words[3])) {
    remove_name(temporary);
    return fail(why(played == Playback::done ? Playback::write_failed : played));
  }
  return finish_output() ? 0 : 1;
}
