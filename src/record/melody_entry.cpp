#include "record/melody_entry.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "bytes/little_endian.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "record/melody_name.h"
#include "rol/song.h"

namespace zavorin {
namespace {

// The parts of a ROL song that carry music, and where they go in the data:
//   ROL 44..51   ticks per beat, beats per measure, editing scales  data 0..7
//   ROL 52       spare byte                                          left out
//   ROL 53       mode byte                                           data 8
//   ROL 54..196  spare and filler areas                              left out
//   ROL 197..    basic tempo, tempo events, voice tracks             data 9..
constexpr std::int64_t kTimingAt = 44;
constexpr std::int64_t kTimingSize = 8;
constexpr std::int64_t kSpareSize = 1;
constexpr std::int64_t kModeSize = 1;
constexpr std::int64_t kFillerSize = 143;
constexpr std::int64_t kTracksAt = 197;
constexpr std::int64_t kLeftOut = kTracksAt - kTimingSize - kModeSize;  // 188

}  // namespace

bool open_song(const char* rol, Song& song) {
  song.file = open_regular(rol, Access::read);
  if (!song.file) {
    report_not_opened(Kind::rol, rol, Access::read);
    return false;
  }
  const std::int64_t size = file_size(song.file);
  if (size < 0) {
    report(Kind::rol, rol, "read failed");
    return false;
  }
  if (size < kTracksAt) {
    report(Kind::rol, rol, "file too short");
    return false;
  }
  if (size - kLeftOut > std::numeric_limits<std::int32_t>::max()) {
    report(Kind::rol, rol, "file too large");
    return false;
  }
  // Only a ROL song is taken: the player refuses any other version. Tracks
  // that do not parse are stored all the same, as the song holds them.
  unsigned char header[rol::kModeAt + 1];
  if (!read_at(song.file, 0, header, sizeof header)) {
    report(Kind::rol, rol, "read failed");
    return false;
  }
  const rol::Version version = rol::read_version(header);
  if (!version.of_a_song()) {
    report(Kind::rol, rol,
           "is not a ROL song: version " + std::to_string(version.major) + "." +
               std::to_string(version.minor) + ", not " + std::to_string(rol::kMajorVersion) +
               "." + std::to_string(rol::kMinorVersion));
    return false;
  }
  unsigned char head[rol::kHeadSize];
  rol::take_head(header, head);
  FileTracks tracks(song.file, kTracksAt, size - kTracksAt);
  song.parsed = rol::parse(head, tracks);
  const rol::Song& parsed = song.parsed;
  if (parsed.failure.fault == rol::Fault::read_failed) {
    report(Kind::rol, rol, "read failed");
    return false;
  }
  if (!parsed.parsed) {
    warn(std::string(rol) + ": the tracks do not parse (" + rol::describe(parsed.failure) +
         "): stored all the same");
  }
  song.length = static_cast<std::int32_t>(size - kLeftOut);
  return true;
}

bool ask_name(const char* rol, unsigned char (&name)[kNameSize]) {
  put_prompt(std::string("Enter message for ").append(rol).append(" file(20):"));
  flush_output();
  const NameRead read = read_melody_name(standard_input(), name);
  if (read.ending != NameRead::Ending::word) {
    if (read.ending == NameRead::Ending::read_failed) explain("standard input");
    put_prompt("\n");
    report(Kind::rol, rol, "no melody name");
    return false;
  }
  const std::string stored = shown_name(
      std::string_view(reinterpret_cast<const char*>(name), strnlen(reinterpret_cast<const char*>(name), kNameSize)),
      Stream::error);
  if (read.cut) {
    warn("the melody name is cut to " + std::to_string(kNameSize) + " bytes: " + stored);
  }
  if (read.more_words) {
    warn("the melody name is one word: stored " + stored + ", the rest of the line dropped");
  }
  return true;
}

bool take_name(const char* record, const char* name, unsigned char (&field)[kNameSize]) {
  const std::string unfit = unfit_name(name);
  if (!unfit.empty()) {
    report(Kind::rec, record, "melody name " + unfit);
    return false;
  }
  std::fill(std::begin(field), std::end(field), 0);
  std::memcpy(field, name, std::strlen(name));
  return true;
}

bool print_count(std::int16_t count) {
  if (!quiet()) {
    put("old Melody(s) :");
    put_number(count);
    put(" \n");
  }
  flush_output();
  return output_ok();
}

Copy write_entry(const File& record, std::int64_t at, const Song& song,
                 const unsigned char (&name)[kNameSize]) {
  unsigned char head[kEntryHeadSize];
  put_le32(head, song.length);
  std::memcpy(head + 4, name, kNameSize);
  if (!seek_to(record, at) || !write_all(record, head, kEntryHeadSize)) return Copy::write_failed;
  if (!seek_to(song.file, kTimingAt)) return Copy::read_failed;
  Copy copied = copy_bytes(song.file, record, 0, kTimingSize);
  if (copied == Copy::done) {
    copied = seek_by(song.file, kSpareSize) ? copy_bytes(song.file, record, 0, kModeSize)
                                            : Copy::read_failed;
  }
  if (copied == Copy::done) {
    copied = seek_by(song.file, kFillerSize)
                 ? copy_bytes(song.file, record, 0, song.length - kTimingSize - kModeSize)
                 : Copy::read_failed;
  }
  return copied;
}

Copy append_entry(const File& file, const Directory& directory, const Song& song,
                  const unsigned char (&name)[kNameSize]) {
  HoldSignals hold;
  const std::int64_t end = directory.end + kEntryHeadSize + song.length;
  Copy written = write_entry(file, directory.end, song, name);
  if (written == Copy::done && directory.size > end && !cut(file, end)) written = Copy::write_failed;
  if (written == Copy::done && !sync_data(file)) written = Copy::write_failed;
  unsigned char count[kCountSize];
  put_le16(count, static_cast<std::int16_t>(directory.count + 1));
  if (written == Copy::done &&
      (!write_at(file, directory.offset, count, sizeof count) || !sync_data(file))) {
    put_le16(count, directory.count);
    (void)write_at(file, directory.offset, count, sizeof count);
    written = Copy::write_failed;
  }
  if (written != Copy::done) (void)cut(file, directory.end);
  return written;
}

Copy write_new_record(const File& file, const Song& song, const unsigned char (&name)[kNameSize]) {
  unsigned char head[kEmptyRecordSize];
  std::memcpy(head, kSignature.data(), kSignature.size());
  put_le32(head + kDirectoryOffsetAt, static_cast<std::int32_t>(kBankAt));
  put_le16(head + kBankAt, 1);
  if (!write_all(file, head, sizeof head)) return Copy::write_failed;
  return write_entry(file, kEmptyRecordSize, song, name);
}

}  // namespace zavorin
