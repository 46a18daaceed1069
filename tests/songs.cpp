/*
 * Turns in-memory songs and banks into the bytes of their files by appending fixed-width fields to
 * strings. A song is made in two parts: rol() lays the bytes of head() and all the counts into a
 * header, then appends tracks(). Both parts take their numbers from the same Song, through
 * Voice::ticks() and the vector sizes, so header and tracks agree. Banks go separately through
 * bnk(), which can take its records from instrument().
 */
#include "songs.h"

#include <bit>
#include <cstring>

namespace songs {
namespace {

// Keeps the low 16 bits, so an unsigned 65535 goes out as -1, which has the same bit pattern.
Bytes le16(std::int32_t v) { return fixture::le16(static_cast<std::int16_t>(v)); }

Bytes le32f(float v) { return fixture::le32(std::bit_cast<std::int32_t>(v)); }

// Gives exactly `size` bytes; a text that fills or overruns the field leaves no closing NUL.
Bytes padded(const Bytes& text, std::size_t size) {
  Bytes out = text.substr(0, size);
  out.resize(size, '\0');
  return out;
}

// A 16-bit count, then 6 bytes an event; an empty list still gives the two count bytes.
Bytes changes(const std::vector<Change>& events) {
  Bytes out = le16(static_cast<std::int32_t>(events.size()));
  for (const Change& e : events) out += le16(e.tick) + le32f(e.value);
  return out;
}

}  // namespace

std::int16_t Voice::ticks() const {
  // A given length wins even where it disagrees with the notes.
  if (length) return *length;
  std::int32_t sum = 0;
  for (const Note& n : notes) sum += n.duration;
  return static_cast<std::int16_t>(sum);
}

Bytes head(const Song& song) {
  return le16(song.ticks_per_beat) + le16(song.beats_per_measure) + le16(song.scale_y) +
         le16(song.scale_x) + Bytes(1, static_cast<char>(song.mode));
}

Bytes tracks(const Song& song) {
  Bytes out = le32f(song.tempo) + changes(song.tempo_events);
  // A voice without events still writes its four names and four numbers, 4 * 15 + 4 * 2 = 68
  // bytes.
  for (std::size_t v = 0; v < song.voices.size(); ++v) {
    const Voice& voice = song.voices[v];
    const std::string number = std::to_string(v);
    // The number before the notes is a length in ticks, while the other tracks start with a count
    // of events.
    out += padded("Voix " + number, 15) + le16(voice.ticks());
    for (const Note& n : voice.notes) out += le16(n.note) + le16(n.duration);
    out += padded("Timbre " + number, 15) + le16(static_cast<std::int32_t>(voice.timbres.size()));
    // 14 bytes an event: tick 2, name 9, zeros 3.
    for (const Timbre& t : voice.timbres) out += le16(t.tick) + padded(t.name, 9) + Bytes(3, '\0');
    out += padded("Volume " + number, 15) + changes(voice.volumes);
    out += padded("Pitch " + number, 15) + changes(voice.pitches);
  }
  return out;
}

Bytes rol(const Song& song) {
  const Bytes timing = head(song);
  Bytes counts;
  // The counts are grouped by kind, not by voice: 11 lengths, then 11 counts each of timbres,
  // volumes and pitches.
  for (std::size_t v = 0; v < 11; ++v) counts += le16(song.voices[v].ticks());
  for (std::size_t v = 0; v < 11; ++v) counts += le16(static_cast<std::int32_t>(song.voices[v].timbres.size()));
  for (std::size_t v = 0; v < 11; ++v) counts += le16(static_cast<std::int32_t>(song.voices[v].volumes.size()));
  for (std::size_t v = 0; v < 11; ++v) counts += le16(static_cast<std::int32_t>(song.voices[v].pitches.size()));
  counts += le16(static_cast<std::int32_t>(song.tempo_events.size()));
  // The mode is split from the rest of head() by a zero byte: 2 + 2 + 40 puts the first 8 bytes at
  // 44, the zero at 52 and the mode at 53. The counts take 90 bytes, so 54 + 90 + 38 + 15 makes
  // 197.
  const Bytes header = le16(0) + le16(4) + padded("\\roll\\default", 40) + timing.substr(0, 8) +
                       Bytes(1, '\0') + timing.substr(8) + counts + Bytes(38, '\0') +
                       padded("Tempo", 15);
  return header + tracks(song);
}

Song piano_note(std::int16_t ticks) {
  Song song;
  song.voices[0].notes = {{60, ticks}};
  song.voices[0].timbres = {{0, "piano1"}};
  return song;
}

Song every_event() {
  Song song;
  song.ticks_per_beat = 8;
  song.tempo = 90.0f;
  song.tempo_events = {{0, 1.0f}, {16, 2.0f}, {40, 0.5f}};
  Voice& lead = song.voices[0];
  lead.notes = {{60, 8}, {62, 8}, {0, 4}, {64, 12}, {67, 16}};
  // PIANO1 here and SNARE in voice 10 differ only in case from names already used, so they add
  // nothing to every_event_instruments().
  lead.timbres = {{0, "piano1"}, {24, "flute"}, {32, "PIANO1"}};
  lead.volumes = {{0, 1.0f}, {20, 0.75f}};
  lead.pitches = {{0, 1.0f}, {8, 1.25f}, {12, 1.0f}};
  Voice& bass = song.voices[3];
  bass.notes = {{36, 16}, {43, 16}, {36, 16}};
  bass.timbres = {{0, "bass2"}};
  bass.volumes = {{0, 0.9f}};
  Voice& snare = song.voices[7];
  snare.notes = {{0, 4}, {48, 4}, {0, 4}, {48, 4}};
  snare.timbres = {{0, "snare"}};
  Voice& cymbal = song.voices[10];
  cymbal.notes = {{0, 44}, {50, 4}};  // the longest: 48 ticks
  cymbal.timbres = {{0, "cymbal"}, {44, "SNARE"}};
  cymbal.pitches = {{4, 0.5f}};
  return song;
}

const std::vector<std::string>& every_event_instruments() {
  // In order of first use, voice by voice, in the spelling met first; keep it in step with
  // every_event().
  static const std::vector<std::string> names{"piano1", "flute", "bass2", "snare", "cymbal"};
  return names;
}

Bytes instrument(const Operator& modulator, const Operator& carrier) {
  Bytes out(2, '\0');
  for (const Operator* op : {&modulator, &carrier}) {
    // The order of this list is the order of the bytes; with two bytes at each end, 2 + 13 + 13 +
    // 2 makes 30.
    for (int field : {op->ksl, op->multiple, op->feedback, op->attack, op->sustain_level,
                      op->sustaining, op->decay, op->release, op->output_level, op->am,
                      op->vibrato, op->ksr, op->fm}) {
      out += static_cast<char>(field);
    }
  }
  return out + Bytes(2, '\0');
}

Bytes bnk(const Bank& bank) {
  const auto count = static_cast<std::int64_t>(bank.names.size());
  const std::int64_t names_at = 28;
  // An entry takes 12 bytes (index 2, flag 1, name 9), so two names put the records at 28 + 24 =
  // 52.
  const std::int64_t records_at = names_at + 12 * count;
  // A negative override means the real value, so a negative count or offset can't be written.
  // Overrides change only the header; list and records stay where they are.
  Bytes out = Bytes(1, static_cast<char>(bank.major)) + Bytes(1, static_cast<char>(bank.minor)) +
              "ADLIB-" + le16(bank.used >= 0 ? bank.used : static_cast<std::int32_t>(count)) +
              le16(bank.total >= 0 ? bank.total : static_cast<std::int32_t>(count)) +
              fixture::le32(static_cast<std::int32_t>(bank.names_at >= 0 ? bank.names_at : names_at)) +
              fixture::le32(static_cast<std::int32_t>(bank.records_at >= 0 ? bank.records_at
                                                                           : records_at)) +
              Bytes(8, '\0');
  for (std::int64_t i = 0; i < count; ++i) {
    const auto at = static_cast<std::size_t>(i);
    // `indexes` and `flags` may be shorter than `names`; the entries past their end get the
    // defaults.
    const std::uint16_t index = at < bank.indexes.size() ? bank.indexes[at] : static_cast<std::uint16_t>(i);
    const std::uint8_t flag = at < bank.flags.size() ? bank.flags[at] : 1;
    out += le16(index) + Bytes(1, static_cast<char>(flag)) + padded(bank.names[at], 9);
  }
  for (std::int64_t i = 0; i < count; ++i) {
    if (static_cast<std::size_t>(i) < bank.records.size()) {
      out += padded(bank.records[static_cast<std::size_t>(i)], 30);
      continue;
    }
    Bytes record(30, '\0');
    for (std::size_t k = 0; k < record.size(); ++k) {
      // Record 0 starts 0, 1, 2 and record 1 starts 7, 8, 9; the pattern first repeats at record
      // 64, as 64 * 7 is a multiple of 64.
      record[k] = static_cast<char>((i * 7 + static_cast<std::int64_t>(k)) & 0x3F);
    }
    out += record;
  }
  return out;
}

}  // namespace songs
