// Builders of real ROL songs and BNK banks for the tests, written field by
// field from the layouts in zavorin(5): songs with tracks (voices, notes,
// instruments, tempo, volume and pitch events), and banks with chosen names
// in a chosen order, and offsets that may lead outside them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fixture.h"

namespace songs {

using fixture::Bytes;

struct Note {
  std::int16_t note;
  std::int16_t duration;
};

struct Timbre {
  std::int16_t tick;
  Bytes name;  // the 9-byte field: NUL-padded, cut at 9 bytes
};

// A tempo, volume or pitch event: its tick and its value.
struct Change {
  std::int16_t tick;
  float value;
};

struct Voice {
  std::vector<Note> notes;
  std::optional<std::int16_t> length;  // in ticks; where not given, the sum of the durations
  std::vector<Timbre> timbres;
  std::vector<Change> volumes;
  std::vector<Change> pitches;

  // The length the note track gives.
  std::int16_t ticks() const;
};

struct Song {
  std::uint16_t ticks_per_beat = 4;
  std::uint16_t beats_per_measure = 4;
  std::uint16_t scale_y = 48;
  std::uint16_t scale_x = 56;
  std::uint8_t mode = 0;  // 0 percussive, 1 melodic
  float tempo = 120.0f;
  std::vector<Change> tempo_events;
  std::array<Voice, 11> voices;
};

// The ROL file the editor writes for `song`: the 197-byte header with its
// counts, the tempo track's name, then the tracks.
Bytes rol(const Song& song);

// The tracks alone, ROL bytes 197 to the end.
Bytes tracks(const Song& song);

// The 9 head bytes a melody entry keeps: ROL bytes 44..51 and 53.
Bytes head(const Song& song);

// A percussive song with every kind of event: two tempo changes, notes in
// voices 0, 3, 7 and 10 (and none in the others), five instruments, one of
// them named again in other capitals, volume and pitch events.
Song every_event();

// A melodic song of one note, middle C on piano1 in voice 0, `ticks` long.
Song piano_note(std::int16_t ticks);

// The instruments every_event() uses, as a check lists them.
const std::vector<std::string>& every_event_instruments();

// An OPL operator as a bank record keeps it, one byte a field.
struct Operator {
  int ksl = 0, multiple = 1, feedback = 0, attack = 15, sustain_level = 2, sustaining = 1,
      decay = 3, release = 5, output_level = 0, am = 0, vibrato = 0, ksr = 0, fm = 1;
};

// The 30-byte record of an instrument that sounds: mode and voice (0), the
// modulator's 13 fields, the carrier's, and their two waveforms (0).
Bytes instrument(const Operator& modulator, const Operator& carrier);

struct Bank {
  std::uint8_t major = 1;
  std::uint8_t minor = 0;
  std::vector<Bytes> names;             // the name list, in this order
  std::int32_t used = -1;               // -1: every name
  std::int32_t total = -1;              // -1: every name
  std::int64_t names_at = -1;           // in the header; -1: where the list stands
  std::int64_t records_at = -1;         // in the header; -1: where the records stand
  std::vector<std::uint16_t> indexes;   // each entry's record; entry i's is i where not given
  std::vector<std::uint8_t> flags;      // each entry's flag; 1 where not given
  std::vector<Bytes> records;           // record i, where given (as instrument() makes one)
};

// A bank: the header, the name list right behind it and one 30-byte record
// for each name behind that: as `records` gives it, else one that tells its
// name's number. The
// header gives the offsets and counts of `bank` where they are set, whatever
// stands where they lead.
Bytes bnk(const Bank& bank);

}  // namespace songs
