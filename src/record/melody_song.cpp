#include "record/melody_song.h"

#include <algorithm>

#include "audio/wav.h"
#include "console/console.h"
#include "files/copy.h"
#include "files/file_sources.h"

namespace zavorin {
namespace {

constexpr auto kHeadSize = static_cast<std::int64_t>(rol::kHeadSize);

// Where the data of the melody's entry begins.
std::int64_t data_at(const Melody& melody) { return melody.at + kEntryHeadSize; }

}  // namespace

std::int64_t tracks_at(const Melody& melody) { return data_at(melody) + kHeadSize; }
std::int64_t tracks_size(const Melody& melody) { return melody.length - kHeadSize; }

bool holds_a_song(const Melody& melody) { return melody.length >= kHeadSize; }

bool read_song(const File& record, const Melody& melody, unsigned char (&head)[rol::kHeadSize],
               rol::Song& song, std::size_t piece) {
  if (!read_at(record, data_at(melody), head, sizeof head)) return false;
  FileTracks tracks(record, tracks_at(melody), tracks_size(melody), piece);
  song = rol::parse(head, tracks);
  return song.failure.fault != rol::Fault::read_failed;
}

bool read_song(const File& record, const char* record_name, const Melody& melody,
               unsigned char (&head)[rol::kHeadSize], rol::Song& song) {
  if (read_song(record, melody, head, song)) return true;
  report(Kind::rec, record_name, "read failed");
  return false;
}

bool write_rol(const File& record, const char* record_name, const Melody& melody,
               const unsigned char (&head)[rol::kHeadSize], const rol::Song& song, const File& to,
               std::string_view to_name) {
  unsigned char header[rol::kHeaderSize];
  rol::rebuild_header(head, song, header);
  Copy written = write_all(to, header, sizeof header) ? Copy::done : Copy::write_failed;
  if (written == Copy::done) {
    written = seek_to(record, tracks_at(melody))
                  ? copy_bytes(record, to, 0, tracks_size(melody))
                  : Copy::read_failed;
  }
  if (written == Copy::read_failed) report(Kind::rec, record_name, "read failed");
  if (written == Copy::write_failed) report(Kind::rol, to_name, "write failed");
  return written == Copy::done;
}

rol::Performance perform_song(const rol::Song& song) { return rol::perform(song, kMaxWavFrames); }

std::string why_unplayable(const rol::Song& song, const rol::Performance& play) {
  if (!song.parsed) return tracks_do_not_parse(song.failure);
  const std::string tick = "at tick " + std::to_string(play.tick);
  const std::string factors =
      tick + ", " + printed(std::min<int>(song.head.ticks_per_beat, rol::kMostTicksPerBeat), "%g") +
      " ticks a beat x " + printed(song.basic_tempo, "%g") + " beats a minute x " +
      printed(play.multiplier, "%g");
  switch (play.refusal) {
    case rol::Refusal::none:
      break;
    case rol::Refusal::no_rate:
      return "a tempo gives no rate to play at (zero, below zero, not a number or infinite): " +
             factors;
    case rol::Refusal::rate_overflow:
      return "a tempo overflows the player's arithmetic: " + factors +
             " passes the largest float";
    case rol::Refusal::rate_underflow:
      return "a tempo is too slow for the player's arithmetic: " + factors + ", / 60, rounds to 0";
    case rol::Refusal::endless_tick:
      return "it never ends: " + factors + " makes a tick too long for the player's arithmetic";
    case rol::Refusal::too_long:
      return "too long for a WAV file, which holds " +
             std::to_string(kMaxWavFrames / kSampleRate) + " seconds: it passes them " + tick +
             " of " + std::to_string(play.ticks);
    case rol::Refusal::never_ends:
      return "it never ends: its longest voice lasts " + std::to_string(play.length) +
             " ticks, and the player's tick counter wraps before it passes them";
  }
  return std::string();
}

std::string tracks_do_not_parse(const rol::Failure& failure) {
  return "the tracks do not parse (" + rol::describe(failure) + ")";
}

std::string melody_who(const Melody& melody, Stream stream) {
  return "melody " + std::to_string(melody.number) + " " +
         shown_name(melody.stored_name(), stream) + ": ";
}

bool read_playable(const File& record, const char* record_name, const Melody& melody,
                   unsigned char (&head)[rol::kHeadSize], rol::Song& song,
                   rol::Performance& play) {
  if (!holds_a_song(melody)) {
    report(Kind::rec, record_name, "file damaged");
    return false;
  }
  if (!read_song(record, record_name, melody, head, song)) return false;
  play = song.parsed ? perform_song(song) : rol::Performance{};
  if (!song.parsed || play.refusal != rol::Refusal::none) {
    report(Kind::rec, record_name, melody_who(melody, Stream::console) + why_unplayable(song, play));
    return false;
  }
  return true;
}

}  // namespace zavorin
