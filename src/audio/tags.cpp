// The tags of an audio file, written in place through TagLib, which reads
// and writes the file only through a stream of its own over the system's
// File: the file may have no name, and every read, write and cut is
// checked, where TagLib's own streams let a failed write pass unseen.
#include "audio/tags.h"

#include <flacfile.h>
#include <id3v2framefactory.h>
#include <id3v2tag.h>
#include <mpegfile.h>
#include <opusfile.h>
#include <tdebuglistener.h>
#include <textidentificationframe.h>
#include <tiostream.h>
#include <vorbisfile.h>
#include <xiphcomment.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace zavorin {
namespace {

// The most bytes held at once while the bytes behind a tag that grows or
// shrinks are moved.
constexpr std::int64_t kMoveBlock = 64 * 1024;

// TagLib's stream over an open File, at a position of its own: the file's
// own position is never used. Once a call of the system fails, the stream
// is failed, touches the file no more, and TagLib finds it closed.
class FileStream final : public TagLib::IOStream {
 public:
  explicit FileStream(const File& file) : file_(file), length_(file_size(file)) {
    // TagLib counts offsets in a long, which may be 32 bits wide.
    failed_ = length_ < 0 || length_ > std::numeric_limits<long>::max();
  }

  bool failed() const { return failed_; }
  // The system's words for the call that failed; empty where none did.
  const std::string& reason() const { return reason_; }

  TagLib::FileName name() const override { return ""; }
  bool readOnly() const override { return false; }
  bool isOpen() const override { return !failed_; }
  long tell() const override { return static_cast<long>(position_); }
  long length() override { return static_cast<long>(length_); }

  TagLib::ByteVector readBlock(unsigned long length) override {
    if (failed_ || position_ >= length_) return {};
    const auto size = static_cast<unsigned>(
        std::min({std::uint64_t{length}, static_cast<std::uint64_t>(length_ - position_),
                  std::uint64_t{std::numeric_limits<unsigned>::max()}}));
    TagLib::ByteVector block(size);
    if (!read(position_, block.data(), size)) return {};
    position_ += size;
    return block;
  }

  void writeBlock(const TagLib::ByteVector& data) override {
    if (write(position_, data.data(), data.size())) position_ += data.size();
  }

  // Puts `data` in place of the `replace` bytes at `start`, moving the
  // bytes behind them as far as the sizes differ.
  void insert(const TagLib::ByteVector& data, unsigned long start, unsigned long replace) override {
    if (failed_) return;
    const auto at = static_cast<std::int64_t>(start);
    const std::int64_t size = data.size();
    const std::int64_t replaced =
        std::clamp<std::int64_t>(length_ - at, 0, static_cast<std::int64_t>(replace));
    if (size > replaced && !move(at + replaced, at + size, length_ - at - replaced)) return;
    if (!write(at, data.data(), data.size())) return;
    position_ = at + size;
    if (size < replaced) {
      removeBlock(static_cast<unsigned long>(at + size),
                  static_cast<unsigned long>(replaced - size));
    }
  }

  // Takes away the `length` bytes at `start`, moving the bytes behind them
  // to `start` and cutting the file as much shorter.
  void removeBlock(unsigned long start, unsigned long length) override {
    if (failed_) return;
    const auto at = static_cast<std::int64_t>(start);
    const std::int64_t removed =
        std::clamp<std::int64_t>(length_ - at, 0, static_cast<std::int64_t>(length));
    if (removed == 0) return;
    if (!move(at + removed, at, length_ - at - removed)) return;
    truncate(static_cast<long>(length_ - removed));
    position_ = at;
  }

  // A position before the start is refused, as a seek refuses it; one past
  // the end is taken, and a write there grows the file.
  void seek(long offset, Position from) override {
    const std::int64_t base = from == Beginning ? 0 : from == Current ? position_ : length_;
    if (base + offset >= 0) position_ = base + offset;
  }

  void truncate(long length) override {
    if (failed_) return;
    if (length < 0 || !cut(file_, length)) {
      fail();
      return;
    }
    length_ = length;
  }

 private:
  void fail() {
    failed_ = true;
    reason_ = last_error_text();
  }

  bool read(std::int64_t at, char* data, std::size_t size) {
    if (!failed_ && !read_at(file_, at, data, size)) fail();
    return !failed_;
  }

  bool write(std::int64_t at, const char* data, std::size_t size) {
    if (!failed_ && !write_at(file_, at, data, size)) fail();
    if (failed_) return false;
    length_ = std::max(length_, at + static_cast<std::int64_t>(size));
    return true;
  }

  // Moves `count` bytes (none where it is below 1) from `from` to `to` a
  // block at a time, from the end where they move towards it, so that no
  // byte is written over before it is read.
  bool move(std::int64_t from, std::int64_t to, std::int64_t count) {
    count = std::max<std::int64_t>(count, 0);
    std::vector<char> block(static_cast<std::size_t>(std::min(count, kMoveBlock)));
    for (std::int64_t done = 0; done < count && !failed_;) {
      const std::int64_t size = std::min(count - done, kMoveBlock);
      const std::int64_t offset = to > from ? count - done - size : done;
      const auto bytes = static_cast<std::size_t>(size);
      if (read(from + offset, block.data(), bytes)) write(to + offset, block.data(), bytes);
      done += size;
    }
    return !failed_;
  }

  const File& file_;
  std::int64_t length_ = 0;
  std::int64_t position_ = 0;
  bool failed_ = false;
  std::string reason_;
};

// TagLib tells what it finds odd in a file on standard error where it is
// built to: the tool prints only its own lines.
class Silence final : public TagLib::DebugListener {
 public:
  void printMessage(const TagLib::String&) override {}
};

void silence_tag_library() {
  static Silence silence;
  static const bool silenced = (TagLib::setDebugListener(&silence), true);
  (void)silenced;
}

// A tag of the file: its Xiph comment's name, the ID3v2 frame that holds
// it (none: a TXXX frame of the Xiph name), and its text, empty for none.
struct Field {
  const char* xiph;
  const char* id3;
  std::string text;
};

std::string track_text(const AudioTags& tags) {
  if (tags.track <= 0) return "";
  if (tags.tracks <= 0) return std::to_string(tags.track);
  return std::to_string(tags.track) + "/" + std::to_string(tags.tracks);
}

// Every tag the tool writes, with the gains of the kind the format takes:
// the R128 ones for Opus, ReplayGain's for the others. The kind a format
// does not take is given no text, and is taken away where it stands.
std::vector<Field> fields_of(const AudioTags& tags, AudioFormat format) {
  const bool r128 = format == AudioFormat::opus;
  const auto replay = [&](const std::optional<Gain>& gain, std::string (*text)(const Gain&)) {
    return gain && !r128 ? text(*gain) : std::string();
  };
  const auto q78 = [&](const std::optional<Gain>& gain) {
    return gain && r128 ? std::to_string(r128_gain(*gain)) : std::string();
  };
  return {
      {"TITLE", "TIT2", tags.title},
      {"ALBUM", "TALB", tags.album},
      {"TRACKNUMBER", "TRCK", track_text(tags)},
      {"ENCODER", "TSSE", tags.encoder},
      {"REPLAYGAIN_TRACK_GAIN", nullptr, replay(tags.track_gain, replay_gain_text)},
      {"REPLAYGAIN_TRACK_PEAK", nullptr, replay(tags.track_gain, replay_peak_text)},
      {"REPLAYGAIN_ALBUM_GAIN", nullptr, replay(tags.album_gain, replay_gain_text)},
      {"REPLAYGAIN_ALBUM_PEAK", nullptr, replay(tags.album_gain, replay_peak_text)},
      {"R128_TRACK_GAIN", nullptr, q78(tags.track_gain)},
      {"R128_ALBUM_GAIN", nullptr, q78(tags.album_gain)},
  };
}

TagLib::String text_of(const std::string& text) { return {text, TagLib::String::UTF8}; }

void set_comments(TagLib::Ogg::XiphComment& comment, const std::vector<Field>& fields) {
  for (const Field& field : fields) {
    if (field.text.empty()) {
      comment.removeFields(field.xiph);
    } else {
      comment.addField(field.xiph, text_of(field.text), true);
    }
  }
}

// The frames start in Latin-1: TagLib writes a text that Latin-1 cannot
// hold in UTF-16, the one Unicode form ID3v2.3 has.
void set_frames(TagLib::ID3v2::Tag& tag, const std::vector<Field>& fields) {
  using TagLib::ID3v2::UserTextIdentificationFrame;
  for (const Field& field : fields) {
    const TagLib::ByteVector id = field.id3 != nullptr ? field.id3 : "TXXX";
    const TagLib::String description = field.xiph;
    const TagLib::ID3v2::FrameList frames = tag.frameList(id);
    for (TagLib::ID3v2::Frame* frame : frames) {
      const auto* user = dynamic_cast<UserTextIdentificationFrame*>(frame);
      if (field.id3 != nullptr || (user != nullptr && user->description().upper() == description)) {
        tag.removeFrame(frame);
      }
    }
    if (field.text.empty()) continue;
    if (field.id3 != nullptr) {
      auto* frame = new TagLib::ID3v2::TextIdentificationFrame(id, TagLib::String::Latin1);
      frame->setText(text_of(field.text));
      tag.addFrame(frame);
    } else {
      tag.addFrame(new UserTextIdentificationFrame(description, text_of(field.text),
                                                   TagLib::String::Latin1));
    }
  }
}

// The file as TagLib reads it, its audio properties among it, so that a
// file of another format is refused before anything is written.
template <class Audio>
bool take(const Audio& audio, const FileStream& stream) {
  return !stream.failed() && audio.isValid() && audio.audioProperties() != nullptr &&
         audio.audioProperties()->sampleRate() > 0;
}

bool write_flac(FileStream& stream, const std::vector<Field>& fields) {
  TagLib::FLAC::File audio(&stream, TagLib::ID3v2::FrameFactory::instance());
  if (!take(audio, stream)) return false;
  set_comments(*audio.xiphComment(true), fields);
  return audio.save();
}

template <class Audio>
bool write_ogg(FileStream& stream, const std::vector<Field>& fields) {
  Audio audio(&stream);
  if (!take(audio, stream) || audio.tag() == nullptr) return false;
  set_comments(*audio.tag(), fields);
  return audio.save();
}

// The one tag an MP3 file keeps is the ID3v2 tag: an ID3v1 or APE tag
// that an encoder left at the end is taken away, so that no second tag
// tells an older story.
bool write_mp3(FileStream& stream, const std::vector<Field>& fields) {
  TagLib::MPEG::File audio(&stream, TagLib::ID3v2::FrameFactory::instance());
  if (!take(audio, stream)) return false;
  set_frames(*audio.ID3v2Tag(true), fields);
  return audio.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers, TagLib::ID3v2::v3,
                    TagLib::File::DoNotDuplicate);
}

}  // namespace

bool write_tags(const File& file, AudioFormat format, const AudioTags& tags, std::string* why) {
  if (format == AudioFormat::wav) return true;
  silence_tag_library();
  FileStream stream(file);
  const std::vector<Field> fields = fields_of(tags, format);
  bool saved = false;
  switch (format) {
    case AudioFormat::flac: saved = write_flac(stream, fields); break;
    case AudioFormat::ogg: saved = write_ogg<TagLib::Ogg::Vorbis::File>(stream, fields); break;
    case AudioFormat::opus: saved = write_ogg<TagLib::Ogg::Opus::File>(stream, fields); break;
    case AudioFormat::mp3: saved = write_mp3(stream, fields); break;
    case AudioFormat::wav: break;
  }
  if (why != nullptr) *why = stream.reason();
  return saved && !stream.failed();
}

std::vector<HeadComment> head_comments(const AudioTags& tags, AudioFormat format) {
  if (format == AudioFormat::wav || format == AudioFormat::mp3) return {};
  AudioTags known = tags;
  known.track_gain.reset();
  known.album_gain.reset();
  std::vector<HeadComment> comments;
  for (const Field& field : fields_of(known, format)) {
    if (!field.text.empty()) comments.emplace_back(field.xiph, field.text);
  }
  return comments;
}

std::string head_id3v2(const AudioTags& tags) {
  AudioTags known = tags;
  known.track_gain.reset();
  known.album_gain.reset();
  TagLib::ID3v2::Tag tag;
  set_frames(tag, fields_of(known, AudioFormat::mp3));
  const TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v3);
  return std::string(bytes.data(), bytes.size());
}

std::string tags_library() { return std::string("TagLib ") + ZAVORIN_LIBRARY_VERSION; }

}  // namespace zavorin
