// The changes of a record file's melodies: remove one, rename one, move one
// to another place. Each makes the whole new record file and puts it in the
// place of the old one through replace_record(), as -n and -b do; the bytes
// behind the last counted entry, the remains of an add that was cut off,
// are dropped.
#include <string>

#include "bytes/little_endian.h"
#include "console/console.h"
#include "console/progress.h"
#include "operations/operations.h"
#include "record/melody_choice.h"
#include "record/melody_name.h"
#include "record/record_file.h"
#include "record/replace.h"

namespace zavorin {
namespace {

// Where a melody's entry stands in the old file.
struct Place {
  std::int32_t number = 0;
  std::int64_t at = 0;
  std::int64_t end = 0;
  std::string name;  // the stored one
};

// Finds the melody `word` names in the walked record file, keeping the
// directory as the walk of every entry left it.
bool find(const Target& target, Directory directory, const char* word, Place& found) {
  Melody melody;
  if (!choose_melody(target.file, target.record, directory, word, melody)) return false;
  found = {melody.number, melody.at, melody.at + kEntryHeadSize + melody.length,
           std::string(melody.stored_name())};
  return true;
}

// Opens and locks the record file for a change of its melodies, judges it,
// and finds the melody that `melody` names.
bool open_for_change(const char* record, const char* melody, Target& target, Directory& directory,
                     Place& found) {
  return find_target(record, target) && lock_target(target) &&
         read_directory(target.file, record, directory) &&
         check_entries(target.file, record, directory) && check_one_name(target) &&
         find(target, directory, melody, found);
}

// The new file is written as runs of the old one, in order: each run is a
// range of old offsets, or bytes of its own.
struct Piece {
  std::int64_t begin = 0;
  std::int64_t end = 0;
  std::string bytes;  // written in place of a range where not empty
};

Copy write_pieces(const File& from, const File& to, const char* record,
                  std::initializer_list<Piece> pieces) {
  for (const Piece& piece : pieces) {
    Copy copied = Copy::done;
    if (!piece.bytes.empty()) {
      copied = write_all(to, piece.bytes.data(), piece.bytes.size()) ? Copy::done : Copy::write_failed;
    } else if (piece.end > piece.begin) {
      copied = seek_to(from, piece.begin) ? copy_bytes(from, to, piece.begin, piece.end, Cache::drop)
                                          : Copy::read_failed;
    }
    if (copied == Copy::read_failed) report(Kind::rec, record, "read failed");
    if (copied != Copy::done) return copied;
  }
  return Copy::done;
}

std::string count_field(std::int32_t count) {
  unsigned char field[kCountSize];
  put_le16(field, static_cast<std::int16_t>(count));
  return std::string(reinterpret_cast<const char*>(field), sizeof field);
}

// Replaces the record file, then closes the old one, whose bytes were read.
bool replace_and_close(Target& target, const Content& content) {
  if (!replace_record(target, content)) return false;
  close_after_change(target.file, std::string("the old ") + target.record);
  return true;
}

}  // namespace

bool remove_melody(const char* melody, const char* record) {
  Target target;
  Directory directory;
  Place found;
  if (!open_for_change(record, melody, target, directory, found)) return false;
  const std::int64_t entries = directory.offset + kCountSize;
  const CopyProgress progress(record, directory.end - (found.end - found.at));
  return replace_and_close(target, [&](const File& to) {
    return write_pieces(target.file, to, record,
                        {{0, directory.offset, {}},
                         {0, 0, count_field(directory.count - 1)},
                         {entries, found.at, {}},
                         {found.end, directory.end, {}}});
  });
}

bool rename_melody(const char* melody, const char* new_name, const char* record) {
  const std::string unfit = unfit_name(new_name);
  if (!unfit.empty()) {
    report(Kind::rec, record, "new name " + unfit);
    return false;
  }
  Target target;
  Directory directory;
  Place found;
  if (!open_for_change(record, melody, target, directory, found)) return false;
  // Its own name again: the file stays as it is.
  if (found.name == new_name) return true;
  const std::int32_t holder = melody_named(target.file, record, directory, new_name);
  if (holder < 0) return false;
  if (holder > 0) {
    report(Kind::rec, record,
           "new name " + shown_name(new_name, Stream::error_lines) + " is held by melody " + std::to_string(holder));
    return false;
  }
  std::string field(new_name);
  field.resize(kNameSize, '\0');
  const std::int64_t name_at = found.at + 4;
  const CopyProgress progress(record, directory.end);
  return replace_and_close(target, [&](const File& to) {
    return write_pieces(target.file, to, record,
                        {{0, name_at, {}},
                         {0, 0, field},
                         {name_at + static_cast<std::int64_t>(kNameSize), directory.end, {}}});
  });
}

bool move_melody(const char* melody, const char* position, const char* record) {
  Target target;
  Directory directory;
  Place moved;
  if (!open_for_change(record, melody, target, directory, moved)) return false;
  const std::int32_t to_number = number_of(position);
  if (to_number < 1 || to_number > directory.count) {
    report(Kind::rec, record, std::string("has no position ") + position + " (1 to " +
                                  std::to_string(directory.count) + ")");
    return false;
  }
  // At its place already: the file stays as it is.
  if (to_number == moved.number) return true;
  Place there;
  if (!find(target, directory, std::to_string(to_number).c_str(), there)) return false;
  const CopyProgress progress(record, directory.end);
  return replace_and_close(target, [&](const File& to) {
    const File& from = target.file;
    // Before its new place, the melody comes ahead of the ones it passes;
    // behind it, after them.
    if (to_number <= moved.number) {
      return write_pieces(from, to, record,
                          {{0, there.at, {}},
                           {moved.at, moved.end, {}},
                           {there.at, moved.at, {}},
                           {moved.end, directory.end, {}}});
    }
    return write_pieces(from, to, record,
                        {{0, moved.at, {}},
                         {moved.end, there.end, {}},
                         {moved.at, moved.end, {}},
                         {there.end, directory.end, {}}});
  });
}

}  // namespace zavorin
