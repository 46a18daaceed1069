#include <optional>
#include <string>

#include "bank/bank.h"
#include "picture/picture.h"
#include "record/file_sources.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/operations.h"
#include "record/output.h"
#include "record/output_file.h"
#include "record/record_file.h"
#include "rol/player.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The picture's bytes into the new file, each MiB sent on to the disk
// while the rest is drawn.
class FileSink : public picture::Sink {
 public:
  explicit FileSink(const OutputFile& out) : out_(out) {}
  bool write(const char* data, std::size_t size) override {
    if (!write_all(out_.target(), data, size)) return false;
    written_ += static_cast<std::int64_t>(size);
    if (!out_.to_standard_output() && !out_.straight && written_ - sent_ >= kSendEach) {
      send_to_disk(out_.file, sent_, written_ - sent_);
      sent_ = written_;
    }
    return true;
  }

 private:
  static constexpr std::int64_t kSendEach = std::int64_t{1} << 20;
  const OutputFile& out_;
  std::int64_t written_ = 0;
  std::int64_t sent_ = 0;
};

// The bank the instruments are judged against, as the player looks names
// up in it: the record file's own bank block, or a BNK file in its place.
// A record file without a bank lacks every instrument.
class Bank : public picture::Instruments {
 public:
  picture::Found find(std::string_view instrument) override {
    if (!source) return picture::Found::missing;
    switch (bank::look_up(*source, layout, instrument)) {
      case bank::Found::found: return picture::Found::found;
      case bank::Found::unreadable: return picture::Found::unreadable;
      case bank::Found::missing:
      case bank::Found::lost_to_order: break;
    }
    return picture::Found::missing;
  }

  File file;  // the BNK file, where one is given
  Kind kind = Kind::rec;
  const char* name = nullptr;
  std::optional<FileBank> source;  // none for an empty bank block
  bank::Layout layout;
  std::string described;  // for the title
};

// Opens and parses the bank; false after its error line.
bool open_bank(const char* bnk, const char* record, const File& record_file,
               const Directory& directory, Bank& bank) {
  std::int64_t size = directory.offset - kBankAt;
  if (bnk != nullptr) {
    bank.file = open_regular(bnk, Access::read);
    size = bank.file ? file_size(bank.file) : -1;
    if (!bank.file || size < 0) {
      report(Kind::bnk, bnk, bank.file ? "read failed" : "file not found");
      return false;
    }
    bank.kind = Kind::bnk;
    bank.name = bnk;
    bank.described = bnk;
  } else {
    bank.name = record;
    bank.described = size > 0 ? "the bank of " + std::string(record)
                              : "no bank: " + std::string(record) + " holds none";
  }
  if (size == 0) return true;
  if (bnk != nullptr) {
    bank.source.emplace(bank.file, 0, size);
  } else {
    bank.source.emplace(record_file, kBankAt, size);
  }
  bank.layout = bank::parse(*bank.source, size);
  if (bank.layout.status == bank::Status::read_failed) {
    report(bank.kind, bank.name, "read failed");
    return false;
  }
  (void)bank.source->keep(bank.layout.names_at,
                          bank.layout.used * static_cast<std::int64_t>(bank::kEntrySize));
  return true;
}

}  // namespace

bool picture_melody(const char* word, const char* bnk, const char* record, const char* out) {
  File file;
  Directory directory;
  Melody melody;
  if (!open_melody(record, word, file, directory, melody)) return false;
  std::string name = out != nullptr ? std::string(out) : std::string();
  if (out == nullptr && !name_after(melody, ".svg", Kind::svg, name)) return false;
  Bank bank;
  if (!open_bank(bnk, record, file, directory, bank)) return false;
  unsigned char head[rol::kHeadSize];
  rol::Song song;
  rol::Performance play;
  if (!read_playable(file, record, melody, head, song, play)) return false;
  const bool written = write_output(name, Kind::svg, true, [&](OutputFile& svg) {
    FileTrackBytes tracks(file, tracks_at(melody), tracks_size(melody));
    FileSink sink(svg);
    const picture::Title title{melody.number, melody.stored_name(), bank.described};
    const picture::Drawn drawn = picture::draw(song, play, title, tracks, bank, sink);
    switch (drawn.outcome) {
      case picture::Outcome::done: return true;
      case picture::Outcome::read_failed: report(Kind::rec, record, "read failed"); break;
      case picture::Outcome::bank_unreadable: report(bank.kind, bank.name, "read failed"); break;
      case picture::Outcome::write_failed: report(Kind::svg, svg.name, "write failed"); break;
    }
    return false;
  });
  return written && close_after_reading(file, Kind::rec, record) &&
         (bnk == nullptr || close_after_reading(bank.file, Kind::bnk, bnk));
}

}  // namespace zavorin
