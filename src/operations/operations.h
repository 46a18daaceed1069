// The operations on a record file. Each opens, locks and closes its own
// files, prints its own messages and returns whether it did its job: false
// after it printed an error line. No file changes when one refuses its input.
#pragma once

#include <optional>
#include <vector>

#include "audio/audio_format.h"

namespace zavorin {

// Which existing record files a new one may replace: any, telling on
// standard error what it held (-n); one that holds melodies only in a
// forced run (--new); or only one that holds no melody (the letter search).
enum class Replace { any, when_forced, without_melodies };

// Creates `record`, or replaces the record file of that name, as a record
// file holding one melody made from the ROL file, named `name`, or where it
// is null by the name asked for. The old file (or no file) stands as it was
// until the new one is complete and durable. It takes only a ROL song
// (version 0.4, at least its 197-byte header), as add_melody() does, and
// stores one whose tracks do not parse with a warning.
bool new_record_file(const char* record, const char* rol, Replace replace, const char* name);

// Adds one melody entry, made from the ROL file and named `name` (or where
// it is null by the name asked for), behind the last counted entry of the
// record file; the melody count rises only once the entry is complete and
// durable. A given name that another melody holds is refused. Where
// `make_missing` and no file stands under the name, makes the record file
// as new_record_file() does, and says so on standard error.
bool add_melody(const char* record, const char* rol, const char* name, bool make_missing);

// Prints the number and name of every whole melody entry in the record file.
bool list_melodies(const char* record);

// Puts the BNK file into the record file's bank block, keeping the melody
// count and every entry; the new file is assembled beside the scratch file,
// which keeps a copy of it, and replaces the record file whole. Refuses a
// file the player cannot read as a bank; an empty one removes the bank.
// Then names on standard error each instrument the melodies use that the
// player will not find in the new bank.
bool adjust_bank(const char* bnk, const char* record);

// Gives the record file's bank every instrument its melodies use that the
// player would not find there: the names put in the player's order, and
// each it lacks taken from the first of `bnks` in which the player finds
// it. Refuses a bank block the player cannot read. Through the one replace
// path, as --remove; where nothing is taken nor put back in reach, says
// so and leaves the record file alone. True where it did its job, names
// still missing or not.
bool fill_bank(const std::vector<const char*>& bnks, const char* record);

// Lists the instruments of a bank on standard output, one line for each
// entry of its name list, then one for each instrument a melody uses that
// the bank lacks: of the BNK file `file`, or of the bank block of the
// record file `file` (told apart as --check tells them). Of a ROL song, the
// instruments its played voices name, one a line.
bool list_instruments(const char* file);

// Writes the record file's bank block out as a BNK file, byte for byte: to
// `out`, "-" for standard output, or where `out` is null to STEM.bnk in the
// working folder (STEM the record file's name less its folder and its last
// extension), under the rules of extract_melody(). A record file without a
// bank block is refused.
bool extract_bank(const char* record, const char* out);

// The changes of a record file's melodies, each named by `melody` as the
// command line gives it (a number from 1, or a stored name). Each makes the
// whole new record file and replaces the old one with it, as -b does.
//
// Removes the melody: the count drops by one, and the later ones move up.
bool remove_melody(const char* melody, const char* record);

// Stores `new_name`, one word of at most 20 bytes, as the melody's name; a
// longer one is refused, not cut.
bool rename_melody(const char* melody, const char* new_name, const char* record);

// Moves the melody to `position`, from 1 to the count; the others keep
// their order.
bool move_melody(const char* melody, const char* position, const char* record);

// Writes the melody `melody` names (its number, or its stored name) back
// out as a ROL file: to `out`, "-" for standard output, or where `out` is
// null to NAME.rol in the working folder, refused where NAME is not a
// portable file name. Never over a file that exists; written whole or not
// at all. Tracks that do not parse are written with zero counts, and a
// warning on standard error says so.
bool extract_melody(const char* melody, const char* record, const char* out);

// Writes every melody as NN-NAME.rol in the working folder (NN its number,
// zero-padded to the width of the count; NAME with each byte outside the
// portable set as '_'); where any of those names exists, nothing at all. A
// name that appears while the files are written stops the run there.
bool extract_all(const char* record);

// Plays the melody `melody` names with the record file's own bank, or with
// the BNK file `bnk` where given, into an audio file (audio/encoder.h: WAV,
// PCM 16-bit stereo at 49716 Hz, FLAC, Ogg Opus, Ogg Vorbis or MP3): to
// `out`, "-" for standard output, or where `out` is null to NAME.EXT, under
// the same rules as extract_melody(). The format is `format` where given,
// else the one out's extension names, else WAV (standard output, and an
// extension that names none). A format this build cannot write is refused
// first, with the line can_write() gives. A song that the
// tool's model of the player cannot play (tracks that do not parse, a tempo
// without a rate or beyond the player's arithmetic, too long for a WAV file
// or never ending) is refused before any file is made, as check_record()
// reports it; each instrument the bank cannot give is named on standard
// error, and its parts play as silence.
// A build without the playback library says that it cannot render.
bool render_melody(const char* melody, const char* bnk, const char* record, const char* out,
                   std::optional<AudioFormat> format = std::nullopt);

// Renders every melody with the record file's own bank as NN-NAME.EXT in
// the working folder, of `format` (WAV where not given), named as
// extract_all() names them, each file the
// bytes render_melody() gives it alone: `jobs` at once, or where 0 as many
// as the processors the run may use, up to 32. Every melody is judged
// first, as render_melody() judges it, and each name; where any cannot be
// rendered or exists, nothing is written. A name that appears meanwhile
// stops the run there.
bool render_all(const char* record, unsigned jobs,
                std::optional<AudioFormat> format = std::nullopt);

// Plays the melody `melody` names on the sound card (audio/sound.h), with
// the record file's own bank or the BNK file `bnk` where given: the very
// frames render_melody() writes, handed to the device as they are made.
// Every refusal of render_melody() comes first, before any sound; a device
// that does not open is one line with SDL's reason. On a terminal a status
// line tells the melody and the time heard. A stop (SIGINT, SIGTERM)
// silences the device, closes it and ends the run by that signal. A build
// without SDL2 says that it cannot play.
bool play_melody(const char* melody, const char* bnk, const char* record);

// Plays every melody of the record file in turn, in their order, with its
// own bank, one stream with no gap between them. Every melody is judged
// first, as play_melody() judges it: where any cannot be played, nothing
// is.
bool play_all(const char* record);

// Writes the melody `melody` names as a Standard MIDI File (midi/midi_file.h)
// to `out`, "-" for standard output, or where `out` is null to NAME.mid,
// under the same rules as extract_melody(). Refused before any file is
// made, with the line render_melody() gives, where the tool's model of the
// player cannot play the song, and where a MIDI file cannot hold its ticks
// a beat or a tempo. Standard error says what the file leaves out: events
// the player never takes, notes of no duration, a time signature it cannot
// hold, and a render slower than the file where ticks a beat pass the
// player's cap.
bool midi_melody(const char* melody, const char* record, const char* out);

// Writes every melody as NN-NAME.mid, as extract_all() writes them, each
// file the bytes midi_melody() gives it alone; where any cannot be written
// or its name exists, nothing at all.
bool midi_all(const char* record);

// The files of the register writes AdPlug's ROL player makes to the chip.
enum class ChipLog { vgm, dro };

// Writes the register writes the player makes to the chip as it plays the
// melody `melody` names for render_melody(), with the record file's own
// bank or the BNK file `bnk` where given: a VGM 1.51 file (vgm/vgm.h; its
// gzip form where `out` ends in .vgz) or a DRO 2.0 file (dro/dro.h), to
// `out`, "-" for standard output, or where `out` is null to NAME.vgm or
// NAME.dro, under the same rules as extract_melody(). Judged, measured and
// refused as render_melody() does it, before any file is made; `version`
// is the tool's, for the VGM file's tags. A build without the playback
// library, or without zlib for a .vgz, says that it cannot write them.
bool chip_log_melody(ChipLog log, const char* melody, const char* bnk, const char* record,
                     const char* out, const char* version);

// Writes every melody as NN-NAME.vgm or NN-NAME.dro, each file the bytes
// chip_log_melody() gives it alone, `jobs` at once as render_all() does;
// where any cannot be written or its name exists, nothing at all.
bool chip_log_all(ChipLog log, const char* record, unsigned jobs, const char* version);

// Draws the melody `melody` names as an SVG piano roll (picture/picture.h),
// its instruments judged against the record file's own bank or the BNK file
// `bnk` where given: to `out`, "-" for standard output, or where `out` is
// null to NAME.svg, under the same rules as extract_melody(). Refused
// before any file is made, with the line render_melody() gives, where the
// tool's model of the player cannot play the song.
bool picture_melody(const char* melody, const char* bnk, const char* record, const char* out);

// Reads the whole record file and prints a report, one fact a line, each
// problem on a line that begins with "PROBLEM: "; judges the melodies
// against the BNK file `bnk` where given, in place of the record file's own
// bank. A ROL song, a bank given with `bnk`, and a song or a record file
// given as `bnk` are told as what they are, in one problem. True when it
// found no problem; false after problems or an error line.
bool check_record(const char* bnk, const char* record);

}  // namespace zavorin
