/*
 * Takes one melody from its stored tracks to sound: it is read and judged, looked up against its
 * bank, run through once silently for its length, and then rendered, encoded or captured.
 * MelodyPlay needs its calls in that order: read() fills the song and header, measure() or
 * measured() gives the length, and play(), render() and capture() work from both. The bank is
 * either a BNK file or the block inside the record file, and take_bank() makes the two look alike.
 * PlayedMelodies does the same for a whole record file, keeping the length of each judged melody
 * so that ready() need not measure again.
 */
#include "operations/melody_play.h"

#include <string>
#include <vector>

#include "audio/encoder.h"
#include "audio/loudness.h"
#include "audio/relay.h"
#include "bank/bank.h"
#include "console/version.h"
#include "files/file_sources.h"
#include "json/name.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "report/problem.h"

namespace zavorin {
namespace {

// Why the player cannot play a song the model passed, after "melody N
// NAME: "; empty for the outcomes that name a file of their own.
std::string why_not(Playback outcome) {
  // The outcomes that give an empty text are those report_outcome() has a case for; the others
  // reach its default and need words here. A new outcome therefore needs a place in both switches,
  // or its line ends after the melody's name.
  switch (outcome) {
    case Playback::not_a_song: return "the player does not take it for a ROL song";
    case Playback::tracks_cut: return "the tracks do not parse: the player reads past their end";
    case Playback::bad_tempo:
    case Playback::too_long:
    case Playback::song_changed: return "it played otherwise than the tool's model of the player says";
    case Playback::done:
    case Playback::not_built:
    case Playback::song_read_failed:
    case Playback::bank_read_failed:
    case Playback::write_failed:
      break;
  }
  return std::string();
}

// What the bank gives the player of the melody's instruments: the names
// the melody needs, by the rule of --check and --fill-bank, each looked up
// as --check looks it up. Judged before the silent pass, told after it.
class InstrumentsGiven {
 public:
  // Looks every instrument up; false where the bank cannot be read.
  bool look_up(const rol::Song& song, const Bank& bank) {
    // bank.record is set by take_bank() only for a record file's own bank, so it is followed only
    // where the kind is not bnk.
    FileBank source(bank.kind == Kind::bnk ? bank.file : *bank.record, bank.at, bank.size);
    const bank::Layout layout = bank::parse(source, bank.size);
    holds_bank_ = bank.size > 0;
    readable_ = layout.readable();
    // One match is kept for each instrument, in the song's order: warn() pairs the two lists by
    // index, so leftovers of an earlier call would shift every pair.
    matches_.clear();
    for (const InstrumentName& instrument : song.instruments) {
      const bank::Match match = bank::look_up(source, layout, instrument.text());
      if (match.found == bank::Found::unreadable) return false;
      matches_.push_back(match);
    }
    return true;
  }

  // Why the render would be silence, after "melody N NAME: ": where the
  // melody names instruments and the bank gives it none of them; empty
  // where it gives some, or the melody names none, which the bank does not
  // silence.
  std::string silence(const rol::Song& song, const Bank& bank, std::int32_t melody,
                      const char* record) const {
    // One instrument that sounds is enough to let the render go on. For matches missing,
    // lost_to_order and then a sounding one, the loop returns empty at the third; without that
    // third, `hidden` is true and the refusal can tell of the order.
    bool hidden = false;
    for (const bank::Match& match : matches_) {
      if (match.sounds()) return std::string();
      hidden = hidden || match.found == bank::Found::lost_to_order;
    }
    // Those behind the first kMaxInstruments are not looked up: the song
    // may yet sound.
    if (matches_.empty() || song.more_instruments) return std::string();
    return silent_render(melody, song.instruments.size(), hidden,
                         bank.kind == Kind::bnk ? shown_name(bank.name, Stream::error_lines)
                                                : std::string(),
                         shown_name(record, Stream::error_lines), holds_bank_, readable_);
  }

  // Says, on standard error, which instruments of the melody the bank
  // cannot give the player, and those it plays another's record for.
  void warn(const rol::Song& song, const Bank& bank, const std::string& who) const {
    const std::string bank_name =
        bank.kind == Kind::bnk ? std::string(bank.name) : std::string("the bank");
    for (std::size_t i = 0; i < matches_.size(); ++i) {
      const std::string name = shown_name(song.instruments[i].text(), Stream::error);
      const bank::Match& match = matches_[i];
      if (match.found == bank::Found::missing) {
        zavorin::warn(who + "instrument " + name + " missing from " + bank_name +
                      ": its parts play as silence");
      } else if (match.found == bank::Found::lost_to_order) {
        zavorin::warn(who + "instrument " + name + " lost to the order of " + bank_name +
                      ": the player's search misses it");
      } else if (match.found == bank::Found::taken) {
        // Entries count from 0 in the bank code and from 1 in what is printed: entry 0 is told as
        // 1.
        zavorin::warn(who + reports::taken_text(name, match.entry + 1,
                                                shown_name(match.held.text(), Stream::error)));
      }
    }
  }

 private:
  std::vector<bank::Match> matches_;
  // True for a bank area of more than zero bytes, even one that cannot be read.
  bool holds_bank_ = false;
  bool readable_ = false;  // the player can read the bank
};

}  // namespace

void say_cannot_render() { warn("this build cannot render: it was built without AdPlug"); }

Kind kind_of(AudioFormat format) {
  switch (format) {
    case AudioFormat::wav: return Kind::wav;
    case AudioFormat::flac: return Kind::flac;
    case AudioFormat::opus: return Kind::opus;
    case AudioFormat::ogg: return Kind::ogg;
    case AudioFormat::mp3: return Kind::mp3;
  }
  return Kind::wav;
}

// An encoder may be absent from the build, or built in but not loaded when the program runs. The
// second is asked only where the first is no obstacle, so at most one of the two texts is filled,
// and it picks the line printed.
bool can_write(AudioFormat format) {
  const std::string_view missing = missing_encoder(format);
  const std::string unloaded = missing.empty() ? unloaded_encoder(format) : std::string();
  if (missing.empty() && unloaded.empty()) return true;
  std::string title;
  switch (format) {
    case AudioFormat::flac: title = "FLAC"; break;
    case AudioFormat::opus: title = "Opus"; break;
    case AudioFormat::ogg: title = "Ogg Vorbis"; break;
    case AudioFormat::mp3: title = "MP3"; break;
    case AudioFormat::wav: title = "WAV"; break;
  }
  if (!unloaded.empty()) warn("cannot write " + title + ": " + unloaded);
  else warn("this build cannot write " + title + ": it was built without " + std::string(missing));
  return false;
}

// Prints the line of a render that did not happen, or stopped.
void report_outcome(Playback outcome, const char* record, const Bank& bank, const std::string& who,
                    const OutputFile* out) {
  switch (outcome) {
    case Playback::done:
      return;
    case Playback::not_built:
      say_cannot_render();
      return;
    case Playback::song_read_failed:
      report(Kind::rec, record, "read failed");
      return;
    case Playback::bank_read_failed:
      report(bank.kind, bank.name, "read failed");
      return;
    case Playback::write_failed:
      // Callers without an output file pass null, as measure() does; a failed write is then told
      // against standard output.
      report(out != nullptr ? out->kind : Kind::wav,
             out != nullptr ? out->name : std::string(kStandardOutput), "write failed");
      return;
    default:
      report(Kind::rec, record, who + why_not(outcome));
      return;
  }
}

// For a record file's own bank, `bank` keeps a pointer to `file`, which must stay in place as long
// as the bank is used.
bool take_bank(const char* bnk, const char* record, const File& file, const Directory& directory,
               Bank& bank) {
  if (bnk != nullptr) {
    if (!open_bank(bnk, bank.file, bank.size)) return false;
    bank.kind = Kind::bnk;
    bank.name = bnk;
  } else {
    // The kind is not set on this path, and later code tells the two banks apart by Kind::bnk
    // alone, so the Bank passed in must not already carry that kind.
    bank.name = record;
    bank.record = &file;
    bank.at = kBankAt;
    // Zero for a record file without a bank. That is no error here: silence() judges later whether
    // the melody can sound without one.
    bank.size = directory.offset - kBankAt;
  }
  bank.bytes.emplace(bank.kind == Kind::bnk ? bank.file : file, bank.at, bank.size);
  return true;
}

bool OpenMelody::open(const char* word, const char* bnk, const char* record) {
  return open_melody(record, word, file, directory, melody) &&
         take_bank(bnk, record, file, directory, bank);
}

// A name given by the caller is used as it stands; only without one is a name made from the
// melody, which can fail.
bool OpenMelody::open(const char* word, const char* bnk, const char* record, const char* out_name,
                      std::string_view extension, Kind kind) {
  if (!open(word, bnk, record)) return false;
  out = out_name != nullptr ? std::string(out_name) : std::string();
  return out_name != nullptr || name_after(melody, extension, kind, out);
}

bool OpenMelody::close(const char* record) {
  // A record file's own bank has no file of its own to close: it was read through the record file.
  return close_after_reading(file, Kind::rec, record) &&
         (bank.kind != Kind::bnk || close_after_reading(bank.file, Kind::bnk, bank.name));
}

MelodyPlay::MelodyPlay(const File& record, const char* record_name, const Melody& melody,
                       const Bank& bank)
    : record_(record), record_name_(record_name), melody_(melody), bank_(bank),
      tracks_(record, tracks_at(melody), tracks_size(melody)) {}

// The stream decides how the name is shown: texts for report() ask for Stream::error_lines, those
// for warn() for Stream::error.
std::string MelodyPlay::who_on(Stream stream) const {
  return "melody " + std::to_string(melody_.number) + " " +
         shown_name(melody_.stored_name(), stream) + ": ";
}

bool MelodyPlay::read() {
  if (!holds_a_song(melody_)) {
    zavorin::report(Kind::rec, record_name_, "file damaged");
    return false;
  }
  unsigned char head[rol::kHeadSize];
  if (!read_song(record_, record_name_, melody_, head, song_)) return false;
  // Only a song that parsed is performed; for one that did not, an empty Performance stands in,
  // and why_unplayable() is given both to find the reason.
  const rol::Performance performance = song_.parsed ? perform_song(song_) : rol::Performance{};
  if (!song_.parsed || performance.refusal != rol::Refusal::none) {
    zavorin::report(Kind::rec, record_name_,
                    who_on(Stream::error_lines) + why_unplayable(song_, performance));
    return false;
  }
  rol::rebuild_header(head, song_, header_);
  return true;
}

// The bank is looked up first, so an unreadable bank or a melody that would be silent is refused
// before the silent pass. The warnings on single instruments wait until that pass has succeeded: a
// melody refused here prints its error line without them.
bool MelodyPlay::measure(const WriteSink& writes) {
  InstrumentsGiven given;
  if (!given.look_up(song_, bank_)) {
    zavorin::report(bank_.kind, bank_.name, "read failed");
    return false;
  }
  const std::string silence = given.silence(song_, bank_, melody_.number, record_name_);
  if (!silence.empty()) {
    zavorin::report(Kind::rec, record_name_, who_on(Stream::error_lines) + silence);
    return false;
  }
  if (writes) {
    // The session that measured is kept, because capture() goes on with it.
    session_ = std::make_unique<ChipSession>();
    length_ = session_->measure(song(), *bank_.bytes, writes);
  } else {
    length_ = measure_song(song(), *bank_.bytes);
  }
  if (length_.outcome != Playback::done) {
    report_outcome(length_.outcome, record_name_, bank_, who_on(Stream::error_lines), nullptr);
    return false;
  }
  given.warn(song_, bank_, who_on(Stream::error));
  return true;
}


Playback MelodyPlay::play(const FrameSink& sink, const Progress& progress) const {
  return play_song(song(), *bank_.bytes, length_, sink, progress);
}

Playback MelodyPlay::capture(const WriteSink& sink) const {
  // No session exists where the length came from measured() or from a pass without a write sink;
  // the capture then starts from the song, the bank and the length alone.
  if (session_ != nullptr) return session_->capture(length_, sink);
  return capture_writes(song(), *bank_.bytes, length_, sink);
}

bool MelodyPlay::render(OutputFile& out, AudioFormat format, const Progress& progress,
                        const std::atomic<bool>* stopping, const AudioTags* tags,
                        TrackMeasure* measure) {
  // Asked at each block of sound: a stop refuses the block just as a failed write does, which ends
  // the playback. With a null `stopping` nothing but a failure ends it early.
  const auto going = [stopping] { return stopping == nullptr || !stopping->load(); };
  // WAV is written without an encoder and returns from this branch: `tags` and `measure` are left
  // untouched.
  if (format == AudioFormat::wav) {
    const Playback played = render_song(
        song(), *bank_.bytes, length_,
        [&](const unsigned char* data, std::size_t size) {
          return going() && write_all(out.target(), data, size);
        },
        progress);
    report(played, &out);
    return played == Playback::done;
  }
  // Standard output, a FIFO and the null device are written in order only.
  const bool seekable = !out.straight && !out.to_standard_output();
  // A stream carries what tags it can from its start: no one can add them later.
  Encoder encoder(format, out.target(), seekable, seekable ? nullptr : tags);
  if (!encoder.start()) {
    zavorin::report(out.kind, out.name, "write failed", encoder.error());
    return false;
  }
  // A track the album's gain waits for is measured wherever it goes.
  const bool tagged = tags != nullptr && seekable;
  // Tags alone, sent to a pipe, make `tagged` false and so `measured` false: the loudness is not
  // computed, since no gain could be written into the file afterwards. With `measure` given it is
  // computed even there.
  const bool measured = tagged || measure != nullptr;
  Loudness loudness;
  Loudness* const album = measure != nullptr ? measure->album : nullptr;
  // Must come before the first samples, so that the album counts them to this track and not to the
  // one before.
  if (album != nullptr) album->next_track();
  // Measured and encoded beside the render, on a thread of their own.
  bool encoded = true;
  // Until relay.finish(), `encoded`, `loudness`, `album` and the encoder are used by the relay's
  // thread; this thread must not look at them before then.
  FrameRelay relay([&](const std::int16_t* samples, std::size_t frames) {
    if (measured) loudness.add(samples, frames);
    if (album != nullptr) album->add(samples, frames);
    encoded = encoder.write(samples, frames);
    return encoded;
  });
  const Playback played = play(
      [&](const std::int16_t* samples, std::size_t frames) {
        return going() && relay.put(samples, frames);
      },
      progress);
  relay.finish();
  // Asked before `played`, because a failed encoder refuses blocks and can so end the playback
  // too: in this order the line carries the encoder's own error.
  if (!encoded) {
    zavorin::report(out.kind, out.name, "write failed", encoder.error());
    return false;
  }
  if (played != Playback::done) {
    report(played, &out);
    return false;
  }
  if (!encoder.finish()) {
    zavorin::report(out.kind, out.name, "write failed", encoder.error());
    return false;
  }
  // No tags are written on this path: the track's gain is handed back, and the caller can tag the
  // file once the album's is known. A failed measurement is only noted in `failed`; the call still
  // succeeds, since the sound itself is written whole.
  if (measure != nullptr) {
    measure->gain = loudness.gain();
    measure->failed = loudness.failed() || album == nullptr || album->failed();
    return true;
  }
  if (!tagged) return true;
  // A copy, as the caller's tags are const and the track's gain is known only after the last
  // sample.
  AudioTags given = *tags;
  given.track_gain = loudness.gain();
  return tag_file(out, format, given);
}

bool tag_file(const OutputFile& out, AudioFormat format, const AudioTags& tags) {
  std::string why;
  if (write_tags(out.file, format, tags, &why)) return true;
  report(out.kind, out.name, "write failed",
         "the tags could not be written" + (why.empty() ? std::string() : ": " + why));
  return false;
}

// For melody 3 of 32, the track is 3 and the tracks 32. No gain is set here: render() adds the
// track's to its own copy.
AudioTags melody_tags(const Melody& melody, const char* record_name, std::int16_t count) {
  AudioTags tags;
  tags.title = json::text_of(melody.stored_name());
  tags.album = json::text_of(stem_of(record_name));
  tags.track = melody.number;
  tags.tracks = count;
  tags.encoder = std::string("zavorin ") + kVersion;
  return tags;
}

AudioTags MelodyPlay::tags(std::int16_t count) const {
  return melody_tags(melody_, record_name_, count);
}

void MelodyPlay::report(Playback outcome, const OutputFile* out) const {
  report_outcome(outcome, record_name_, bank_, who_on(Stream::error_lines), out);
}

void PlayedMelodies::begin(const File& record, const char* record_name,
                           const Directory& directory) {
  // Without a BNK file take_bank() opens nothing and returns true, so its result need not be
  // looked at.
  take_bank(nullptr, record_name, record, directory, bank_);
  // One place more than there are melodies, so that a melody's number is its index: 32 melodies
  // give places 0 to 32, with 0 left over. The size is fixed before any thread starts, so no later
  // write moves the others.
  lengths_.assign(static_cast<std::size_t>(directory.count) + 1, SongLength{});
}

bool PlayedMelodies::judge(const MelodyJob& job) {
  MelodyPlay play(job.record, job.record_name, job.melody, bank_);
  // Read before the library is asked for, so a damaged or unplayable melody gets its own line even
  // in a build that cannot play.
  if (!play.read()) return false;
  // A build without the playback library says so once, not for each.
  if (playback_library().empty()) {
    // Judges may run on several threads, so the flag is stored atomically, and no line is printed
    // here.
    cannot_play_.store(true);
    return false;
  }
  if (!measure(job, play)) return false;
  // Each melody has a place of its own: no two threads share one.
  lengths_[static_cast<std::size_t>(job.melody.number)] = play.length();
  return true;
}

bool PlayedMelodies::measure(const MelodyJob&, MelodyPlay& play) { return play.measure(); }

// The MelodyPlay that judge() used is gone by now, so the song is read again, but its saved length
// spares a second silent pass and a second round of warnings. judge() must have passed this melody
// first: otherwise its place still holds the blank length from begin().
bool PlayedMelodies::ready(const MelodyJob& job, MelodyPlay& play) const {
  if (!play.read()) return false;
  play.measured(lengths_[static_cast<std::size_t>(job.melody.number)]);
  return true;
}

}  // namespace zavorin
