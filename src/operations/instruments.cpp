// --instruments: the name list of a bank, entry by entry, as the player
// reads it, and for a record file the melodies that use each name and the
// names its bank lacks; for a ROL song, the instruments it names.
#include <array>
#include <memory>
#include <optional>
#include <string>

#include "bank/bank.h"
#include "bytes/little_endian.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/file_kind.h"
#include "record/instrument_needs.h"
#include "record/record_file.h"
#include "report/writer.h"
#include "rol/song.h"

namespace zavorin {
namespace {

// Gives the writer one entry for each entry of the bank's name list, with
// its marks and, in a record file's listing, the melodies that use it. The
// list is walked a batch at a time; only a list out of order is kept
// whole, for the searches that tell which names it hides.
bool list_entries(reports::Writer& out, FileBank& bank, const bank::Layout& layout,
                  const Needs* needs) {
  if (!layout.in_order) {
    (void)bank.keep(layout.names_at, layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  }
  bank::Entries entries(bank, layout);
  constexpr std::size_t kBatch = 256;
  std::array<reports::Instrument, kBatch> batch;
  std::size_t held = 0;
  for (std::int64_t i = 0; i < layout.entries(); ++i) {
    // The batch points into the entries at hand: it goes before they do.
    if (!entries.holds(i)) {
      out.instruments({batch.data(), held});
      held = 0;
    }
    const unsigned char* entry = entries.get(i, layout.entries());
    if (entry == nullptr) return false;
    reports::Instrument& instrument = batch[held];
    instrument.number = i + 1;
    instrument.record = static_cast<std::uint16_t>(get_le16(entry));
    instrument.flag = entry[bank::kEntryFlagAt];
    instrument.field = entry + bank::kEntryNameAt;
    instrument.read = bank::is_read(layout, i, instrument.flag);
    // In the player's order, every name among the first U is found. Out
    // of it, a search may miss the name, or settle on another entry, whose
    // record the player then loads.
    instrument.lost = false;
    instrument.taken_from = 0;
    if (i < layout.used && !layout.in_order) {
      const bank::Settled settled = bank::settle(bank, layout, instrument.name());
      bank::Entry taken;
      if (settled.entry == bank::kUnreadable ||
          (settled.entry >= 0 && !settled.holds &&
           !bank::read_entry_at(bank, layout, settled.entry, taken))) {
        out.instruments({batch.data(), held});
        return false;
      }
      instrument.lost = settled.entry < 0 || !settled.holds;
      if (settled.entry >= 0 && !settled.holds) {
        instrument.taken_from = settled.entry + 1;
        instrument.taken_name = taken.text();
      }
    }
    instrument.users = nullptr;
    if (needs != nullptr) {
      const Need* need = needs->find(instrument_name(entry + bank::kEntryNameAt));
      if (need != nullptr) instrument.users = &need->melodies;
    }
    if (++held == kBatch) {
      out.instruments(batch);
      held = 0;
    }
  }
  out.instruments({batch.data(), held});
  return true;
}

// Gives the writer each needed name the player finds nowhere in the bank.
bool list_missing(reports::Writer& out, FileBank* bank, const bank::Layout& layout,
                  const Needs& needs) {
  // Out of order, each name the search misses is found by the index.
  bank::NameIndex index;
  const bool indexed = bank != nullptr && !layout.in_order && !needs.list().empty();
  if (indexed && !index.build(*bank, layout)) return false;
  for (const Need& need : needs.list()) {
    if (bank != nullptr) {
      const bank::Found found =
          bank::look_up(*bank, layout, need.name.text(), indexed ? &index : nullptr).found;
      if (found == bank::Found::unreadable) return false;
      if (found != bank::Found::missing) continue;
    }
    out.missing(need.name, need.melodies);
  }
  return true;
}

bool list_bank_file(File& file, const char* name) {
  const std::int64_t size = file_size(file);
  if (size < 0) {
    report(Kind::bnk, name, "read failed");
    return false;
  }
  FileBank source(file, 0, size);
  const bank::Layout layout = bank::parse(source, size);
  if (!check_readable(layout, name)) return false;
  const std::unique_ptr<reports::Writer> out = reports::make_writer();
  out->instruments_begin(name, false);
  if (!list_entries(*out, source, layout, nullptr)) {
    out->stop();
    report(Kind::bnk, name, "read failed");
    return false;
  }
  out->instruments_entries_end();
  out->instruments_end();
  return close_after_reading(file, Kind::bnk, name);
}

// The instruments the played voices of a ROL song name. Where its tracks
// stop making sense, those named before are listed, and standard error
// says where they stop.
bool list_song_file(File& file, const char* name) {
  const std::int64_t size = file_size(file);
  unsigned char header[rol::kModeAt + 1];
  if (size < 0 || !read_at(file, 0, header, sizeof header)) {
    report(Kind::rol, name, "read failed");
    return false;
  }
  unsigned char head[rol::kHeadSize];
  rol::take_head(header, head);
  const auto tracks_at = static_cast<std::int64_t>(rol::kHeaderSize);
  FileTracks tracks(file, tracks_at, size - tracks_at);
  const rol::Song song = rol::parse(head, tracks);
  if (song.failure.fault == rol::Fault::read_failed) {
    report(Kind::rol, name, "read failed");
    return false;
  }
  if (!song.parsed) {
    warn(safe_name(name) + ": the tracks do not parse (" + rol::describe(song.failure) +
         "): only the instruments named before are listed");
  }
  if (song.more_instruments) {
    warn(safe_name(name) + ": more than " + std::to_string(rol::kMaxInstruments) +
         " instruments: those behind them are not listed");
  }
  reports::make_writer()->song_instruments(name, song.instruments);
  return close_after_reading(file, Kind::rol, name);
}

bool list_record_file(File& file, const char* record) {
  Directory directory;
  Needs needs;
  if (!read_directory(file, record, directory) || !check_entries(file, record, directory) ||
      !read_needs(file, record, directory, needs)) {
    return false;
  }
  const std::int64_t size = directory.offset - kBankAt;
  std::optional<FileBank> source;
  bank::Layout layout;
  if (size > 0) {
    source.emplace(file, kBankAt, size);
    layout = bank::parse(*source, size);
    if (!layout.readable()) {
      report(Kind::rec, record,
             layout.status == bank::Status::read_failed ? "read failed"
                                                        : "holds a bank the player cannot read");
      return false;
    }
  }
  const std::unique_ptr<reports::Writer> out = reports::make_writer();
  const auto read_failed = [&] {
    out->stop();
    report(Kind::rec, record, "read failed");
    return false;
  };
  out->instruments_begin(record, true);
  if (source && !list_entries(*out, *source, layout, &needs)) return read_failed();
  out->instruments_entries_end();
  if (!list_missing(*out, source ? &*source : nullptr, layout, needs)) return read_failed();
  out->instruments_end();
  return close_after_reading(file, Kind::rec, record);
}

}  // namespace

bool list_instruments(const char* name) {
  File file;
  FileKind kind = FileKind::unknown;
  if (!open_to_read(name, file)) return false;
  if (!read_kind(file, kind)) {
    report(Kind::rec, name, "read failed");
    return false;
  }
  switch (kind) {
    case FileKind::bank:
      return list_bank_file(file, name);
    case FileKind::song:
      return list_song_file(file, name);
    case FileKind::record:
    case FileKind::unknown:
      break;
  }
  return list_record_file(file, name);
}

}  // namespace zavorin
