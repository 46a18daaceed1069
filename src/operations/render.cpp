#include <algorithm>
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/render.h"
#include "audio/source.h"
#include "audio/wav.h"
#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "files/output_file.h"
#include "operations/every_melody.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/instrument_needs.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "report/problem.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The jobs of a render of every melody where -j does not say: the
// processors the run may use, up to this many.
constexpr unsigned kMostJobsByDefault = 32;

// The bank a melody plays with: the record file's own bank block, or a BNK
// file given in its place.
struct Bank {
  File file;  // the BNK file, where one is given
  const File* record = nullptr;  // the record file, where its bank block plays
  std::int64_t at = 0;           // where the bank stands in its file, and its size
  std::int64_t size = 0;
  Kind kind = Kind::rec;
  const char* name = nullptr;
  std::optional<FileRegion> bytes;
};

// Why the player cannot play a song the model passed, after "melody N
// NAME: "; empty for the outcomes that name a file of their own.
std::string why_not(Playback outcome) {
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

void say_cannot_render() { warn("this build cannot render: it was built without AdPlug"); }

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
      report(Kind::wav, out != nullptr ? out->name : std::string(kStandardOutput), "write failed");
      return;
    default:
      report(Kind::rec, record, who + why_not(outcome));
      return;
  }
}

// The progress of a render on a terminal: one line, drawn again with a
// carriage return after each second of sound, ended by a line end.
class ProgressLine {
 public:
  ProgressLine() : shown_(shows_progress()) {}
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Nothing where standard error is not a terminal.
  Progress told() {
    if (!shown_) return {};
    return [](double rendered, double length) {
      char line[96];
      std::snprintf(line, sizeof line, "zavorin: %.1f of %.1f seconds rendered", rendered, length);
      draw_status_line(line);
    };
  }

  // Ends the line, so that what follows stands on a line of its own.
  void end() { keep_status_line(); }

 private:
  bool shown_;
};

// What the bank gives the player of the melody's instruments: the names
// the melody needs, by the rule of --check and --fill-bank, each looked up
// as --check looks it up. Judged before the silent pass, told after it.
class InstrumentsGiven {
 public:
  // Looks every instrument up; false where the bank cannot be read.
  bool look_up(const rol::Song& song, const Bank& bank) {
    FileBank source(bank.kind == Kind::bnk ? bank.file : *bank.record, bank.at, bank.size);
    const bank::Layout layout = bank::parse(source, bank.size);
    holds_bank_ = bank.size > 0;
    readable_ = layout.readable();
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
        zavorin::warn(who + reports::taken_text(name, match.entry + 1,
                                                shown_name(match.held.text(), Stream::error)));
      }
    }
  }

 private:
  std::vector<bank::Match> matches_;
  bool holds_bank_ = false;
  bool readable_ = false;  // the player can read the bank
};

// A melody made ready to play: its song read and rebuilt as the ROL file
// --extract writes (the header in memory, then the tracks where they stand
// in the record file), judged by the model and measured by the silent pass.
class MelodyPlay {
 public:
  MelodyPlay(const File& record, const char* record_name, const Melody& melody, const Bank& bank)
      : record_(record), record_name_(record_name), melody_(melody), bank_(bank),
        tracks_(record, tracks_at(melody), tracks_size(melody)) {}
  MelodyPlay(const MelodyPlay&) = delete;
  MelodyPlay& operator=(const MelodyPlay&) = delete;

  // The melody as the lines name it: in error lines, and in warnings.
  std::string who_on(Stream stream) const {
    return "melody " + std::to_string(melody_.number) + " " +
           shown_name(melody_.stored_name(), stream) + ": ";
  }

  // Reads the song and gives every refusal of the player, as the model
  // foretells them (the same in a build without the playback library, and
  // the same as --check says): false after the line that says why.
  bool read() {
    if (!holds_a_song(melody_)) {
      report(Kind::rec, record_name_, "file damaged");
      return false;
    }
    unsigned char head[rol::kHeadSize];
    if (!read_song(record_, record_name_, melody_, head, song_)) return false;
    const rol::Performance play = song_.parsed ? perform_song(song_) : rol::Performance{};
    if (!song_.parsed || play.refusal != rol::Refusal::none) {
      report(Kind::rec, record_name_, who_on(Stream::error_lines) + why_unplayable(song_, play));
      return false;
    }
    rol::rebuild_header(head, song_, header_);
    return true;
  }

  // The silent pass: every refusal comes before the output file is made,
  // that of a render the bank would leave silent first. Names each
  // instrument the bank cannot give on standard error.
  bool measure() {
    InstrumentsGiven given;
    if (!given.look_up(song_, bank_)) {
      report(bank_.kind, bank_.name, "read failed");
      return false;
    }
    const std::string silence = given.silence(song_, bank_, melody_.number, record_name_);
    if (!silence.empty()) {
      report(Kind::rec, record_name_, who_on(Stream::error_lines) + silence);
      return false;
    }
    length_ = measure_song(song(), *bank_.bytes);
    if (length_.outcome != Playback::done) {
      report_outcome(length_.outcome, record_name_, bank_, who_on(Stream::error_lines), nullptr);
      return false;
    }
    given.warn(song_, bank_, who_on(Stream::error));
    return true;
  }

  const SongLength& length() const { return length_; }
  void measured(const SongLength& length) { length_ = length; }

  // Renders the song into `wav`; false after the line that says why not.
  bool render(OutputFile& wav, const Progress& progress, const std::atomic<bool>* stopping) {
    const Playback played = render_song(
        song(), *bank_.bytes, length_,
        [&](const unsigned char* data, std::size_t size) {
          return (stopping == nullptr || !stopping->load()) && write_all(wav.target(), data, size);
        },
        progress);
    report_outcome(played, record_name_, bank_, who_on(Stream::error_lines), &wav);
    return played == Playback::done;
  }

 private:
  JoinedSource song() const {
    return JoinedSource(header_bytes_, tracks_);
  }

  const File& record_;
  const char* record_name_;
  const Melody& melody_;
  const Bank& bank_;
  rol::Song song_;
  unsigned char header_[rol::kHeaderSize] = {};
  const MemorySource header_bytes_{
      std::string_view(reinterpret_cast<const char*>(header_), sizeof header_)};
  const FileRegion tracks_;
  SongLength length_;
};

// Every melody of the record file as NN-NAME.wav, with its own bank: each
// judged and measured first, the lengths kept for the renders.
class WavWriter : public MelodyWriter {
 public:
  void begin(const File& record, const char* record_name, const Directory& directory) override {
    bank_.name = record_name;
    bank_.record = &record;
    bank_.at = kBankAt;
    bank_.size = directory.offset - kBankAt;
    bank_.bytes.emplace(record, bank_.at, bank_.size);
    lengths_.assign(static_cast<std::size_t>(directory.count) + 1, Measured{});
  }

  bool judge(const MelodyJob& job) override {
    MelodyPlay play(job.record, job.record_name, job.melody, bank_);
    if (!play.read()) return false;
    // A build without the playback library says so once, not for each.
    if (playback_library().empty()) {
      cannot_render_.store(true);
      return false;
    }
    if (!play.measure()) return false;
    // Each melody has a place of its own: no two threads share one.
    Measured& kept = lengths_[static_cast<std::size_t>(job.melody.number)];
    kept.frames = play.length().frames;
    kept.ticks = play.length().ticks;
    return true;
  }

  bool cannot_render() const { return cannot_render_.load(); }

  bool write(const MelodyJob& job, OutputFile& out, const std::atomic<bool>& stopping) override {
    MelodyPlay play(job.record, job.record_name, job.melody, bank_);
    if (!play.read()) return false;
    const Measured& kept = lengths_[static_cast<std::size_t>(job.melody.number)];
    SongLength length;
    length.outcome = Playback::done;
    length.frames = kept.frames;
    length.ticks = kept.ticks;
    play.measured(length);
    return play.render(out, {}, &stopping);
  }

 private:
  struct Measured {
    std::int64_t frames = 0;
    std::int64_t ticks = 0;
  };
  Bank bank_;
  std::vector<Measured> lengths_;
  std::atomic<bool> cannot_render_{false};
};

}  // namespace

bool render_melody(const char* word, const char* bnk, const char* record, const char* out) {
  File file;
  Directory directory;
  Melody melody;
  if (!open_melody(record, word, file, directory, melody)) return false;
  Bank bank;
  if (bnk != nullptr) {
    if (!open_bank(bnk, bank.file, bank.size)) return false;
    bank.kind = Kind::bnk;
    bank.name = bnk;
  } else {
    bank.name = record;
    bank.record = &file;
    bank.at = kBankAt;
    bank.size = directory.offset - kBankAt;
  }
  bank.bytes.emplace(bank.kind == Kind::bnk ? bank.file : file, bank.at, bank.size);
  std::string name = out != nullptr ? std::string(out) : std::string();
  if (out == nullptr && !name_after(melody, ".wav", Kind::wav, name)) return false;
  MelodyPlay play(file, record, melody, bank);
  if (!play.read() || !play.measure()) return false;
  const bool written = write_output(name, Kind::wav, true, [&](OutputFile& wav) {
    ProgressLine progress;
    const bool rendered = play.render(wav, progress.told(), nullptr);
    progress.end();
    return rendered;
  });
  return written && close_after_reading(file, Kind::rec, record) &&
         (bnk == nullptr || close_after_reading(bank.file, Kind::bnk, bnk));
}

bool render_all(const char* record, unsigned jobs) {
  WavWriter writer;
  // Unless asked, as many at once as the processors this run may use, up
  // to 32.
  if (jobs == 0) jobs = std::min(usable_processors(), kMostJobsByDefault);
  const bool written =
      write_every_melody(record, EveryMelody{".wav", Kind::wav, "writing", "rendered", jobs}, writer);
  if (writer.cannot_render()) say_cannot_render();
  return written;
}

}  // namespace zavorin
