// The record file: one bank block and a counted list of melodies.
//
//   offset  size    field
//   0       10      signature "ZKR-ROLS1" 0x1A (written once, never checked)
//   10      4       directory offset D, where the melody count stands
//   14      D - 14  bank block: one BNK file, byte for byte
//   D       2       melody count N, 0 to 32767
//   D + 2   ...     N melody entries, back to back, in the order added
//
// A melody entry is its data length L (4 bytes), the 20-byte melody name
// (NUL-terminated when shorter than 20) and L bytes of condensed ROL data.
// Every integer is little-endian and signed.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "files/copy.h"

namespace zavorin {

inline constexpr std::string_view kSignature{"ZKR-ROLS1\x1A", 10};
inline constexpr std::int64_t kDirectoryOffsetAt = 10;
inline constexpr std::int64_t kBankAt = 14;
inline constexpr std::int64_t kCountSize = 2;
inline constexpr std::int64_t kEmptyRecordSize = kBankAt + kCountSize;
inline constexpr std::size_t kNameSize = 20;
inline constexpr std::int64_t kEntryHeadSize = 4 + kNameSize;
inline constexpr std::int16_t kMaxMelodies = 32767;

// The scratch file of the bank splice, in the working directory.
inline constexpr const char* kScratchName = "VESPOLIN.$$$";

// Where the melodies of an open record file stand.
struct Directory {
  std::int64_t size = 0;    // of the whole file
  std::int32_t offset = 0;  // D
  std::int16_t count = 0;   // N
  std::int64_t end = 0;     // where the last counted entry ends, once walked
};

// Opens a record file that a run only reads, under a shared lock: adds,
// which write in place, wait until it is given back; a file replaced
// meanwhile is still read whole, as it was. A wait of a second is told.
// Prints why (see report_not_opened) when it does not open.
bool open_to_read(const char* name, File& record);

// The one line of a file that did not open for `access`, as the system's
// cause for it (last_error_cause()) words it, with its reason on the line
// after: "file not found" only where the name does not exist, "is not a
// regular file" for a folder or a device, and otherwise "cannot be read",
// or "cannot be written" where it was opened to be changed or made. Where
// a record file is missing, names the old file of a change that was cut
// off between its two renames, which stands beside it, in the line.
void report_not_opened(Kind kind, const char* name, Access access);

// Closes a file that a run only read; prints "read failed" (naming it as a
// file of `kind`) when the system reports an error.
bool close_after_reading(File& file, Kind kind, const char* name);

// Closes a file that a change read or wrote once the change is made: a
// close that fails then takes nothing back, and is told as a warning,
// "NAME: close failed (REASON), but the change was made".
void close_after_change(File& file, std::string_view name);

enum class Found { ok, damaged, count_below_zero, read_failed };

// Reads D and the count N behind it as read_directory() does, printing
// nothing. `damaged` where the file is too short to hold D, where D points
// below the bank block, and where it leaves no room for the count;
// `count_below_zero` where N is negative. D stands in `directory.offset`
// wherever it was read, and N in `directory.count`.
Found find_directory(const File& record, Directory& directory);

// Reads D and the count N behind it. Refuses first a file whose first
// bytes tell a ROL song or a BNK bank (record/file_kind.h), saying what it
// is; then, printing "file damaged", a file too short to hold D, a D that
// points below the bank block, a D that leaves no room for the count and a
// count below zero; prints "read failed" when the disk fails. A file
// without the signature is read all the same.
bool read_directory(const File& record, const char* name, Directory& directory);

// One counted entry as a walk meets it, whole inside the file.
struct EntryHead {
  std::int32_t number = 0;            // from 1
  std::int64_t at = 0;                // where its head begins
  std::int32_t length = 0;            // its data length L
  const unsigned char* name = nullptr;  // its 20-byte name field
  std::int64_t end() const { return at + kEntryHeadSize + length; }
};

// Walks the N counted entries from D + 2, calling `on_entry` (when given)
// with each whole one, and sets `directory.end`. Stops with "file damaged"
// at the first entry that runs past the end of the file, and with "read
// failed" when the disk fails. A count of zero walks nothing.
bool walk_entries(const File& record, const char* name, Directory& directory,
                  const std::function<void(const EntryHead&)>& on_entry = nullptr);

enum class Walk { done, stopped, damaged, read_failed };

// Walks the N counted entries from D + 2 as walk_entries() does, printing
// nothing: calls `on_entry` with each whole one until it returns false
// (stopped). `done` sets `directory.end` to where the last one ends;
// `damaged`, at the first entry that runs past the end of the file, sets it
// to where that entry begins.
Walk walk_heads(const File& record, Directory& directory,
                const std::function<bool(const EntryHead&)>& on_entry);

// What a run that changes the record file needs once it has read the
// directory: every counted entry whole, else "file damaged". Bytes behind the last counted entry, the remains of
// an add that was cut off, are not part of the file: `directory.end` leaves
// them out. Only a file that begins with the signature may have such bytes
// dropped; any other file that holds them is refused as "not a record file",
// as it is likely some other kind of file.
bool check_entries(const File& record, const char* name, Directory& directory);

// True when `head` starts with the record file signature.
bool has_signature(const unsigned char* head, std::size_t size);

}  // namespace zavorin
