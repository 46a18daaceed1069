// A song's tracks read event by event: the notes of a voice, and the
// timbre, volume and pitch events of its tracks that the player takes
// (rol/player.h: VoiceTurn), for the writers that turn a song into another
// form. Each track is read front to back through a small buffer of its own,
// so that a song of any size costs little memory, and any track may be read
// again. No system calls: the bytes come through TrackBytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <memory>

#include "rol/instrument_name.h"
#include "rol/player.h"
#include "rol/song.h"

namespace zavorin::rol {

// The tracks' bytes (ROL bytes 197 on), where the reader asks for them.
class TrackBytes {
 public:
  virtual ~TrackBytes() = default;
  // The bytes from `offset` (inside the tracks) to the end of the tracks,
  // to be read front to back.
  virtual std::unique_ptr<Source> from(std::int64_t offset) = 0;
};

// Tracks held in memory.
class MemoryTrackBytes : public TrackBytes {
 public:
  MemoryTrackBytes(const unsigned char* data, std::size_t size) : data_(data), size_(size) {}
  std::unique_ptr<Source> from(std::int64_t offset) override {
    const std::size_t at = std::min(size_, static_cast<std::size_t>(offset));
    return std::make_unique<MemorySource>(data_ + at, size_ - at);
  }

 private:
  const unsigned char* data_;
  std::size_t size_;
};

// The records of one track, front to back, a buffer at a time.
class RecordCursor {
 public:
  RecordCursor(TrackBytes& bytes, std::int64_t at, std::int64_t count, std::size_t size)
      : source_(bytes.from(at)), left_(count), size_(size) {}
  RecordCursor(const RecordCursor&) = delete;
  RecordCursor& operator=(const RecordCursor&) = delete;

  // The next record, or null at the end of the track or where its bytes
  // cannot be read (failed()).
  const unsigned char* next() {
    if (begin_ == end_ && !refill()) return nullptr;
    const unsigned char* record = buffer_ + begin_;
    begin_ += size_;
    return record;
  }
  bool failed() const { return failed_; }
  // Records not yet given out.
  std::int64_t left() const { return left_ + static_cast<std::int64_t>((end_ - begin_) / size_); }

 private:
  static constexpr std::size_t kBufferSize = 4096;

  // Reads the next records into the buffer; false at the end or where
  // they cannot be read.
  bool refill();

  std::unique_ptr<Source> source_;
  std::int64_t left_;  // records behind the buffer
  std::size_t size_;
  unsigned char buffer_[kBufferSize];
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  bool failed_ = false;
};

// A note of a voice: from its start tick (the sum of the durations before
// it), for its duration, as the song gives them.
struct Note {
  std::int32_t start = 0;
  std::int32_t duration = 0;
  std::int16_t number = 0;  // 0 is a rest; rol/player.h: played_note()
};

// The notes of one voice of a song whose tracks parsed, in file order.
class NoteReader {
 public:
  NoteReader(TrackBytes& bytes, const Song& song, int voice);

  // The next note; false after the last, or where the bytes cannot be read
  // (failed()).
  bool next(Note& note) {
    const unsigned char* p = cursor_.next();
    if (p == nullptr) return false;
    note.number = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
    note.duration = static_cast<std::int16_t>(static_cast<std::uint16_t>(p[2] | p[3] << 8));
    note.start = tick_;
    tick_ += note.duration;
    return true;
  }
  bool failed() const { return cursor_.failed(); }

 private:
  RecordCursor cursor_;
  std::int32_t tick_ = 0;
};

// A timbre, volume or pitch event.
struct Event {
  std::int32_t tick = 0;
  float value = 0;      // volume: the multiplier; pitch: the variation, 1 for none
  InstrumentName name;  // timbre: the instrument
};

// The events of one track of one voice that the player takes, in file order.
class EventReader {
 public:
  // `track` is Track::timbre, Track::volume or Track::pitch.
  EventReader(TrackBytes& bytes, const Song& song, int voice, Track track);

  // The next event the player takes; false once it takes no more (the
  // events behind are never read), or where the bytes cannot be read
  // (failed()).
  bool next(Event& event);
  bool failed() const { return cursor_.failed(); }

 private:
  RecordCursor cursor_;
  VoiceTurn turn_;
  Track track_;
  bool done_ = false;
};

}  // namespace zavorin::rol
