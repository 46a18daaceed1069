#include "record/instrument_needs.h"

#include "record/bank_file.h"
#include "record/melody_choice.h"
#include "record/melody_song.h"
#include "record/output.h"

namespace zavorin {
namespace {

std::string lower(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(folded(c));
  return key;
}

}  // namespace

void Needs::add(const rol::Song& song, std::int32_t number) {
  for (const InstrumentName& name : song.instruments) {
    const auto [at, added] = at_.try_emplace(lower(name.text()), list_.size());
    if (added) list_.push_back({name, {}, 0});
    Need& need = list_[at->second];
    // A song names each of its instruments once.
    if (need.melodies.size() < kShownMelodies) need.melodies.push_back(number);
    ++need.count;
  }
}

const Need* Needs::find(const InstrumentName& name) const {
  const auto at = at_.find(lower(name.text()));
  return at == at_.end() ? nullptr : &list_[at->second];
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
    readable = read_song(record, melody, head, song);
    if (readable && song.parsed) needs.add(song, melody.number);
    return readable;
  });
  return readable ? walk : Walk::read_failed;
}

bool read_needs(const File& record, const char* record_name, Directory& directory, Needs& needs) {
  const Walk walk = read_needs(record, directory, needs);
  if (walk == Walk::done) return true;
  report(Kind::rec, record_name, walk == Walk::damaged ? "file damaged" : "read failed");
  return false;
}

std::string melodies_text(const Need& need) {
  std::string text = need.count == 1 ? "melody " : "melodies ";
  for (std::size_t i = 0; i < need.melodies.size(); ++i) {
    if (i > 0) text += ",";
    text += std::to_string(need.melodies[i]);
  }
  const std::int64_t more = need.count - static_cast<std::int64_t>(need.melodies.size());
  if (more > 0) text += " and " + std::to_string(more) + " more";
  return text;
}

bool warn_of_lacking(bank::Source* bank, const bank::Layout& layout, const Needs& needs,
                     const char* record) {
  if (needs.list().empty()) return true;
  if (bank == nullptr) {
    warn(std::string(record) + " holds no bank yet; splice one with -b");
    return true;
  }
  bool lacking = false;
  for (const Need& need : needs.list()) {
    const bank::Found found = bank::look_up(*bank, layout, need.name.text());
    if (found == bank::Found::unreadable) return false;
    if (found == bank::Found::found) continue;
    warn("instrument " + shown_name(need.name.text(), Stream::error) +
         (found == bank::Found::missing ? " missing from the bank, used by "
                                        : " lost to the bank's order, used by ") +
         melodies_text(need));
    lacking = true;
  }
  if (lacking) warn(std::string("to bring them in: zavorin --fill-bank BNK... ") + record);
  return true;
}

}  // namespace zavorin
