// The parsers' sources over a part of an open file: the tracks of a melody
// entry, read front to back, and a bank, read where its parser asks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "bank/bank.h"
#include "rol/events.h"
#include "rol/song.h"
#include "system/system.h"

namespace zavorin {

// The `size` bytes of `file` from `at`, read in the pieces the parser asks
// for, at most `piece` bytes each, at their offsets: the file's position is
// never moved.
class FileTracks : public rol::Source {
 public:
  FileTracks(const File& file, std::int64_t at, std::int64_t size,
             std::size_t piece = SIZE_MAX)
      : file_(file), at_(at), left_(size), piece_(piece) {}
  std::int64_t read_some(unsigned char* data, std::size_t size) override;

 private:
  const File& file_;
  std::int64_t at_;
  std::int64_t left_;
  std::size_t piece_;
};

// The same tracks from any offset on, for the event reader's cursors.
class FileTrackBytes : public rol::TrackBytes {
 public:
  FileTrackBytes(const File& file, std::int64_t at, std::int64_t size)
      : file_(file), at_(at), size_(size) {}
  std::unique_ptr<rol::Source> from(std::int64_t offset) override;

 private:
  const File& file_;
  std::int64_t at_;
  std::int64_t size_;
};

// The bank of `size` bytes at `at` of `file`: each read at its offset, or
// out of the part kept in memory.
class FileBank : public bank::Source {
 public:
  FileBank(const File& file, std::int64_t at, std::int64_t size)
      : file_(file), at_(at), size_(size) {}
  bool read_at(std::int64_t offset, void* data, std::size_t size) override;

  // Keeps the `size` bytes of the bank from `offset` in memory (its name
  // list, at most 65535 entries of 12 bytes), so that searches cost no
  // reads. False when they cannot be read; reads then go to the file.
  bool keep(std::int64_t offset, std::int64_t size);

 private:
  const File& file_;
  std::int64_t at_;
  std::int64_t size_;
  std::int64_t kept_at_ = 0;
  std::vector<unsigned char> kept_;
};

}  // namespace zavorin
