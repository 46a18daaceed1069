#include "record/instrument_needs.h"

#include "console/console.h"
#include "files/file_sources.h"
#include "record/bank_file.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"

namespace zavorin {
namespace {

constexpr std::size_t kNeedsPiece = 8 * 1024;

}  // namespace

std::size_t Needs::slot(std::string_view name) const {
  const std::uint64_t hash = name_hash(name);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t at = static_cast<std::size_t>(hash) & mask;; at = (at + 1) & mask) {
    if (slots_[at] == 0 || compare_names(list_[slots_[at] - 1].name.text(), name) == 0) return at;
  }
}

void Needs::add(const rol::Song& song, std::int32_t number) {
  for (const InstrumentName& name : song.instruments) {
    // Never more than half full.
    if (2 * (list_.size() + 1) > slots_.size()) {
      std::vector<std::uint32_t> old(std::max<std::size_t>(64, 2 * slots_.size()), 0);
      old.swap(slots_);
      for (const std::uint32_t index : old) {
        if (index != 0) slots_[slot(list_[index - 1].name.text())] = index;
      }
    }
    const std::size_t at = slot(name.text());
    if (slots_[at] == 0 && list_.size() == bank::kMaxRecords) {
      overflowed_ = true;
      continue;
    }
    if (slots_[at] == 0) {
      list_.push_back({name, {}});
      slots_[at] = static_cast<std::uint32_t>(list_.size());
    }
    // A song names each of its instruments once.
    list_[slots_[at] - 1].melodies.add(number);
  }
}

const Need* Needs::find(const InstrumentName& name) const {
  if (slots_.empty()) return nullptr;
  const std::uint32_t index = slots_[slot(name.text())];
  return index == 0 ? nullptr : &list_[index - 1];
}

std::vector<InstrumentName> Needs::names() const {
  std::vector<InstrumentName> names;
  names.reserve(list_.size());
  for (const Need& need : list_) names.push_back(need.name);
  return names;
}

Walk read_needs(const File& record, Directory& directory, Needs& needs) {
  bool readable = true;
  const Walk walk = walk_heads(record, directory, [&](const EntryHead& entry) {
    const Melody melody = melody_of(entry);
    if (!holds_a_song(melody)) return true;
    unsigned char head[rol::kHeadSize];
    rol::Song song;
    // A song's tracks are a few KiB: what lies behind them is not read.
    readable = read_song(record, melody, head, song, kNeedsPiece);
    if (readable && song.parsed) needs.add(song, melody.number);
    if (readable && !song.parsed) needs.add_unparsed(melody, song.failure);
    return readable;
  });
  return readable ? walk : Walk::read_failed;
}

bool read_needs(const File& record, const char* record_name, Directory& directory, Needs& needs) {
  const Walk walk = read_needs(record, directory, needs);
  if (needs.overflowed()) {
    warn("the melodies name more than 65536 instruments: those behind them are left out");
  }
  if (walk == Walk::done) return true;
  report(Kind::rec, record_name, walk == Walk::damaged ? "file damaged" : "read failed");
  return false;
}

std::string silent_render(std::int32_t melody, std::size_t count, bool hidden,
                          const std::string& bnk, const std::string& record, bool holds_bank,
                          bool readable) {
  const std::string holder = !bnk.empty() ? bnk : std::string("the bank");
  const std::string instruments =
      count == 1 ? "its one instrument" : "its " + std::to_string(count) + " instruments";
  std::string text;
  if (bnk.empty() && !holds_bank) {
    text = record + " holds no bank";
  } else if (hidden) {
    // The bank holds some of them, where its order hides them.
    text = std::string(count == 1 ? "the player does not find " : "the player finds none of ") +
           instruments + " in " + holder;
  } else {
    text = holder + (count == 1 ? " does not hold " : " holds none of ") + instruments;
  }
  text += ", so the render would be silence; ";
  if (!bnk.empty()) return text + "give a bank that holds " + (count == 1 ? "it" : "them");
  // A fill takes no bank the player cannot read: one is spliced first.
  const std::string remedy = !holds_bank  ? "fill one with --fill-bank BNK... " + record
                             : !readable ? "splice one with -b BNK " + record
                                         : "fill it with --fill-bank BNK... " + record;
  return text + remedy + ", or give a bank: --render " + std::to_string(melody) + " BNK " + record +
         " OUT";
}

bool warn_of_lacking(bank::Source* bank, const bank::Layout& layout, const Needs& needs,
                     const char* record) {
  if (needs.list().empty()) return true;
  reports::Warnings warnings;
  if (bank == nullptr) {
    warnings.add({reports::Topic::bank_none, {}, {},
                  std::string(record) + " holds no bank yet; splice one with -b"});
    return true;
  }
  // Out of order, each name the search misses is found by the index.
  bank::NameIndex index;
  const bool indexed = !layout.in_order;
  if (indexed && !index.build(*bank, layout)) return false;
  bool lacking = false;
  for (const Need& need : needs.list()) {
    const bank::Match match =
        bank::look_up(*bank, layout, need.name.text(), indexed ? &index : nullptr);
    const bank::Found found = match.found;
    if (found == bank::Found::unreadable) return false;
    if (found == bank::Found::found) continue;
    const std::string shown = shown_name(need.name.text(), Stream::error);
    const std::string users = reports::melodies_text(need.melodies);
    reports::Problem problem;
    if (found == bank::Found::taken) {
      const std::string held = shown_name(match.held.text(), Stream::error);
      problem = {reports::Topic::instrument_lost, {match.entry + 1}, need.melodies,
                 reports::taken_text(shown, match.entry + 1, held) + "; used by " + users};
      problem.group("",
                    " instruments played with another entry's record, since the bank's order "
                    "misleads the player's search",
                    shown + " (entry " + std::to_string(match.entry + 1) + ", " + held + "; " +
                        users + ")");
    } else {
      const bool missing = found == bank::Found::missing;
      problem = {missing ? reports::Topic::instrument_missing : reports::Topic::instrument_lost,
                 {},
                 need.melodies,
                 "instrument " + shown +
                     (missing ? " missing from the bank, used by "
                              : " lost to the bank's order, used by ") +
                     users};
      problem.group("",
                    missing ? " instruments missing from the bank"
                            : " instruments lost to the bank's order",
                    shown + " (" + users + ")");
    }
    warnings.add(problem);
    lacking = true;
  }
  if (lacking) warnings.close_with(std::string("to bring them in: zavorin --fill-bank BNK... ") + record);
  warnings.finish();
  return true;
}

void warn_after_add(const File& file, const char* record, const Directory& directory,
                    const rol::Song& song, std::int32_t number) {
  if (!song.parsed) return;
  Needs needs;
  needs.add(song, number);
  const std::int64_t size = directory.offset - kBankAt;
  FileBank bank(file, kBankAt, size);
  const bank::Layout layout = bank::parse(bank, size);
  if (!warn_of_lacking(size > 0 ? &bank : nullptr, layout, needs, record)) {
    report_after_change(Kind::rec, record, "read failed", record);
  }
}

}  // namespace zavorin
