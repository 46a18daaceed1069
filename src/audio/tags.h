// The tags of the audio files a render writes: the melody's name, the
// record file's, its place among them, the tool that made it and the
// ReplayGain of the track and the album. The one place that talks to the
// tag library (TagLib); a build without it keeps these calls, and its files
// have no tags.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/audio_format.h"
#include "audio/loudness.h"
#include "system/system.h"

namespace zavorin {

// Every text is UTF-8, as the file carries it.
struct AudioTags {
  std::string title;                           // the melody's name
  std::string album;                           // the record file's
  int track = 0;                               // its place, from 1; 0 for none
  int tracks = 0;                              // the melodies of the album; 0 where not told
  std::string encoder;                         // "zavorin 1.1.0"
  std::optional<Gain> track_gain, album_gain;  // none: no gain tags of that kind
};

// The tags each format gets:
//   FLAC, Ogg Vorbis  Xiph comments TITLE, ALBUM, TRACKNUMBER "N/COUNT" (or
//                     "N"), ENCODER, REPLAYGAIN_TRACK_GAIN and _PEAK, and
//                     REPLAYGAIN_ALBUM_GAIN and _PEAK
//   Ogg Opus          the same, but R128_TRACK_GAIN and R128_ALBUM_GAIN in
//                     place of the ReplayGain ones (RFC 7845 5.2.1); the
//                     header's output gain stays as it is, 0
//   MP3               ID3v2.3: TIT2, TALB, TRCK "N/COUNT", TSSE for the
//                     encoder and TXXX frames REPLAYGAIN_TRACK_GAIN and so on;
//                     2.3 and not 2.4, as more players read it (Windows' own
//                     among them), and TagLib writes the texts that Latin-1
//                     cannot hold in UTF-16 there. An ID3v1 or APE tag is
//                     taken away: the ID3v2 tag is the file's one tag
//   WAV               none
// Each tag given replaces those of its name; a text left empty, a track 0
// and a gain not given leave the tag out, and take away one the file has.
// Other tags the file has stay.
//
// Writes the tags into a finished audio file of `format`, in place, through
// `file`, which is open for reading and writing and may have no name. The
// bytes behind a tag that grows are moved in blocks of a bounded size:
// the memory stays the same whatever the file's size. False when the tag
// library does not take the file as one of that format, or a read, a write
// or the cut of the file fails: the file may then be left half changed.
// True, writing nothing, for WAV and in a build without the library.
// Where a read, a write or a cut failed, `why` is given the system's words.
bool write_tags(const File& file, AudioFormat format, const AudioTags& tags,
                std::string* why = nullptr);

// A tag a stream carries in its header: a Xiph comment's name and text.
using HeadComment = std::pair<std::string, std::string>;

// The tags of a stream, which cannot be gone back in once its sound is
// whole: those known before it, written by the encoder as the stream
// begins. TITLE, ALBUM, TRACKNUMBER and ENCODER as fields_of() names them
// for `format` (a Xiph comment each, the gains left out); for MP3, none.
// Empty for WAV and in a build without the tag library, whose streams
// carry no tags, as its files do.
std::vector<HeadComment> head_comments(const AudioTags& tags, AudioFormat format);

// The head of an MP3 stream: the bytes of an ID3v2.3 tag of those same
// tags, as write_tags() lays them out; empty where head_comments() is.
std::string head_id3v2(const AudioTags& tags);

// The tag library this build writes with, as "TagLib 1.13.0"; empty in a
// build without one.
std::string tags_library();

}  // namespace zavorin
