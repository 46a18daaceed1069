#include <fcntl.h>

#include <algorithm>
#include <cstring>

#include "record/operations.h"
#include "record/output.h"
#include "record/record_file.h"

namespace zavorin {
namespace {

// Reads entry heads through a window onto the file. Where entries are small
// a run of them is walked out of one read; where they are large each head
// costs one small read, so the data between heads is never copied in bulk.
class HeadReader {
 public:
  HeadReader(const File& file, std::int64_t size) : file_(file), size_(size) {}

  bool read(std::int64_t offset, unsigned char (&head)[kEntryHeadSize]) {
    if (offset < start_ || offset + kEntryHeadSize > start_ + filled_) {
      const bool small_steps = offset - last_ < kSmallStep;
      if (!refill(offset, small_steps ? kWide : kNarrow)) return false;
    }
    last_ = offset;
    std::memcpy(head, window_ + (offset - start_), kEntryHeadSize);
    return true;
  }

 private:
  static constexpr std::int64_t kWide = std::int64_t{64} * 1024;
  static constexpr std::int64_t kNarrow = std::int64_t{4} * 1024;
  static constexpr std::int64_t kSmallStep = std::int64_t{4} * 1024;

  bool refill(std::int64_t offset, std::int64_t span) {
    start_ = offset;
    filled_ = 0;
    const std::int64_t want = std::min(size_ - offset, span);
    if (want < kEntryHeadSize) return false;
    if (!read_at(file_, offset, window_, static_cast<std::size_t>(want))) return false;
    filled_ = want;
    return true;
  }

  const File& file_;
  const std::int64_t size_;
  std::int64_t start_ = 0;
  std::int64_t filled_ = 0;
  std::int64_t last_ = 0;
  unsigned char window_[kWide];
};

void print_line(std::int32_t number, const unsigned char* name) {
  const auto* text = reinterpret_cast<const char*>(name);
  put("RECORD N:");
  put_number(number);
  put("   /CODE NAME:");
  put({text, strnlen(text, kNameSize)});
  put("\n");
}

}  // namespace

bool list_melodies(const char* record) {
  File file = open_regular(record, O_RDONLY);
  if (!file || !lock_shared(file)) {
    report(Kind::rec, record, "file not found");
    return false;
  }
  Directory directory;
  if (!read_directory(file, record, directory)) return false;

  // Every whole entry is listed; the walk stops at the first one that runs
  // past the end of the file. A count of zero or below lists nothing.
  HeadReader reader(file, directory.size);
  std::int64_t at = directory.offset + kCountSize;
  for (std::int32_t number = 1; number <= directory.count; ++number) {
    unsigned char head[kEntryHeadSize];
    if (directory.size - at < kEntryHeadSize) {
      report(Kind::rec, record, "file damaged");
      return false;
    }
    if (!reader.read(at, head)) {
      report(Kind::rec, record, "read failed");
      return false;
    }
    const std::int32_t length = get_le32(head);
    if (length < 0 || directory.size - at - kEntryHeadSize < length) {
      report(Kind::rec, record, "file damaged");
      return false;
    }
    print_line(number, head + 4);
    at += kEntryHeadSize + length;
  }
  if (!file.close()) {
    report(Kind::rec, record, "read failed");
    return false;
  }
  return true;
}

}  // namespace zavorin
