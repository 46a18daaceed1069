#include <concepts>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bank/bank.h"
#include "console/console.h"
#include "files/file_sources.h"
#include "json/document.h"
#include "json/name.h"
#include "operations/operations.h"
#include "record/bank_file.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/record_file.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {
namespace {

// The report: one fact a line, and each problem on a line of its own that
// begins with kProblem, so that grep finds every one. With --json it is one
// document (zavorin(1)) in place of the lines: each step gives its fields
// to json() beside its lines, and each problem, worded as its line, goes
// into the "problems" of its melody, or of the file at the end.
constexpr std::string_view kProblem = "PROBLEM: ";

class Report {
 public:
  Report() {
    if (json_output()) document_.emplace(put);
  }

  // The document, or null in a report for people.
  json::Document* json() { return document_ ? &*document_ : nullptr; }

  // Opens the document with its first fields, where there is one: the
  // file, its kind ("record" or "bank") and its size.
  json::Document* open_document(const char* file, std::string_view kind, std::int64_t size) {
    if (document_) {
      document_->open_object();
      document_->text("file", json::text_of(file));
      document_->text("kind", kind);
      document_->number("size", size);
    }
    return json();
  }

  void fact(const std::string& line) {
    if (document_) return;
    put(line);
    put("\n");
  }
  // A line that `make` gives, made only for people.
  template <std::invocable Make>
  void fact(Make make) {
    if (!document_) fact(make());
  }
  void problem(const std::string& line) {
    ++problems_;
    if (document_) {
      (in_melody_ ? melody_problems_ : file_problems_).push_back(json::text_of(line));
      return;
    }
    put(kProblem);
    fact(line);
  }

  // The melodies, each an element of one line that ends with its problems.
  void open_melodies() {
    if (document_) document_->open_array("melodies");
    melodies_open_ = true;
  }
  void open_melody() {
    in_melody_ = true;
    if (document_) document_->open_object(json::Layout::line);
  }
  void close_melody() {
    in_melody_ = false;
    if (document_) {
      list_problems(melody_problems_);
      document_->close();
    }
  }
  void close_melodies() {
    if (document_ && melodies_open_) document_->close();
    melodies_open_ = false;
  }

  // The closing line; true when no problem was found.
  bool close() {
    if (document_) {
      close_melodies();
      list_problems(file_problems_);
      document_->number("problem_count", problems_);
      document_->close();
      return problems_ == 0;
    }
    fact(problems_ == 0   ? std::string("result: no problem")
         : problems_ == 1 ? std::string("result: 1 problem")
                          : "result: " + std::to_string(problems_) + " problems");
    return problems_ == 0;
  }

 private:
  void list_problems(std::vector<std::string>& problems) {
    document_->open_array("problems", json::Layout::line);
    for (const std::string& problem : problems) document_->element_text(problem);
    document_->close();
    problems.clear();
  }

  std::int64_t problems_ = 0;
  std::optional<json::Document> document_;
  bool melodies_open_ = false;
  bool in_melody_ = false;
  // A melody's problems, and the file's (a few, from its head and its
  // end), until their list is written.
  std::vector<std::string> melody_problems_;
  std::vector<std::string> file_problems_;
};

std::string number(std::int64_t n) { return std::to_string(n); }

std::string seconds(double value) { return printed(value, "%.3f") + " s"; }

// The bank the melodies are judged against: the record file's own bank
// block, or a BNK file given in its place.
struct Bank {
  std::optional<FileBank> source;
  bank::Layout layout;
  Kind kind = Kind::rec;
  const char* name = nullptr;
  bool lacking = false;  // a melody needs a name the player will not find

  // The name of list entry `index` (from 0), for a report line.
  std::string entry_name(std::int64_t index) {
    unsigned char field[kInstrumentNameSize];
    const std::int64_t at = layout.names_at + index * static_cast<std::int64_t>(bank::kEntrySize) +
                            static_cast<std::int64_t>(bank::kEntryNameAt);
    if (!source->read_at(at, field, sizeof field)) return "?";
    return safe_name(instrument_name(field).text());
  }
};

// Opens the document's "bank": the file it is read from, and where.
void open_bank(json::Document& document, const char* file, std::int64_t offset) {
  document.open_object("bank");
  document.text("file", json::text_of(file));
  document.number("offset", offset);
}

// The facts of the bank: whether it parses, its version and counts,
// whether its offsets stay inside it and its names are in the player's
// order. False where it could not be read.
bool report_bank(Report& facts, Bank& bank, std::int64_t size) {
  bank.layout = bank::parse(*bank.source, size);
  const bank::Layout& layout = bank.layout;
  json::Document* document = facts.json();
  const auto status = [&](std::string_view word) {
    if (document != nullptr) document->text("status", word);
  };
  switch (layout.status) {
    case bank::Status::read_failed:
      report(bank.kind, bank.name, "read failed");
      return false;
    case bank::Status::too_short:
      status("too_short");
      facts.problem("bank: " + number(size) + " bytes, shorter than the " +
                    number(bank::kReadHeaderSize) + " of the header that the player reads");
      return true;
    case bank::Status::no_signature:
      // The player never looks at it, and reads the rest all the same.
      status("no_signature");
      facts.problem("bank: no ADLIB- signature");
      break;
    case bank::Status::ok:
      status("read");
      break;
  }
  facts.fact("bank version: " + number(layout.major) + "." + number(layout.minor));
  facts.fact("bank instruments: " + number(layout.used) + " used, " + number(layout.total) +
              " in all");
  const std::string list = "bank name list: " + number(layout.entries()) + " entries at " +
                           number(layout.names_at);
  if (document != nullptr) {
    document->open_object("version", json::Layout::line);
    document->number("major", layout.major);
    document->number("minor", layout.minor);
    document->close();
    document->number("used", layout.used);
    document->number("total", layout.total);
    document->open_object("name_list", json::Layout::line);
    document->number("entries", layout.entries());
    document->number("at", layout.names_at);
    document->flag("inside", layout.names_inside);
    document->close();
  }
  if (!layout.names_inside) {
    facts.problem(list + ", outside the bank of " + number(size) + " bytes");
    return true;
  }
  facts.fact(list + ", inside the bank");
  if (document != nullptr) {
    document->open_object("records", json::Layout::line);
    document->number("at", layout.records_at);
    document->flag("inside", layout.records_inside);
    document->close();
    document->flag("in_order", layout.in_order);
  }
  if (layout.records_inside) {
    facts.fact("bank records: at " + number(layout.records_at) + ", inside the bank");
  } else {
    facts.problem("bank records: entry " + number(layout.record_outside + 1) + " (" +
                   bank.entry_name(layout.record_outside) + ") points outside the bank");
  }
  if (layout.in_order) {
    facts.fact("bank order: the used names in the player's order");
  } else {
    const std::int32_t at = layout.out_of_order;
    facts.problem("bank order: name " + number(at + 1) + " (" + bank.entry_name(at) +
                   ") sorts before name " + number(at) + " (" + bank.entry_name(at - 1) +
                   "): the player's search misses names");
  }
  // The name list is kept at hand for the searches.
  (void)bank.source->keep(layout.names_at,
                          layout.entries() * static_cast<std::int64_t>(bank::kEntrySize));
  bank::Catalog catalog;
  if (!bank::read_catalog(*bank.source, layout, catalog)) {
    report(bank.kind, bank.name, "read failed");
    return false;
  }
  const std::vector<bank::HeldTwice> twice = bank::held_twice(catalog);
  if (document != nullptr) {
    document->open_array("held_twice", json::Layout::line);
    for (const bank::HeldTwice& held : twice) {
      document->open_object();
      document->number("entry", held.entry + 1);
      document->number("first", held.first + 1);
      document->close();
    }
    document->close();
  }
  for (const bank::HeldTwice& held : twice) {
    facts.problem("bank names: entry " + number(held.entry + 1) + " (" +
                  bank.entry_name(held.entry) + ") holds the name of entry " +
                  number(held.first + 1) + " again");
  }
  if (twice.empty()) facts.fact("bank names: each held once");
  return true;
}

// The facts of one melody: its size, its tracks, its length and its
// instruments, each looked up in the bank as the player looks it up. False
// where the record file or the bank could not be read.
bool report_melody(Report& facts, const File& record, const char* record_name, Bank& bank,
                   const Melody& melody) {
  // Every name in the report is shown safely, on a pipe too: no name can
  // forge a line that grep then finds or misses.
  const std::string melody_name = safe_name(melody.stored_name());
  const std::string who = "melody " + number(melody.number) + " " + melody_name + ": ";
  facts.fact([&] { return "RECORD N:" + number(melody.number) + "   /CODE NAME:" + melody_name; });
  facts.fact([&] { return "  size: " + number(melody.length) + " bytes"; });
  json::Document* document = facts.json();
  if (document != nullptr) {
    document->number("number", melody.number);
    document->name("name", melody.stored_name());
    document->number("offset", melody.at);
    document->number("size", melody.length);
  }
  if (!holds_a_song(melody)) {
    facts.problem(who + "too short for a song, which takes " + number(rol::kHeadSize) + " bytes");
    return true;
  }
  unsigned char head[rol::kHeadSize];
  rol::Song song;
  if (!read_song(record, record_name, melody, head, song)) return false;
  facts.fact([&] {
    return "  mode: " + number(song.head.mode) + ", " +
           (song.head.mode == 0 ? "percussive, " : "melodic, ") +
           number(song.head.played_voices()) + " voices played";
  });
  if (document != nullptr) {
    document->number("mode", song.head.mode);
    document->flag("percussive", song.head.mode == 0);
    document->number("voices", song.head.played_voices());
    document->flag("parsed", song.parsed);
  }
  if (!song.parsed) {
    facts.problem(who + why_unplayable(song, rol::Performance{}));
    return true;
  }
  const std::int64_t behind = melody.length - static_cast<std::int64_t>(rol::kHeadSize) - song.tracks_size;
  facts.fact([&] {
    return "  tracks: parsed, " + number(song.tracks_size) + " bytes" +
           (behind > 0 ? ", " + number(behind) + " bytes behind them" : "");
  });
  facts.fact([&] {
    return "  tempo: " + printed(song.basic_tempo, "%g") + " beats a minute, " +
           number(song.head.ticks_per_beat) + " ticks a beat, " + number(song.tempo_events) +
           " tempo events";
  });
  const rol::Performance play = perform_song(song);
  const bool played = play.refusal == rol::Refusal::none;
  if (document != nullptr) {
    document->number("tracks_size", song.tracks_size);
    document->number("behind_tracks", behind > 0 ? behind : 0);
    document->decimal("beats_a_minute", song.basic_tempo);
    document->number("ticks_a_beat", song.head.ticks_per_beat);
    document->number("tempo_events", song.tempo_events);
    document->number("length_ticks", play.length);
    document->flag("playable", played);
    if (played) {
      document->decimal("length_seconds", play.seconds);
      document->number("played_ticks", play.ticks);
      document->decimal("played_seconds", play.played_seconds);
      document->decimal("own_tempo_seconds", play.own_seconds);
    }
  }
  if (!played) {
    facts.fact("  length: " + number(play.length) + " ticks");
    facts.problem(who + why_unplayable(song, play));
  } else {
    facts.fact([&] {
      return "  length: " + number(play.length) + " ticks, " + seconds(play.seconds) +
             "; the render plays " + number(play.ticks) + " ticks, " +
             seconds(play.played_seconds);
    });
  }
  if (song.head.ticks_per_beat > rol::kMostTicksPerBeat) {
    std::string line = "  ticks a beat: " + number(song.head.ticks_per_beat) +
                       ", above the player's cap of " + number(rol::kMostTicksPerBeat) +
                       ", so it plays at " + number(rol::kMostTicksPerBeat);
    if (play.refusal == rol::Refusal::none) {
      line += "; at the song's own tempo the " + number(play.length) + " ticks last " +
              seconds(play.own_seconds);
    }
    facts.fact(line);
  }
  facts.fact([&] {
    std::string used = "  instruments:";
    for (const InstrumentName& name : song.instruments) used.append(" ").append(safe_name(name.text()));
    return song.instruments.empty() ? std::string("  instruments: none") : used;
  });
  if (song.more_instruments) {
    facts.problem(who + "more than " + number(rol::kMaxInstruments) +
                   " instruments: those behind them are not looked up");
  }
  bool all_found = true;
  if (document != nullptr) document->open_array("instruments", json::Layout::line);
  for (const InstrumentName& name : song.instruments) {
    const bank::Found found = bank::look_up(*bank.source, bank.layout, name.text());
    if (found == bank::Found::unreadable) {
      report(bank.kind, bank.name, "read failed");
      return false;
    }
    if (document != nullptr) {
      document->open_object();
      document->name("name", name.text());
      document->flag("found", found == bank::Found::found);
      document->flag("in_bank", found != bank::Found::missing);
      document->close();
    }
    if (found == bank::Found::missing) {
      facts.problem(who + "instrument " + safe_name(name.text()) + " missing from the bank");
    } else if (found == bank::Found::lost_to_order) {
      facts.problem(who + "instrument " + safe_name(name.text()) +
                     " lost to the bank's order: the player's search misses it");
    }
    all_found = all_found && found == bank::Found::found;
  }
  if (document != nullptr) {
    document->close();
    document->flag("more_instruments", song.more_instruments);
  }
  if (all_found) facts.fact("  missing from the bank: none");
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
  Report facts;
  facts.fact("bank file: " + std::string(name) + ", " + number(size) + " bytes");
  json::Document* document = facts.open_document(name, "bank", size);
  if (document != nullptr) {
    open_bank(*document, name, 0);
    document->number("size", size);
  }
  Bank bank;
  bank.source.emplace(file, 0, size);
  bank.kind = Kind::bnk;
  bank.name = name;
  if (!report_bank(facts, bank, size)) return false;
  if (document != nullptr) document->close();
  return close_after_reading(file, Kind::bnk, name) && facts.close();
}

}  // namespace

bool check_record(const char* bnk, const char* record) {
  File file;
  if (!open_to_read(record, file)) return false;
  bool alone = false;
  if (bnk == nullptr && !tell_bank_file(file, record, alone)) return false;
  if (alone) return check_bank_alone(file, record);
  File bank_file;
  if (bnk != nullptr && !(bank_file = open_regular(bnk, Access::read))) {
    report(Kind::bnk, bnk, "file not found");
    return false;
  }
  Report facts;
  // Every way out that reaches the result line gives the files back first.
  Bank bank;
  const auto close = [&] {
    // After the problems, how to bring in what the melodies lack.
    if (bank.lacking) facts.fact(std::string("to bring them in: zavorin --fill-bank BNK... ") + record);
    if (facts.json() != nullptr) facts.json()->flag("lacking", bank.lacking);
    return close_after_reading(file, Kind::rec, record) &&
           (bnk == nullptr || close_after_reading(bank_file, Kind::bnk, bnk)) && facts.close();
  };
  Directory directory;
  const Found found = find_directory(file, directory);
  if (found == Found::read_failed) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  const std::int64_t size = directory.size;
  facts.fact("record file: " + std::string(record) + ", " + number(size) + " bytes");
  json::Document* document = facts.open_document(record, "record", size);

  unsigned char signature[kSignature.size()];
  const bool whole = size >= static_cast<std::int64_t>(sizeof signature);
  if (whole && !read_at(file, 0, signature, sizeof signature)) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  const bool signed_file = whole && has_signature(signature, sizeof signature);
  if (document != nullptr) document->flag("signature", signed_file);
  if (signed_file) {
    facts.fact("signature: ZKR-ROLS1");
  } else {
    facts.problem("signature: not ZKR-ROLS1");
  }
  if (document != nullptr) {
    document->field("directory_offset", size < kBankAt ? json::Value(nullptr)
                                                       : json::Value(directory.offset));
  }

  if (found == Found::damaged) {
    if (size < kBankAt) {
      facts.problem("directory: the file is too short for the directory offset");
    } else if (directory.offset < kBankAt) {
      facts.problem("directory: offset " + number(directory.offset) +
                     " points below the bank block, at 14");
    } else {
      facts.problem("directory: offset " + number(directory.offset) +
                     " leaves no room for the melody count");
    }
    return close();
  }
  facts.fact("directory: offset " + number(directory.offset) + " of " + number(size) + " bytes");

  std::int64_t bank_size = directory.offset - kBankAt;
  if (bnk != nullptr) {
    bank_size = file_size(bank_file);
    if (bank_size < 0) {
      report(Kind::bnk, bnk, "read failed");
      return false;
    }
    if (document != nullptr) open_bank(*document, bnk, 0);
    bank.source.emplace(bank_file, 0, bank_size);
    bank.kind = Kind::bnk;
    bank.name = bnk;
    facts.fact("bank: " + std::string(bnk) + ", " + number(bank_size) +
                " bytes, in place of the record file's own");
  } else {
    bank.source.emplace(file, kBankAt, bank_size);
    bank.name = record;
    facts.fact(bank_size == 0 ? std::string("bank: none")
                               : "bank: " + number(bank_size) + " bytes at offset 14");
    if (document != nullptr) open_bank(*document, record, kBankAt);
  }
  if (document != nullptr) {
    document->number("size", bank_size);
    if (bank_size == 0) document->text("status", "none");
  }
  if (bank_size > 0 && !report_bank(facts, bank, bank_size)) return false;
  if (document != nullptr) {
    document->close();
    document->number("count", directory.count);
  }

  if (found == Found::count_below_zero) {
    facts.problem("melodies: count " + number(directory.count) + " below zero");
    return close();
  }
  facts.fact("melodies: " + number(directory.count) + " counted");
  std::int32_t whole_entries = 0;
  bool readable = true;
  facts.open_melodies();
  const Walk walk = walk_heads(file, directory, [&](const EntryHead& entry) {
    ++whole_entries;
    facts.open_melody();
    readable = report_melody(facts, file, record, bank, melody_of(entry));
    if (readable) facts.close_melody();
    return readable;
  });
  if (!readable) return false;
  if (walk == Walk::read_failed) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  facts.close_melodies();
  if (document != nullptr) document->number("whole_entries", whole_entries);
  if (walk == Walk::damaged) {
    facts.problem("entries: " + number(whole_entries) + " whole of " + number(directory.count) +
                   " counted: entry " + number(whole_entries + 1) + " at byte " +
                   number(directory.end) + " runs past the end of the file");
    return close();
  }
  facts.fact("entries: " + number(whole_entries) + " whole of " + number(directory.count) +
              " counted");
  if (document != nullptr) document->number("tail", size - directory.end);
  if (directory.end < size) {
    facts.problem("tail: " + number(size - directory.end) +
                   " bytes behind the last counted entry, from byte " + number(directory.end));
  } else {
    facts.fact("tail: none");
  }
  return close();
}

}  // namespace zavorin
