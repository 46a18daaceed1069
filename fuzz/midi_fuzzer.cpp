// Feeds arbitrary bytes to the MIDI writer as a melody entry's data: the
// first 9 bytes are the head, the rest the tracks. Every song that parses,
// that the model of the player plays and that a MIDI file can hold is
// written, and the file must keep to the layout: the header's counts, each
// track's length, status bytes everywhere (no running status), ticks that
// never go back and end at the song's length L, notes that start only when
// none sounds and end before L passes, keys and channels as the mapping
// gives them. A sink that fails partway must be told, never written past.
#include <cstdint>
#include <cstring>
#include <vector>

#include "check.h"
#include "playable.h"
#include "midi/midi_file.h"
#include "rol/events.h"
#include "rol/player.h"
#include "rol/song.h"

using namespace zavorin;

using fuzz::check;
const char* const fuzz::kTarget = "midi_fuzzer";

namespace {

class Bytes : public midi::Sink {
 public:
  explicit Bytes(std::size_t fail_at = SIZE_MAX, bool rewrites = false)
      : fail_at_(fail_at), rewrites_(rewrites) {}
  bool rewrites() const override { return rewrites_; }
  bool write_at(std::int64_t offset, const unsigned char* data, std::size_t size) override {
    check(rewrites_, "a sink that does not rewrite was asked to");
    check(offset >= 0 && static_cast<std::size_t>(offset) + size <= out.size(),
          "a rewrite outside the bytes written");
    std::memcpy(out.data() + offset, data, size);
    return true;
  }
  bool write(const unsigned char* data, std::size_t size) override {
    check(!failed_, "a write after one failed");
    if (out.size() + size > fail_at_) {
      failed_ = true;
      return false;
    }
    out.insert(out.end(), data, data + size);
    return true;
  }
  std::vector<unsigned char> out;

 private:
  std::size_t fail_at_;
  bool rewrites_;
  bool failed_ = false;
};

struct Reader {
  const std::vector<unsigned char>& b;
  std::size_t at = 0;

  unsigned byte() {
    check(at < b.size(), "the file ends inside an event");
    return b[at++];
  }
  std::uint32_t number(int width) {
    std::uint32_t v = 0;
    for (int i = 0; i < width; ++i) v = v << 8 | byte();
    return v;
  }
  std::uint32_t quantity() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const unsigned c = byte();
      v = v << 7 | (c & 0x7F);
      if (!(c & 0x80)) return v;
    }
    check(false, "a quantity of more than 4 bytes");
    return v;
  }
};

void check_file(const std::vector<unsigned char>& file, const rol::Song& song,
                const midi::Written& written) {
  Reader in{file};
  check(in.number(4) == 0x4D546864 && in.number(4) == 6, "no MThd of 6 bytes");
  check(in.number(2) == 1, "not format 1");
  const std::uint32_t tracks = in.number(2);
  check(tracks == static_cast<std::uint32_t>(written.tracks), "the header's track count is wrong");
  check(in.number(2) == song.head.ticks_per_beat, "the division is not the ticks a beat");
  for (std::uint32_t t = 0; t < tracks; ++t) {
    check(in.number(4) == 0x4D54726B, "no MTrk");
    const std::uint32_t length = in.number(4);
    const std::size_t end = in.at + length;
    check(end <= file.size(), "a track's length passes the file");
    std::int64_t tick = 0;
    int sounding = -1;
    int channel = -1;
    bool ended = false;
    while (!ended) {
      check(in.at < end, "a track without its end");
      tick += in.quantity();
      check(tick <= song.length, "an event past the song's length");
      const unsigned status = in.byte();
      check(status >= 0x80, "running status");
      if (status == 0xFF) {
        const unsigned type = in.byte();
        const std::uint32_t size = in.quantity();
        check(size <= end - in.at, "a meta event past its track");
        in.at += size;
        if (type == 0x2F) {
          ended = true;
          check(tick == song.length && size == 0, "a track that does not end at L");
          check(in.at == end, "bytes behind a track's end");
          check(sounding < 0, "a note sounds past the end");
        }
        check(t == 0 ? (type == 0x03 || type == 0x58 || type == 0x51 || type == 0x2F)
                     : (type == 0x04 || type == 0x2F),
              "a meta event out of its track");
        continue;
      }
      check(t > 0, "a channel message in the tempo track");
      const int c = static_cast<int>(status & 0x0F);
      check(channel < 0 || channel == c, "two channels in one track");
      channel = c;
      const unsigned kind = status & 0xF0;
      const unsigned first = in.byte();
      check(first < 0x80, "a data byte with its top bit");
      if (kind == 0xC0) continue;
      const unsigned second = in.byte();
      check(second < 0x80, "a data byte with its top bit");
      if (kind == 0x90) {
        check(sounding < 0, "a note starts over another");
        check(second >= 1, "a note-on of velocity 0");
        check(c == 9 ? (first == 36 || first == 38 || first == 45 || first == 49 || first == 42)
                     : (first >= 12 && first <= 107),
              "a key outside the mapping");
        sounding = static_cast<int>(first);
      } else if (kind == 0x80) {
        check(sounding == static_cast<int>(first), "a note-off of no sounding note");
        sounding = -1;
      } else {
        check(kind == 0xB0 || kind == 0xE0, "a message the writer never makes");
        check(c != 9 || kind != 0xE0, "a drum bends");
      }
    }
    check(channel < 0 || channel <= 9, "a channel above 10");
  }
  check(in.at == file.size(), "bytes behind the last track");
  std::int64_t events = song.tempo_events;
  for (const rol::Voice& v : song.voices) {
    events += std::int64_t{v.timbre_events} + v.volume_events + v.pitch_events;
  }
  check(written.left_out >= 0 && written.left_out <= events, "more events left out than held");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Playable input;
  if (!fuzz::playable(data, size, input)) return 0;
  const rol::Song& song = input.song;
  if (midi::judge(song).refusal != midi::Refusal::none) return 0;

  rol::MemoryTrackBytes bytes(input.entry.tracks, input.entry.tracks_size);
  Bytes whole;
  const midi::Written written = midi::write(song, "fuzz", bytes, whole);
  check(written.outcome == midi::Outcome::done, "a song in memory was not written");
  check_file(whole.out, song, written);

  // Written in one pass with the lengths put in afterwards: the same file.
  Bytes rewritten(SIZE_MAX, true);
  check(midi::write(song, "fuzz", bytes, rewritten).outcome == midi::Outcome::done &&
            rewritten.out == whole.out,
        "a sink that rewrites got another file");

  // A sink that fails somewhere before the end of the file.
  Bytes cut(whole.out.size() * (size % 7) / 7);
  check(midi::write(song, "fuzz", bytes, cut).outcome == midi::Outcome::write_failed,
        "a failed write was not told");
  return 0;
}
