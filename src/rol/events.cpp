#include "rol/events.h"

#include <algorithm>
#include <bit>

#include "bytes/little_endian.h"

namespace zavorin::rol {
namespace {

std::int16_t signed16(const unsigned char* p) { return get_le16(p); }
float float32(const unsigned char* p) { return std::bit_cast<float>(get_le32(p)); }

const Voice& voice_of(const Song& song, int voice) {
  return song.voices[static_cast<std::size_t>(voice)];
}

std::int64_t events_at(const Voice& voice, Track track) {
  return track == Track::timbre ? voice.timbre_at
         : track == Track::volume ? voice.volume_at
                                  : voice.pitch_at;
}

std::int64_t event_count(const Voice& voice, Track track) {
  return track == Track::timbre ? voice.timbre_events
         : track == Track::volume ? voice.volume_events
                                  : voice.pitch_events;
}

}  // namespace

bool RecordCursor::refill() {
  if (left_ == 0 || failed_) return false;
  const std::int64_t fit = static_cast<std::int64_t>(kBufferSize / size_);
  const std::int64_t n = std::min(left_, fit);
  const std::size_t bytes = static_cast<std::size_t>(n) * size_;
  for (std::size_t got = 0; got < bytes;) {
    const std::int64_t read = source_->read_some(buffer_ + got, bytes - got);
    if (read <= 0) {
      failed_ = true;
      return false;
    }
    got += static_cast<std::size_t>(read);
  }
  left_ -= n;
  begin_ = 0;
  end_ = bytes;
  return true;
}

NoteReader::NoteReader(TrackBytes& bytes, const Song& song, int voice)
    : cursor_(bytes, voice_of(song, voice).notes_at, voice_of(song, voice).notes, kNoteSize) {}

EventReader::EventReader(TrackBytes& bytes, const Song& song, int voice, Track track)
    : cursor_(bytes, events_at(voice_of(song, voice), track),
              event_count(voice_of(song, voice), track),
              track == Track::timbre ? kTimbreEventSize : kVolumeEventSize),
      turn_(song, voice, track),
      track_(track) {}

bool EventReader::next(Event& event) {
  while (!done_) {
    const unsigned char* p = cursor_.next();
    if (p == nullptr) break;
    const std::int32_t tick = signed16(p);
    if (!turn_.takes(tick)) {
      // The player takes none behind one it passed over.
      done_ = true;
      break;
    }
    event.tick = tick;
    if (track_ == Track::timbre) {
      event.name = instrument_name(p + kTimbreNameAt);
      event.value = 0;
    } else {
      event.value = float32(p + 2);
    }
    return true;
  }
  done_ = true;
  return false;
}

}  // namespace zavorin::rol
