// The render through AdPlug: its ROL player (CrolPlayer) reads the song and
// the bank through streams of this file over the caller's sources, and its
// Nuked OPL3 emulator (CNemuopl) makes the sound. No file but the caller's
// output is ever written, and no file name ever reaches the system.
#include "audio/render.h"

#include <algorithm>
#include <cstring>  // strcasecmp, which AdPlug's headers call by its Windows name
#include <limits>
#include <memory>

#include "audio/player_run.h"
#include "audio/wav.h"
#include "rol/player.h"

#define stricmp strcasecmp
#include <adplug/nemuopl.h>
#include <adplug/rol.h>
#include <adplug/version.h>
#undef stricmp

namespace zavorin {
namespace {

// The name the player is given for the song. It asks for the bank by the
// name standard.bnk beside it; every name but the song's is the bank.
constexpr const char* kSongName = "melody.rol";

// A source up to this size is read into memory whole, on its first read; a
// larger one through a window of kWindowSize bytes that moves as the
// player reads, so that memory stays bounded whatever the sizes.
constexpr std::int64_t kWholeInMemory = 1024 * 1024;
constexpr std::int64_t kWindowSize = 64 * 1024;

// The player counts ticks in 16 bits and ends a song after the tick past
// its last note. A song that has not ended after this many ticks never
// ends: its last note stands at the counter's highest value.
constexpr std::int64_t kTickLimit = 32768;

// The bank's name list, as the ROL player reads it:
//    0  1  major version       8  2  names used (N)     12  4  offset of the name list
//    1  1  minor version      10  2  names in all       16  4  offset of the data records
//    2  6  signature
// a name entry: 2 index of its data record, 1 record used, 9 name (NUL at
// the latest in its last byte); a data record is kBankRecordSize bytes.
constexpr unsigned kBankSignatureSize = 6;
constexpr unsigned kInstrumentNameSize = 9;
constexpr std::int64_t kBankRecordSize = 30;

// Frames the emulator makes per call, and the sink takes per block.
constexpr int kBlockFrames = 4096;

// A binistream over a source: what the player reads a song or a bank
// through. Reads outside the source give zero bytes and set the stream's
// end-of-file error, as a file's stream would; the source's own read
// failures are kept apart, so that the caller can tell them.
class SourceStream : public binistream {
 public:
  explicit SourceStream(const ByteSource& source)
      : source_(source),
        size_(source.size()),
        window_(static_cast<std::size_t>(size_ <= kWholeInMemory ? size_ : kWindowSize)) {}

  void seek(long offset, Offset from) override {
    const std::int64_t base = from == Set ? 0 : from == Add ? position_ : size_;
    // Far seeks saturate: every position past the end reads as the end.
    const std::int64_t most = std::numeric_limits<std::int64_t>::max();
    const std::int64_t least = std::numeric_limits<std::int64_t>::min();
    if (offset > 0 && base > most - offset) {
      position_ = most;
    } else if (offset < 0 && base < least - offset) {
      position_ = least;
    } else {
      position_ = base + offset;
    }
  }

  long pos() override {
    return static_cast<long>(std::min<std::int64_t>(position_, std::numeric_limits<long>::max()));
  }

  const ByteSource& source() const { return source_; }
  bool failed() const { return failed_; }
  bool overran() const { return overran_; }

 protected:
  Byte getByte() override {
    if (position_ < window_start_ || position_ - window_start_ >= window_used_) {
      if (!fill()) {
        if (position_ < std::numeric_limits<std::int64_t>::max()) ++position_;
        return 0;
      }
    }
    return window_[static_cast<std::size_t>(position_++ - window_start_)];
  }

 private:
  // Reads the window from the position on; false, with the stream's error
  // set, at a position outside the source or when the source fails.
  bool fill() {
    if (position_ < 0 || position_ >= size_) {
      overran_ = true;
      err |= Eof;
      return false;
    }
    const std::int64_t want = std::min(static_cast<std::int64_t>(window_.size()), size_ - position_);
    window_used_ = 0;
    if (!source_.read(position_, window_.data(), static_cast<std::size_t>(want))) {
      failed_ = true;
      err |= Fatal;
      return false;
    }
    window_start_ = position_;
    window_used_ = want;
    return true;
  }

  const ByteSource& source_;
  const std::int64_t size_;
  std::int64_t position_ = 0;
  std::vector<unsigned char> window_;
  std::int64_t window_start_ = 0;
  std::int64_t window_used_ = 0;
  bool failed_ = false;
  bool overran_ = false;
};

// The files the player asks for: the song by its name, the bank by any
// other. What the streams met is kept after the player closes them.
class SongFiles : public CFileProvider {
 public:
  SongFiles(const ByteSource& song, const ByteSource& bank) : song_(song), bank_(bank) {}

  binistream* open(std::string name) const override {
    return new SourceStream(name == kSongName ? song_ : bank_);
  }

  void close(binistream* stream) const override {
    std::unique_ptr<SourceStream> closed(static_cast<SourceStream*>(stream));
    if (closed == nullptr) return;
    if (&closed->source() == &song_) {
      song_failed_ = song_failed_ || closed->failed();
      song_overran_ = song_overran_ || closed->overran();
    } else {
      bank_failed_ = bank_failed_ || closed->failed();
    }
  }

  // Why the player's load of the song must not play, or done.
  Playback judge(bool loaded) const {
    if (song_failed_) return Playback::song_read_failed;
    if (bank_failed_) return Playback::bank_read_failed;
    if (!loaded) return Playback::not_a_song;
    if (song_overran_) return Playback::tracks_cut;
    return Playback::done;
  }

 private:
  const ByteSource& song_;
  const ByteSource& bank_;
  mutable bool song_failed_ = false;
  mutable bool song_overran_ = false;
  mutable bool bank_failed_ = false;
};

// Loads the song into the player; done, or why it cannot be played.
Playback load(CrolPlayer& player, const ByteSource& song, const ByteSource& bank) {
  const SongFiles files(song, bank);
  const bool loaded = player.load(kSongName, files);
  return files.judge(loaded);
}

// Plays the loaded song tick by tick and gives each tick's whole frames to
// `tick_frames` (a callable that answers done to go on); the frames of all
// ticks in `total`. Done after the song's last tick, or the first refusal.
template <class TickFrames>
Playback play_ticks(CrolPlayer& player, std::int64_t& total, std::int64_t& ticks,
                    TickFrames&& tick_frames) {
  rol::FrameCount count(kMaxWavFrames);
  total = 0;
  for (ticks = 1;; ++ticks) {
    if (ticks > kTickLimit) return Playback::too_long;
    const bool more = player.update();
    const float refresh = player.getrefresh();
    if (!rol::plays_at(refresh)) return Playback::bad_tempo;
    const std::int64_t frames = count.add(refresh);
    if (frames < 0) return Playback::too_long;
    total = count.frames();
    const Playback step = tick_frames(frames);
    if (step != Playback::done) return step;
    if (!more) return Playback::done;
  }
}

// Case-insensitive order of instrument names, as the player's strcasecmp
// gives it where no locale is set: bytes compared as unsigned, A to Z as a to z.
int compare_names(const char* a, const char* b) {
  const auto lower = [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 'A' && u <= 'Z' ? u + ('a' - 'A') : u;
  };
  for (;; ++a, ++b) {
    const int d = lower(*a) - lower(*b);
    if (d != 0 || *a == '\0') return d;
  }
}

struct BankName {
  std::uint16_t record = 0;
  char name[kInstrumentNameSize] = {};
};

// Looks each instrument the player loaded up in the bank's name list, read
// with the very reads the player makes, and searched the way it searches.
Playback look_up(CrolPlayer& player, const ByteSource& bank, std::vector<Instrument>& found) {
  SourceStream in(bank);
  in.readInt(1);
  in.readInt(1);
  char signature[kBankSignatureSize];
  in.readString(signature, kBankSignatureSize);
  const auto used = static_cast<std::uint16_t>(in.readInt(2));
  in.readInt(2);
  const auto names_at = static_cast<std::int32_t>(in.readInt(4));
  const auto records_at = static_cast<std::int32_t>(in.readInt(4));
  in.seek(names_at, binio::Set);
  std::vector<BankName> names(used);
  for (BankName& entry : names) {
    entry.record = static_cast<std::uint16_t>(in.readInt(2));
    in.readInt(1);
    in.readString(entry.name, kInstrumentNameSize);
    entry.name[kInstrumentNameSize - 1] = '\0';
  }
  if (in.failed()) return Playback::bank_read_failed;

  struct Order {
    bool operator()(const BankName& a, const std::string& b) const {
      return compare_names(a.name, b.c_str()) < 0;
    }
    bool operator()(const std::string& a, const BankName& b) const {
      return compare_names(a.c_str(), b.name) < 0;
    }
  };
  for (unsigned i = 0; i < player.getinstruments(); ++i) {
    Instrument instrument{player.getinstrument(i), Lookup::missing};
    const auto same = [&](const BankName& entry) {
      return compare_names(entry.name, instrument.name.c_str()) == 0;
    };
    // The player takes the first entry of the range the search gives; in a
    // list out of order that may be another instrument's.
    const auto [first, last] =
        std::equal_range(names.begin(), names.end(), instrument.name, Order{});
    if (first != last && same(*first)) {
      const std::int64_t at = records_at + first->record * kBankRecordSize;
      if (inside(at, kBankRecordSize, bank.size())) instrument.lookup = Lookup::found;
    } else if (std::any_of(names.begin(), names.end(), same)) {
      instrument.lookup = Lookup::out_of_order;
    }
    found.push_back(std::move(instrument));
  }
  return Playback::done;
}

}  // namespace

SongLength measure_song(const ByteSource& song, const ByteSource& bank, const WriteSink& writes) {
  RecordingChip chip(writes);
  CrolPlayer player(&chip);
  return measure_on(player, chip, song, bank);
}

SongLength measure_on(CrolPlayer& player, RecordingChip& chip, const ByteSource& song,
                      const ByteSource& bank) {
  SongLength length;
  length.outcome = load(player, song, bank);
  if (length.outcome != Playback::done) return length;
  length.outcome = look_up(player, bank, length.instruments);
  if (length.outcome != Playback::done) return length;
  length.outcome = play_ticks(player, length.frames, length.ticks,
                              [&](std::int64_t frames) { return chip.advance(frames); });
  // The writes of the last tick have no tick behind them.
  if (length.outcome == Playback::done) length.outcome = chip.outcome();
  return length;
}

Playback play_song(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                   const FrameSink& sink, const Progress& progress) {
  if (length.outcome != Playback::done) return length.outcome;
  CNemuopl chip(kSampleRate);
  CrolPlayer player(&chip);
  const Playback loaded = load(player, song, bank);
  if (loaded != Playback::done) return loaded;

  const double seconds = static_cast<double>(length.frames) / kSampleRate;
  std::int16_t samples[kBlockFrames * kChannels];  // the emulator's shorts
  std::int64_t written = 0;
  std::int64_t next_report = kSampleRate;
  const auto make_frames = [&](std::int64_t frames) {
    if (frames > length.frames - written) return Playback::song_changed;
    while (frames > 0) {
      const int block = static_cast<int>(std::min<std::int64_t>(frames, kBlockFrames));
      chip.update(samples, block);
      if (!sink(samples, static_cast<std::size_t>(block))) return Playback::write_failed;
      frames -= block;
      written += block;
    }
    if (progress && written >= next_report) {
      progress(static_cast<double>(written) / kSampleRate, seconds);
      next_report = (written / kSampleRate + 1) * kSampleRate;
    }
    return Playback::done;
  };
  std::int64_t total = 0;
  std::int64_t ticks = 0;
  const Playback played = play_ticks(player, total, ticks, make_frames);
  if (played != Playback::done) return played;
  if (total != length.frames) return Playback::song_changed;
  if (progress) progress(seconds, seconds);
  return Playback::done;
}

Playback render_song(const ByteSource& song, const ByteSource& bank, const SongLength& length,
                     const Sink& sink, const Progress& progress) {
  if (length.outcome != Playback::done) return length.outcome;
  const auto header = wav_header(length.frames);
  if (!sink(header.data(), header.size())) return Playback::write_failed;
  unsigned char bytes[kBlockFrames * kFrameSize];
  return play_song(
      song, bank, length,
      [&](const std::int16_t* samples, std::size_t frames) {
        const std::size_t count = frames * kChannels;
        for (std::size_t i = 0; i < count; ++i) {
          const auto sample = static_cast<std::uint16_t>(samples[i]);
          bytes[2 * i] = static_cast<unsigned char>(sample);
          bytes[2 * i + 1] = static_cast<unsigned char>(sample >> 8);
        }
        return sink(bytes, frames * kFrameSize);
      },
      progress);
}

Playback load_song(CrolPlayer& player, const ByteSource& song, const ByteSource& bank) {
  return load(player, song, bank);
}

Playback play_loaded(CrolPlayer& player, const TickFrames& tick_frames, std::int64_t& frames) {
  std::int64_t ticks = 0;
  return play_ticks(player, frames, ticks, tick_frames);
}

std::string playback_library() { return std::string("AdPlug ") + ADPLUG_VERSION; }

}  // namespace zavorin
