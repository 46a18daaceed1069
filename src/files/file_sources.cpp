/*
 * Serves parsers parts of an open file, which must outlive these sources, by offsets counted from
 * where each part starts.
 */
#include "files/file_sources.h"

#include <algorithm>
#include <cstring>

namespace zavorin {

std::int64_t FileTracks::read_some(unsigned char* data, std::size_t size) {
  const std::int64_t n = std::min(left_, static_cast<std::int64_t>(std::min(size, piece_)));
  // At the end n is 0 and nothing is read; a failed read leaves at_ and left_ unmoved.
  if (n > 0 && !zavorin::read_at(file_, at_, data, static_cast<std::size_t>(n))) return -1;
  at_ += n;
  left_ -= n;
  return n;
}

std::unique_ptr<rol::Source> FileTrackBytes::from(std::int64_t offset) {
  const std::int64_t at = std::clamp<std::int64_t>(offset, 0, size_);
  return std::make_unique<FileTracks>(file_, at_ + at, size_ - at);
}

bool FileBank::read_at(std::int64_t offset, void* data, std::size_t size) {
  const auto wanted = static_cast<std::int64_t>(size);
  // Subtracting cannot overflow here: with size_ 100 and offset 90, 20 wanted bytes exceed the 10
  // left.
  if (offset < 0 || offset > size_ || wanted > size_ - offset) return false;
  if (offset >= kept_at_ && offset + wanted <= kept_at_ + static_cast<std::int64_t>(kept_.size())) {
    if (size > 0) std::memcpy(data, kept_.data() + (offset - kept_at_), size);
    return true;
  }
  return zavorin::read_at(file_, at_ + offset, data, size);
}

bool FileBank::keep(std::int64_t offset, std::int64_t size) {
  // Emptied first, so that read_at() takes the new bytes from the file and a failure leaves
  // nothing kept.
  kept_.clear();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(size));
  if (!read_at(offset, bytes.data(), bytes.size())) return false;
  kept_at_ = offset;
  kept_ = std::move(bytes);
  return true;
}

}  // namespace zavorin
