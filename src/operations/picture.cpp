#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "files/output_file.h"
#include "operations/operations.h"
#include "picture/picture.h"
#include "record/bank_file.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "report/problem.h"
#include "rol/player.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The picture's bytes into the new file. Where it is a file of its own, a
// thread of the sink writes them, half a MiB at a time, and sends each MiB
// on to the disk, while the drawing goes on: the system's copy and the start
// of the disk's work overlap the drawing. Standard output, a FIFO and the
// null device, and a run that cannot make the thread, are written straight.
class FileSink : public picture::Sink {
 public:
  explicit FileSink(const OutputFile& out) : out_(out) {
    if (out.to_standard_output() || out.straight) return;
    filling_.reserve(kBuffer);
    writing_.reserve(kBuffer);
    // Made while the stops are held, the thread never takes them.
    HoldSignals hold;
    try {
      writer_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
    }
  }
  ~FileSink() { (void)finish(); }
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool write(const char* data, std::size_t size) override {
    if (!writer_.joinable()) return write_now(data, size);
    while (size > 0) {
      const std::size_t piece = std::min(size, kBuffer - filling_.size());
      filling_.append(data, piece);
      data += piece;
      size -= piece;
      if (filling_.size() == kBuffer && !hand_on()) return false;
    }
    return true;
  }

  // Writes what is left and waits for the thread; false where a write failed.
  bool finish() {
    if (writer_.joinable()) {
      (void)hand_on();
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
      }
      work_.notify_one();
      writer_.join();
    }
    return ok_;
  }

 private:
  static constexpr std::size_t kBuffer = std::size_t{512} << 10;
  static constexpr std::int64_t kSendEach = std::int64_t{1} << 20;

  // Gives the thread the bytes gathered, once it is done with those before.
  bool hand_on() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return !busy_; });
    if (!ok_) return false;
    std::swap(filling_, writing_);
    filling_.clear();
    busy_ = !writing_.empty();
    lock.unlock();
    work_.notify_one();
    return true;
  }

  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return busy_ || ending_; });
      if (!busy_) return;
      lock.unlock();
      const bool written = write_now(writing_.data(), writing_.size());
      lock.lock();
      ok_ = ok_ && written;
      busy_ = false;
      idle_.notify_one();
    }
  }

  bool write_now(const char* data, std::size_t size) {
    if (!write_all(out_.target(), data, size)) return false;
    written_ += static_cast<std::int64_t>(size);
    if (!out_.to_standard_output() && !out_.straight && written_ - sent_ >= kSendEach) {
      send_to_disk(out_.file, sent_, written_ - sent_);
      sent_ = written_;
    }
    return true;
  }

  const OutputFile& out_;
  std::string filling_;  // the drawing's
  std::string writing_;  // the thread's, while busy_
  std::thread writer_;
  std::mutex mutex_;
  std::condition_variable work_, idle_;
  bool busy_ = false, ending_ = false, ok_ = true;
  std::int64_t written_ = 0, sent_ = 0;  // the thread's, or the drawing's where there is none
};

// The bank the instruments are judged against, as the player looks names
// up in it: the record file's own bank block, or a BNK file in its place.
// A record file without a bank lacks every instrument.
class Bank : public picture::Instruments {
 public:
  picture::Found find(std::string_view instrument) override {
    if (!source) return picture::Found::missing;
    // A name whose search settles on another entry sounds, with that
    // entry's record: it is drawn as found, and told by tell_taken().
    switch (bank::look_up(*source, layout, instrument).found) {
      case bank::Found::found:
      case bank::Found::taken: return picture::Found::found;
      case bank::Found::unreadable: return picture::Found::unreadable;
      case bank::Found::missing:
      case bank::Found::lost_to_order: break;
    }
    return picture::Found::missing;
  }

  // Says on standard error, as --render does, each instrument of the song
  // for which the player plays another's record; false where the bank
  // cannot be read.
  bool tell_taken(const rol::Song& song, const std::string& who) {
    if (!source || layout.in_order) return true;
    for (const InstrumentName& instrument : song.instruments) {
      const bank::Match match = bank::look_up(*source, layout, instrument.text());
      if (match.found == bank::Found::unreadable) return false;
      if (match.found != bank::Found::taken) continue;
      warn(who + reports::taken_text(shown_name(instrument.text(), Stream::error), match.entry + 1,
                                     shown_name(match.held.text(), Stream::error)));
    }
    return true;
  }

  File file;  // the BNK file, where one is given
  Kind kind = Kind::rec;
  const char* name = nullptr;
  std::optional<FileBank> source;  // none for an empty bank block
  bank::Layout layout;
  std::string described;  // for the title
};

// Opens and parses the bank; false after its error line.
bool open_judged_bank(const char* bnk, const char* record, const File& record_file,
               const Directory& directory, Bank& bank) {
  std::int64_t size = directory.offset - kBankAt;
  if (bnk != nullptr) {
    if (!open_bank(bnk, bank.file, size)) return false;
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
  if (!open_judged_bank(bnk, record, file, directory, bank)) return false;
  unsigned char head[rol::kHeadSize];
  rol::Song song;
  rol::Performance play;
  if (!read_playable(file, record, melody, head, song, play)) return false;
  if (!bank.tell_taken(song, "melody " + std::to_string(melody.number) + " " +
                                 shown_name(melody.stored_name(), Stream::error) + ": ")) {
    report(bank.kind, bank.name, "read failed");
    return false;
  }
  const bool written = write_output(name, Kind::svg, true, [&](OutputFile& svg) {
    FileTrackBytes tracks(file, tracks_at(melody), tracks_size(melody));
    FileSink sink(svg);
    const picture::Title title{melody.number, melody.stored_name(), bank.described};
    picture::Drawn drawn = picture::draw(song, play, title, tracks, bank, sink);
    if (!sink.finish() && drawn.outcome == picture::Outcome::done) {
      drawn.outcome = picture::Outcome::write_failed;
    }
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
