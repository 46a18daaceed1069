#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "audio/render.h"
#include "audio/source.h"
#include "audio/wav.h"
#include "bank/bank.h"
#include "record/file_sources.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/output_file.h"
#include "record/record_file.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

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

// Prints the line of a render that did not happen, or stopped.
void report_outcome(Playback outcome, const char* record, const Bank& bank, const std::string& who,
                    const OutputFile* out) {
  switch (outcome) {
    case Playback::done:
      return;
    case Playback::not_built:
      warn("this build cannot render: it was built without AdPlug");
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
  ProgressLine() : shown_(is_terminal(standard_error())) {}
  ~ProgressLine() { end(); }
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;

  // Nothing where standard error is not a terminal.
  Progress told() {
    if (!shown_) return {};
    return [this](double rendered, double length) {
      char line[96];
      std::snprintf(line, sizeof line, "\rzavorin: %.1f of %.1f seconds rendered", rendered,
                    length);
      put_error_output(line);
      drawn_ = true;
    };
  }

  // Ends the line, so that what follows stands on a line of its own.
  void end() {
    if (drawn_) put_error_output("\n");
    drawn_ = false;
  }

 private:
  bool shown_;
  bool drawn_ = false;
};

// Says, on standard error, which instruments of the melody the bank cannot
// give the player: the names the melody needs, by the rule of --check and
// --fill-bank, each looked up as --check looks it up. False where the bank
// cannot be read.
bool warn_of_instruments(const rol::Song& song, const Bank& bank, const std::string& who) {
  const std::string bank_name =
      bank.kind == Kind::bnk ? std::string(bank.name) : std::string("the bank");
  FileBank source(bank.kind == Kind::bnk ? bank.file : *bank.record, bank.at, bank.size);
  const bank::Layout layout = bank::parse(source, bank.size);
  for (const InstrumentName& instrument : song.instruments) {
    const std::string name = shown_name(instrument.text(), Stream::error);
    const bank::Found found = bank::look_up(source, layout, instrument.text());
    if (found == bank::Found::unreadable) return false;
    if (found == bank::Found::missing) {
      warn(who + "instrument " + name + " missing from " + bank_name +
           ": its parts play as silence");
    } else if (found == bank::Found::lost_to_order) {
      warn(who + "instrument " + name + " lost to the order of " + bank_name +
           ": the player's search misses it");
    }
  }
  return true;
}

}  // namespace

bool render_melody(const char* word, const char* bnk, const char* record, const char* out) {
  File file;
  Directory directory;
  Melody melody;
  if (!open_melody(record, word, file, directory, melody)) return false;
  Bank bank;
  if (bnk != nullptr) {
    bank.file = open_regular(bnk, Access::read);
    const std::int64_t size = bank.file ? file_size(bank.file) : -1;
    if (!bank.file || size < 0) {
      report(Kind::bnk, bnk, bank.file ? "read failed" : "file not found");
      return false;
    }
    bank.kind = Kind::bnk;
    bank.name = bnk;
    bank.size = size;
  } else {
    bank.name = record;
    bank.record = &file;
    bank.at = kBankAt;
    bank.size = directory.offset - kBankAt;
  }
  bank.bytes.emplace(bank.kind == Kind::bnk ? bank.file : file, bank.at, bank.size);
  std::string name = out != nullptr ? std::string(out) : std::string();
  if (out == nullptr && !name_after(melody, ".wav", Kind::wav, name)) return false;
  if (!holds_a_song(melody)) {
    report(Kind::rec, record, "file damaged");
    return false;
  }

  // The song the player reads is the ROL file --extract writes: the header
  // rebuilt in memory, then the tracks where they stand in the record file.
  unsigned char head[rol::kHeadSize];
  rol::Song song;
  if (!read_song(file, record, melody, head, song)) return false;
  // The melody as the lines name it: in error lines, and in warnings.
  const auto who_on = [&](Stream stream) {
    return "melody " + std::to_string(melody.number) + " " +
           shown_name(melody.stored_name(), stream) + ": ";
  };
  const std::string who = who_on(Stream::error_lines);
  // The player's refusals, foretold by the model: the same in a build
  // without the playback library, and the same as --check says.
  const rol::Performance play = song.parsed ? perform_song(song) : rol::Performance{};
  if (!song.parsed || play.refusal != rol::Refusal::none) {
    report(Kind::rec, record, who + why_unplayable(song, play));
    return false;
  }
  unsigned char header[rol::kHeaderSize];
  rol::rebuild_header(head, song, header);
  const MemorySource header_bytes(
      std::string_view(reinterpret_cast<const char*>(header), sizeof header));
  const FileRegion tracks(file, tracks_at(melody), tracks_size(melody));
  const JoinedSource rol_bytes(header_bytes, tracks);

  // The silent pass: every refusal comes before the output file is made.
  const SongLength length = measure_song(rol_bytes, *bank.bytes);
  if (length.outcome != Playback::done) {
    report_outcome(length.outcome, record, bank, who, nullptr);
    return false;
  }
  if (!warn_of_instruments(song, bank, who_on(Stream::error))) {
    report(bank.kind, bank.name, "read failed");
    return false;
  }

  const bool written = write_output(name, Kind::wav, true, [&](OutputFile& wav) {
    ProgressLine progress;
    const Playback played = render_song(
        rol_bytes, *bank.bytes, length,
        [&](const unsigned char* data, std::size_t size) {
          return write_all(wav.target(), data, size);
        },
        progress.told());
    progress.end();
    report_outcome(played, record, bank, who, &wav);
    return played == Playback::done;
  });
  return written && close_after_reading(file, Kind::rec, record) &&
         (bnk == nullptr || close_after_reading(bank.file, Kind::bnk, bnk));
}

}  // namespace zavorin
