#include "audio/source.h"

#include <cstring>
#include <limits>

namespace zavorin {

bool inside(std::int64_t offset, std::size_t count, std::int64_t size) {
  if (offset < 0 || size < 0 || offset > size) return false;
  return count <= static_cast<std::uint64_t>(size - offset);
}

std::int64_t MemorySource::size() const { return static_cast<std::int64_t>(bytes_.size()); }

bool MemorySource::read(std::int64_t offset, void* data, std::size_t count) const {
  if (!inside(offset, count, size())) return false;
  if (count > 0) std::memcpy(data, bytes_.data() + offset, count);
  return true;
}

FileRegion::FileRegion(const File& file, std::int64_t start, std::int64_t size)
    : file_(file), start_(start < 0 ? 0 : start), size_(start < 0 || size < 0 ? 0 : size) {
  // A region never reaches past the largest offset a file can have.
  if (size_ > std::numeric_limits<std::int64_t>::max() - start_) {
    size_ = std::numeric_limits<std::int64_t>::max() - start_;
  }
}

std::int64_t FileRegion::size() const { return size_; }

bool FileRegion::read(std::int64_t offset, void* data, std::size_t count) const {
  if (!inside(offset, count, size_)) return false;
  return count == 0 || read_at(file_, start_ + offset, data, count);
}

std::int64_t JoinedSource::size() const { return first_.size() + second_.size(); }

bool JoinedSource::read(std::int64_t offset, void* data, std::size_t count) const {
  if (!inside(offset, count, size())) return false;
  const std::int64_t split = first_.size();
  std::size_t in_first = 0;
  if (offset < split) {
    const auto before_split = static_cast<std::uint64_t>(split - offset);
    in_first = count < before_split ? count : static_cast<std::size_t>(before_split);
    if (!first_.read(offset, data, in_first)) return false;
  }
  const std::size_t in_second = count - in_first;
  const std::int64_t second_offset = offset + static_cast<std::int64_t>(in_first) - split;
  return in_second == 0 ||
         second_.read(second_offset, static_cast<unsigned char*>(data) + in_first, in_second);
}

}  // namespace zavorin
