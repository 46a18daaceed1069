#include "record/melody_song.h"

#include "record/file_sources.h"
#include "record/output.h"
#include "record/stream.h"

namespace zavorin {
namespace {

constexpr auto kHeadSize = static_cast<std::int64_t>(rol::kHeadSize);

// Where the data of the melody's entry begins.
std::int64_t data_at(const Melody& melody) { return melody.at + kEntryHeadSize; }

}  // namespace

std::int64_t tracks_at(const Melody& melody) { return data_at(melody) + kHeadSize; }
std::int64_t tracks_size(const Melody& melody) { return melody.length - kHeadSize; }

bool holds_a_song(const Melody& melody) { return melody.length >= kHeadSize; }

bool read_song(const File& record, const char* record_name, const Melody& melody,
               unsigned char (&head)[rol::kHeadSize], rol::Song& song) {
  if (read_at(record, data_at(melody), head, sizeof head)) {
    FileTracks tracks(record, tracks_at(melody), tracks_size(melody));
    song = rol::parse(head, tracks);
    if (song.failure.fault != rol::Fault::read_failed) return true;
  }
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

}  // namespace zavorin
