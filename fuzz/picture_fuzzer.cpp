// Feeds arbitrary bytes to the picture as a melody entry's data: the first
// 9 bytes are the head, the rest the tracks. Every song that parses and
// that the model of the player plays is drawn, with instruments found or
// missing as the input's last byte picks, and the picture must be XML text
// of one root, its tags balanced, its text valid UTF-8 without a control
// byte, at most 1600 px wide, with one note element for each note of a
// played voice that is not a rest, and of at most 200 bytes for each such
// note and each timbre event the player takes, plus 256 KiB. A sink that fails partway must be told,
// never written past.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "playable.h"
#include "picture/picture.h"
#include "rol/events.h"
#include "rol/player.h"
#include "rol/song.h"

using namespace zavorin;

using fuzz::check;
const char* const fuzz::kTarget = "picture_fuzzer";

namespace {

class Text : public picture::Sink {
 public:
  explicit Text(std::size_t fail_at = SIZE_MAX) : fail_at_(fail_at) {}
  bool write(const char* data, std::size_t size) override {
    check(!failed_, "a write after one failed");
    if (out.size() + size > fail_at_) {
      failed_ = true;
      return false;
    }
    out.append(data, size);
    return true;
  }
  std::string out;

 private:
  std::size_t fail_at_;
  bool failed_ = false;
};

class Instruments : public picture::Instruments {
 public:
  explicit Instruments(unsigned char pick) : pick_(pick) {}
  picture::Found find(std::string_view name) override {
    const unsigned char first = name.empty() ? 0 : static_cast<unsigned char>(name[0]);
    return (first ^ pick_) & 1 ? picture::Found::missing : picture::Found::found;
  }

 private:
  unsigned char pick_;
};

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Tags open and close in order; the text is valid UTF-8 with no control
// byte but the line end.
void check_text(const std::string& svg) {
  std::size_t depth = 0;
  bool root_closed = false;
  for (std::size_t at = svg.find('<'); at != std::string::npos; at = svg.find('<', at + 1)) {
    const std::size_t end = svg.find('>', at);
    check(end != std::string::npos, "a tag without its end");
    check(svg.find('<', at + 1) > end, "a < inside a tag");
    if (svg[at + 1] == '?') continue;
    check(!root_closed, "a second root");
    if (svg[at + 1] == '/') {
      check(depth > 0, "a tag closes none open");
      root_closed = --depth == 0;
    } else if (svg[end - 1] != '/') {
      ++depth;
    }
  }
  check(depth == 0 && root_closed, "tags left open");
  for (std::size_t i = 0; i < svg.size();) {
    const auto c = static_cast<unsigned char>(svg[i]);
    check(c >= 0x20 || c == '\n', "a control byte");
    std::size_t size = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
    check(size > 0 && i + size <= svg.size(), "text that is not UTF-8");
    for (std::size_t k = 1; k < size; ++k) {
      check((static_cast<unsigned char>(svg[i + k]) & 0xC0) == 0x80, "text that is not UTF-8");
    }
    i += size;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Playable input;
  if (!fuzz::playable(data, size, input)) return 0;
  const rol::Song& song = input.song;
  const rol::Performance& play = input.play;

  rol::MemoryTrackBytes bytes(input.entry.tracks, input.entry.tracks_size);
  Instruments instruments(size > 0 ? data[size - 1] : 0);
  const std::string_view name(reinterpret_cast<const char*>(data), size < 20 ? size : 20);
  const picture::Title title{1, name, name};
  Text whole;
  const picture::Drawn drawn = picture::draw(song, play, title, bytes, instruments, whole);
  check(drawn.outcome == picture::Outcome::done, "a song in memory was not drawn");
  check(drawn.width <= 1600, "a picture wider than 1600 px");
  check_text(whole.out);

  std::int64_t notes = 0, timbres = 0;
  for (int voice = 0; voice < song.head.played_voices(); ++voice) {
    rol::NoteReader reader(bytes, song, voice);
    rol::Note note;
    while (reader.next(note)) notes += note.number != 0;
    rol::EventReader events(bytes, song, voice, rol::Track::timbre);
    rol::Event event;
    while (events.next(event)) ++timbres;
  }
  check(drawn.instruments == timbres, "not one label for each timbre event the player takes");
  check(whole.out.size() <= static_cast<std::size_t>(200 * (notes + timbres) + 256 * 1024),
        "a picture of more than 200 bytes a note and a timbre event, and 256 KiB");
  check(drawn.notes == notes && count(whole.out, "class=\"note") == static_cast<std::size_t>(notes),
        "not one note element for each note");
  check(count(whole.out, "class=\"instrument") == static_cast<std::size_t>(drawn.instruments),
        "not one instrument element for each timbre event");

  // A sink that fails somewhere before the end of the picture.
  Text cut(whole.out.size() * (size % 7) / 7);
  check(picture::draw(song, play, title, bytes, instruments, cut).outcome ==
            picture::Outcome::write_failed,
        "a failed write was not told");
  return 0;
}
