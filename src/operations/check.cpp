// --check: reads the whole record file, or a BNK file alone, and gives a
// report of what it finds (report/writer.h).
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/file_kind.h"
#include "record/instrument_needs.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "report/writer.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

using reports::Topic;

std::string number(std::int64_t n) { return std::to_string(n); }

// A name held by more than one entry, as a report tells it: a problem
// where a player may play one of their records for another.
reports::Problem shared_name(const bank::Catalog& catalog, const bank::SharedNames& shared,
                             const bank::SharedNames::Name& name) {
  reports::Problem problem;
  problem.topic = Topic::bank_names;
  for (const std::uint32_t holder : shared.holders_of(name)) problem.entries.push_back(holder + 1);
  const InstrumentName held = catalog.entries[shared.first_of(name)].text();
  const std::string shown = held.size == 0 ? std::string("(empty name)") : safe_name(held.text());
  const std::string entries = "entries " + reports::ranges_text(problem.entries);
  const std::string example = shown + " by " + entries;
  if (name.played_apart) {
    problem.text = "bank names: " + shown + " is held by " + entries +
                   " with different records: which one plays depends on the player's search";
    problem.group("bank names: ",
                  " names are each held by more than one entry with different records, so which "
                  "one plays depends on the player's search",
                  example, true);
  } else {
    problem.severity = reports::Severity::note;
    problem.text = "bank names: " + shown + " is held by " + entries +
                   ", but no player can play one of them for another";
    problem.group("bank names: ",
                  " names are each held by more than one entry, but no player can play one for "
                  "another",
                  example, true);
  }
  return problem;
}

// The names of a bank that more than one entry holds, as findings, made
// again each time they are asked for: those a player may play one for
// another first, then the others.
struct SharedFindings final : reports::Findings {
  bank::Catalog catalog;
  bank::SharedNames names;

  void each(const std::function<void(const reports::Problem&)>& take) const override {
    for (const bool apart : {true, false}) {
      for (const bank::SharedNames::Name& name : names.names) {
        if (name.played_apart == apart) take(shared_name(catalog, names, name));
      }
    }
  }
};

// The bank the melodies are judged against: the record file's own bank
// block, or a BNK file given in its place.
struct Bank {
  std::optional<FileBank> source;
  bank::Layout layout;
  Kind kind = Kind::rec;
  const char* name = nullptr;
  const char* given = nullptr;  // the BNK file given in place of the record file's bank
  bool lacking = false;  // a melody needs a name the player will not find
  SharedFindings shared;  // kept until the report ends
  bank::NameIndex names;  // of a bank out of order, for the names its search misses
  bool indexed = false;

  // The name of list entry `index` (from 0), for a report line.
  std::string entry_name(std::int64_t index) {
    unsigned char field[kInstrumentNameSize];
    const std::int64_t at = layout.names_at + index * static_cast<std::int64_t>(bank::kEntrySize) +
                            static_cast<std::int64_t>(bank::kEntryNameAt);
    if (!source->read_at(at, field, sizeof field)) return "?";
    return safe_name(instrument_name(field).text());
  }
};

// The facts of the bank: whether it parses, its version and counts,
// whether its offsets stay inside it and its names are in the player's
// order. False where it could not be read.
bool check_bank(reports::Writer& out, Bank& bank, std::int64_t size) {
  bank.layout = bank::parse(*bank.source, size);
  const bank::Layout& layout = bank.layout;
  if (layout.status == bank::Status::read_failed) {
    out.stop();
    report(bank.kind, bank.name, "read failed");
    return false;
  }
  out.bank_status(layout.status);
  if (layout.status == bank::Status::too_short) {
    out.problem({Topic::bank_header, {}, {},
                 "bank: " + number(size) + " bytes, shorter than the " +
                     number(bank::kReadHeaderSize) + " of the header that the player reads"});
    return true;
  }
  // The player never looks at the signature, and reads the rest all the
  // same.
  if (layout.status == bank::Status::no_signature) {
    out.problem({Topic::bank_header, {}, {}, "bank: no ADLIB- signature"});
  }
  out.bank_layout(layout);
  if (!layout.names_inside) {
    out.problem({Topic::bank_layout, {}, {},
                 "bank name list: " + number(layout.entries()) + " entries at " +
                     number(layout.names_at) + ", outside the bank of " + number(size) + " bytes"});
    return true;
  }
  out.bank_records(layout);
  if (!layout.records_inside) {
    const std::int64_t entry = layout.record_outside + 1;
    out.problem({Topic::bank_layout, {entry}, {},
                 "bank records: entry " + number(entry) + " (" +
                     bank.entry_name(layout.record_outside) + ") points outside the bank"});
  }
  out.bank_order(layout);
  if (!layout.in_order) {
    const std::int32_t at = layout.out_of_order;
    out.problem({Topic::bank_order, {at + 1, at}, {},
                 "bank order: name " + number(at + 1) + " (" + bank.entry_name(at) +
                     ") sorts before name " + number(at) + " (" + bank.entry_name(at - 1) +
                     "): the player's search misses names"});
  }
  // The name list is kept at hand for the searches.
  (void)bank.source->keep(layout.names_at,
                          layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  if (!layout.in_order) {
    if (!bank.names.build(*bank.source, layout)) {
      out.stop();
      report(bank.kind, bank.name, "read failed");
      return false;
    }
    bank.indexed = true;
  }
  bank::Catalog& catalog = bank.shared.catalog;
  if (!bank::read_catalog(*bank.source, layout, catalog)) {
    out.stop();
    report(bank.kind, bank.name, "read failed");
    return false;
  }
  const std::vector<bank::HeldTwice> twice = bank::held_twice(catalog);
  bank::SharedNames& shared = bank.shared.names;
  if (!bank::shared_names(*bank.source, layout, catalog, twice, shared)) {
    out.stop();
    report(bank.kind, bank.name, "read failed");
    return false;
  }
  out.bank_names(twice, shared);
  out.problems(bank.shared);
  return true;
}

// What keeps the player from playing a song, as a report tells it.
Topic unplayable_topic(const rol::Song& song, const rol::Performance& play) {
  if (!song.parsed) return Topic::melody_tracks;
  return play.refusal == rol::Refusal::too_long || play.refusal == rol::Refusal::never_ends
             ? Topic::melody_length
             : Topic::melody_tempo;
}

// The facts of one melody: its size, its tracks, its length and its
// instruments, each looked up in the bank as the player looks it up. False
// where the record file or the bank could not be read.
bool check_melody(reports::Writer& out, const File& record, const char* record_name, Bank& bank,
                  const Melody& melody) {
  // A problem names the melody, as its line does: "melody 3 intro: ".
  std::string who;
  reports::Melodies named;
  named.add(melody.number);
  // One of a kind that may repeat is told with the others as one line, by
  // `group` and `example` (reports::Problem).
  const auto problem = [&](Topic topic, std::string text, std::string group = {},
                           std::string example = {}) {
    if (who.empty()) {
      who = "melody " + number(melody.number) + " " + safe_name(melody.stored_name()) + ": ";
    }
    reports::Problem found{topic, {}, named, who + text};
    if (!group.empty()) found.group(who, std::move(group), std::move(example));
    out.problem(found);
  };
  out.melody_begin({melody.number, melody.stored_name(), melody.at, melody.length});
  if (!holds_a_song(melody)) {
    problem(Topic::melody_size,
            "too short for a song, which takes " + number(rol::kHeadSize) + " bytes");
    return true;
  }
  unsigned char head[rol::kHeadSize];
  rol::Song song;
  if (!read_song(record, record_name, melody, head, song)) return false;
  out.melody_mode(song);
  if (!song.parsed) {
    problem(Topic::melody_tracks, why_unplayable(song, rol::Performance{}));
    return true;
  }
  reports::Play play;
  play.song = &song;
  play.behind = melody.length - static_cast<std::int64_t>(rol::kHeadSize) - song.tracks_size;
  play.performance = perform_song(song);
  out.melody_play(play);
  if (!play.played()) {
    problem(unplayable_topic(song, play.performance), why_unplayable(song, play.performance));
  }
  out.melody_ticks(play);
  out.melody_instruments(song);
  if (song.more_instruments) {
    problem(Topic::melody_instruments, "more than " + number(rol::kMaxInstruments) +
                                           " instruments: those behind them are not looked up");
  }
  bool all_found = true;
  bool any_sounds = false;
  bool hidden = false;
  for (const InstrumentName& name : song.instruments) {
    const bank::Match match = bank::look_up(*bank.source, bank.layout, name.text(),
                                            bank.indexed ? &bank.names : nullptr);
    const bank::Found found = match.found;
    if (found == bank::Found::unreadable) {
      out.stop();
      report(bank.kind, bank.name, "read failed");
      return false;
    }
    out.melody_instrument(name, match);
    const std::string shown = safe_name(name.text());
    if (found == bank::Found::missing) {
      problem(Topic::instrument_missing, "instrument " + shown + " missing from the bank",
              " instruments missing from the bank", shown);
    } else if (found == bank::Found::lost_to_order) {
      problem(Topic::instrument_lost,
              "instrument " + shown + " lost to the bank's order: the player's search misses it",
              " instruments lost to the bank's order, which the player's search misses", shown);
    } else if (found == bank::Found::taken) {
      const std::string held = safe_name(match.held.text());
      problem(Topic::instrument_lost, reports::taken_text(shown, match.entry + 1, held),
              " instruments played with another entry's record, since the bank's order "
              "misleads the player's search",
              shown + " (entry " + number(match.entry + 1) + ", " + held + ")");
    }
    all_found = all_found && found == bank::Found::found;
    any_sounds = any_sounds || match.sounds();
    hidden = hidden || found == bank::Found::lost_to_order;
  }
  if (!song.instruments.empty() && !any_sounds && !song.more_instruments) {
    problem(Topic::instrument_missing,
            silent_render(melody.number, song.instruments.size(), hidden,
                          bank.given != nullptr ? safe_name(bank.given) : std::string(),
                          safe_name(record_name), bank.layout.size > 0, bank.layout.readable()));
  }
  out.melody_instruments_end(song, all_found);
  bank.lacking = bank.lacking || !all_found;
  return true;
}

// The report on a BNK file alone: its layout, its order and the names it
// holds twice.
bool check_bank_alone(File& file, const char* name) {
  const std::int64_t size = file_size(file);
  if (size < 0) {
    report(Kind::bnk, name, "read failed");
    return false;
  }
  const std::unique_ptr<reports::Writer> out = reports::make_writer();
  out->check_begin({name, true, size});
  out->bank_place({reports::BankFrom::alone, name, 0, size});
  Bank bank;
  bank.source.emplace(file, 0, size);
  bank.kind = Kind::bnk;
  bank.name = name;
  if (!check_bank(*out, bank, size)) return false;
  out->bank_end();
  return close_after_reading(file, Kind::bnk, name) && out->check_end();
}

// The report on a file given as the record file whose first bytes tell
// another kind: a ROL song, or a bank where another is given to judge it
// by. Its kind, and the one problem that says what to do.
bool check_other_kind(File& file, const char* name, FileKind kind) {
  const std::int64_t size = file_size(file);
  if (size < 0) {
    report(Kind::rec, name, "read failed");
    return false;
  }
  const std::unique_ptr<reports::Writer> out = reports::make_writer();
  out->check_begin({name, kind == FileKind::bank, size, kind == FileKind::song});
  const std::string shown = safe_name(name);
  out->problem({Topic::kind, {}, {},
                kind == FileKind::song
                    ? "kind: " + shown + " is a ROL song, neither a record file nor a bank; " +
                          "make a record file of it with --new " + shown + " RECORD NAME"
                    : "kind: " + shown + " " + wrong_kind_text(kind, Kind::rec, shown)});
  return close_after_reading(file, Kind::rec, name) && out->check_end();
}

// The directory problem of a record file whose directory offset is damaged.
std::string damaged_directory(const Directory& directory) {
  if (directory.size < kBankAt) return "directory: the file is too short for the directory offset";
  if (directory.offset < kBankAt) {
    return "directory: offset " + number(directory.offset) + " points below the bank block, at 14";
  }
  return "directory: offset " + number(directory.offset) + " leaves no room for the melody count";
}

}  // namespace

bool check_record(const char* bnk, const char* record) {
  File file;
  if (!open_to_read(record, file)) return false;
  FileKind kind = FileKind::unknown;
  if (!read_kind(file, kind)) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  if (kind == FileKind::song || (kind == FileKind::bank && bnk != nullptr)) {
    return check_other_kind(file, record, kind);
  }
  if (kind == FileKind::bank) return check_bank_alone(file, record);
  File bank_file;
  FileKind bank_kind = FileKind::unknown;
  if (bnk != nullptr && !(bank_file = open_regular(bnk, Access::read))) {
    report_not_opened(Kind::bnk, bnk, Access::read);
    return false;
  }
  if (bnk != nullptr && !read_kind(bank_file, bank_kind)) {
    report(Kind::bnk, bnk, "read failed");
    return false;
  }
  Directory directory;
  const Found found = find_directory(file, directory);
  if (found == Found::read_failed) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  const std::int64_t size = directory.size;
  const std::unique_ptr<reports::Writer> out = reports::make_writer();
  out->check_begin({record, false, size});
  // Every way out that reaches the result line gives the files back first.
  Bank bank;
  const auto close = [&] {
    // A fill takes only a bank the player can read, or none; the lack of a
    // bank given is not the record file's.
    const reports::Remedy remedy =
        bnk != nullptr ? reports::Remedy::none
        : bank.layout.size > 0 && !bank.layout.readable() ? reports::Remedy::splice
                                                           : reports::Remedy::fill;
    out->lacking(bank.lacking, record, remedy);
    return close_after_reading(file, Kind::rec, record) &&
           (bnk == nullptr || close_after_reading(bank_file, Kind::bnk, bnk)) && out->check_end();
  };

  unsigned char signature[kSignature.size()];
  const bool whole = size >= static_cast<std::int64_t>(sizeof signature);
  if (whole && !read_at(file, 0, signature, sizeof signature)) {
    out->stop();
    report(Kind::rec, record, "read failed");
    return false;
  }
  const bool signed_file = whole && has_signature(signature, sizeof signature);
  out->signature(signed_file);
  if (!signed_file) out->problem({Topic::signature, {}, {}, "signature: not ZKR-ROLS1"});
  out->directory({size, directory.offset, size >= kBankAt, found == Found::damaged});
  if (found == Found::damaged) {
    out->problem({Topic::directory, {}, {}, damaged_directory(directory)});
    return close();
  }

  std::int64_t bank_size = directory.offset - kBankAt;
  if (bnk != nullptr) {
    bank_size = file_size(bank_file);
    if (bank_size < 0) {
      out->stop();
      report(Kind::bnk, bnk, "read failed");
      return false;
    }
    out->bank_place({reports::BankFrom::given, bnk, 0, bank_size});
    // A song or a record file in the place of the bank is told as what it
    // is, and nothing is judged against it.
    const std::string wrong = wrong_kind_text(bank_kind, Kind::bnk, safe_name(bnk));
    if (!wrong.empty()) {
      out->problem({Topic::kind, {}, {}, "bank: " + safe_name(bnk) + " " + wrong});
      out->bank_end();
      return close();
    }
    bank.source.emplace(bank_file, 0, bank_size);
    bank.kind = Kind::bnk;
    bank.name = bnk;
    bank.given = bnk;
  } else {
    out->bank_place({reports::BankFrom::own, record, kBankAt, bank_size});
    bank.source.emplace(file, kBankAt, bank_size);
    bank.name = record;
  }
  if (bank_size > 0 && !check_bank(*out, bank, bank_size)) return false;
  out->bank_end();
  out->melody_count(directory.count);

  if (found == Found::count_below_zero) {
    out->problem({Topic::melody_count, {}, {},
                  "melodies: count " + number(directory.count) + " below zero"});
    return close();
  }
  std::int32_t whole_entries = 0;
  bool readable = true;
  out->melodies_begin();
  const Walk walk = walk_heads(file, directory, [&](const EntryHead& entry) {
    ++whole_entries;
    readable = check_melody(*out, file, record, bank, melody_of(entry));
    if (readable) out->melody_end();
    return readable;
  });
  if (!readable) {
    out->stop();
    return false;
  }
  if (walk == Walk::read_failed) {
    out->stop();
    report(Kind::rec, record, "read failed");
    return false;
  }
  out->entries(whole_entries, directory.count, walk == Walk::damaged);
  if (walk == Walk::damaged) {
    out->problem({Topic::entries, {}, {},
                  "entries: " + number(whole_entries) + " whole of " + number(directory.count) +
                      " counted: entry " + number(whole_entries + 1) + " at byte " +
                      number(directory.end) + " runs past the end of the file"});
    return close();
  }
  out->tail(size - directory.end);
  if (directory.end < size) {
    out->problem({Topic::tail, {}, {},
                  "tail: " + number(size - directory.end) +
                      " bytes behind the last counted entry, from byte " + number(directory.end)});
  }
  return close();
}

}  // namespace zavorin
