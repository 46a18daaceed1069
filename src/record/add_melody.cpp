#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "record/hold_signals.h"
#include "record/melody_name.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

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

// Appends the entry at the end of the record file (`at`) and makes it
// durable. On failure it has printed the error line; the caller cuts the
// file back.
bool append_entry(const File& record, const char* record_name, const File& song,
                  const char* song_name, std::int64_t at, const unsigned char* head,
                  std::int32_t length) {
  Copy copied = Copy::write_failed;
  if (seek_to(record, at) && write_all(record, head, kEntryHeadSize)) {
    copied = Copy::read_failed;
    if (seek_to(song, kTimingAt)) copied = copy_bytes(song, record, 0, kTimingSize);
    if (copied == Copy::done) {
      copied = seek_by(song, kSpareSize) ? copy_bytes(song, record, 0, kModeSize) : Copy::read_failed;
    }
    if (copied == Copy::done) {
      copied = seek_by(song, kFillerSize)
                   ? copy_bytes(song, record, 0, length - kTimingSize - kModeSize)
                   : Copy::read_failed;
    }
    if (copied == Copy::done && !sync_data(record)) copied = Copy::write_failed;
  }
  if (copied == Copy::read_failed) report(Kind::rol, song_name, "read failed");
  if (copied == Copy::write_failed) report(Kind::rec, record_name, "write failed");
  return copied == Copy::done;
}

}  // namespace

bool add_melody(const char* record, const char* rol) {
  File song = open_regular(rol, O_RDONLY);
  if (!song) {
    report(Kind::rol, rol, "file not found");
    return false;
  }
  File file = open_regular(record, O_RDWR);
  // Sizes, the offset and the count are read only under the lock, so that
  // runs on the same record file take their turns.
  if (!file || !lock_exclusive(file)) {
    report(Kind::rec, record, "file not found");
    return false;
  }

  const std::int64_t song_size = file_size(song);
  if (song_size < 0) {
    report(Kind::rol, rol, "read failed");
    return false;
  }
  if (song_size < kTracksAt) {
    report(Kind::rol, rol, "file too short");
    return false;
  }
  if (song_size - kLeftOut > std::numeric_limits<std::int32_t>::max()) {
    report(Kind::rol, rol, "file too large");
    return false;
  }
  Directory directory;
  if (!read_directory(file, record, directory)) return false;
  if (directory.count < 0) {
    report(Kind::rec, record, "file damaged");
    return false;
  }
  if (directory.count == kMaxMelodies) {
    report(Kind::rec, record, "file full");
    return false;
  }

  put("Enter message for ");
  put(rol);
  put(" file(20):");
  flush_output();
  unsigned char name[kNameSize];
  if (!read_melody_name(STDIN_FILENO, name)) {
    put("\n");
    report(Kind::rol, rol, "no melody name");
    return false;
  }
  put("old Melody(s) :");
  put_number(directory.count);
  put(" \n");

  const auto length = static_cast<std::int32_t>(song_size - kLeftOut);
  unsigned char head[kEntryHeadSize];
  put_le32(head, length);
  std::memcpy(head + 4, name, kNameSize);

  // The entry goes in behind the last one and is made durable before the
  // count takes it in, and the count is durable before the run reports
  // success: a crash at any moment leaves every earlier melody readable and
  // the count naming only whole entries. A failure cuts the file back to its
  // old size and count.
  HoldSignals hold;
  if (!append_entry(file, record, song, rol, directory.size, head, length)) {
    (void)::ftruncate(file.fd(), directory.size);
    return false;
  }
  unsigned char count[kCountSize];
  put_le16(count, static_cast<std::int16_t>(directory.count + 1));
  if (!write_at(file, directory.offset, count, sizeof count) || !sync_data(file)) {
    put_le16(count, directory.count);
    (void)write_at(file, directory.offset, count, sizeof count);
    (void)::ftruncate(file.fd(), directory.size);
    report(Kind::rec, record, "write failed");
    return false;
  }
  if (!file.close()) {
    report(Kind::rec, record, "write failed");
    return false;
  }
  return true;
}

}  // namespace zavorin
