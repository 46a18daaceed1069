// A melody of a record file as the ROL song it keeps: its tracks read into
// a summary, and the whole ROL file written back from it. What --check,
// --extract and a player of the record file read a melody with.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "record/melody_choice.h"
#include "rol/player.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {

// True when the melody's data holds the head bytes a song needs.
bool holds_a_song(const Melody& melody);

// Where the tracks of `melody` (one that holds_a_song()) begin in the record
// file, and their size: the rest of its data, behind the head bytes.
std::int64_t tracks_at(const Melody& melody);
std::int64_t tracks_size(const Melody& melody);

// Reads the head bytes of `melody` (one that holds_a_song()) and passes once
// over its tracks into `song`. False, after "read failed", where the record
// file cannot be read; tracks that do not parse are no failure here.
bool read_song(const File& record, const char* record_name, const Melody& melody,
               unsigned char (&head)[rol::kHeadSize], rol::Song& song);

// The same, printing nothing, reading the tracks at most `piece` bytes at a
// time: for a walk of many melodies, most of whose bytes it never needs.
bool read_song(const File& record, const Melody& melody, unsigned char (&head)[rol::kHeadSize],
               rol::Song& song, std::size_t piece = SIZE_MAX);

// Writes `melody` as a whole ROL file at the position of `to`: the 197-byte
// header rebuilt from `head` and `song` (as read_song() gave them; zero
// counts for tracks that do not parse), then its tracks whole. Prints "read
// failed" for the record file or "write failed" for `to_name` and returns
// false when a read or a write fails.
bool write_rol(const File& record, const char* record_name, const Melody& melody,
               const unsigned char (&head)[rol::kHeadSize], const rol::Song& song, const File& to,
               std::string_view to_name);

// How the player plays a song whose tracks parsed (the model of
// rol/player.h), into a WAV file: --check and --render judge by it alike.
rol::Performance perform_song(const rol::Song& song);

// Why the player cannot play the song, as --check and --render both say it
// after "melody N NAME: ", such as "too long for a WAV file, which holds
// 21597 seconds: it passes them at tick 3 of 721", or "the tracks do not
// parse (...)" for a song whose tracks did not parse (`play` unused).
// Empty where it can.
std::string why_unplayable(const rol::Song& song, const rol::Performance& play);

// "the tracks do not parse (...)", with what the failure was and where.
std::string tracks_do_not_parse(const rol::Failure& failure);

// "melody N NAME: ", the start of a line about the melody on `stream`.
std::string melody_who(const Melody& melody, Stream stream);

// Reads the melody into `head` and `song`, and `play`, the model's
// performance of it: false, after "file damaged", "read failed" or the line
// --render refuses it with, where the player cannot play it.
bool read_playable(const File& record, const char* record_name, const Melody& melody,
                   unsigned char (&head)[rol::kHeadSize], rol::Song& song,
                   rol::Performance& play);

}  // namespace zavorin
