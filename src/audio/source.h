// Where the playback reads a song and a bank from: bytes that can be read
// at any offset, whether they stand in memory, in a region of a file, or
// in a rebuilt header followed by a region of a record file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "system/system.h"

namespace zavorin {

// A run of bytes that can be read at any offset.
class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // The number of bytes; never below 0.
  virtual std::int64_t size() const = 0;

  // Reads exactly `count` bytes at `offset` into `data`. False on a read
  // error, or when the bytes asked for do not all lie inside the source.
  virtual bool read(std::int64_t offset, void* data, std::size_t count) const = 0;
};

// Bytes held in memory by the caller, who keeps them alive.
class MemorySource : public ByteSource {
 public:
  // Reads `bytes`, which must outlive the source; nothing is copied.
  // An empty view is an empty source.
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

  // The size of the view.
  std::int64_t size() const override;
  // Copies from the view; false for bytes outside it.
  bool read(std::int64_t offset, void* data, std::size_t count) const override;

 private:
  std::string_view bytes_;
};

// `size` bytes of an open file from `start` on, read without moving the
// file's position. The caller keeps the file open while the source is used.
class FileRegion : public ByteSource {
 public:
  // The region [start, start + size) of `file`; a negative start or size
  // makes an empty region.
  FileRegion(const File& file, std::int64_t start, std::int64_t size);

  // The size of the region, as given: a file that is shorter fails reads.
  std::int64_t size() const override;
  // Reads through read_at(); false on a read error, a file that ends
  // first, or bytes outside the region.
  bool read(std::int64_t offset, void* data, std::size_t count) const override;

 private:
  const File& file_;
  std::int64_t start_;
  std::int64_t size_;
};

// Two sources read as one, `first` and then `second`, as a rebuilt song
// header in memory followed by the rest of the song in a record file.
class JoinedSource : public ByteSource {
 public:
  // Reads both, which must outlive it.
  JoinedSource(const ByteSource& first, const ByteSource& second)
      : first_(first), second_(second) {}

  // The two sizes added.
  std::int64_t size() const override;
  // Reads the part in each source; false where either read fails.
  bool read(std::int64_t offset, void* data, std::size_t count) const override;

 private:
  const ByteSource& first_;
  const ByteSource& second_;
};

// True when [offset, offset + count) lies inside [0, size), without
// overflow for any offset and count.
bool inside(std::int64_t offset, std::size_t count, std::int64_t size);

}  // namespace zavorin
