#include "record/record_file.h"

#include <algorithm>
#include <cstring>

#include "bytes/little_endian.h"
#include "console/console.h"
#include "files/output_file.h"
#include "record/file_kind.h"
#include "record/leftovers.h"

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

}  // namespace

bool open_to_read(const char* name, File& record) {
  record = open_regular(name, Access::read);
  if (record && lock_shared(record, say_waiting, name)) {
    note_read_by_run(record);
    return true;
  }
  report_not_opened(Kind::rec, name, Access::read);
  return false;
}

void report_not_opened(Kind kind, const char* name, Access access) {
  // The cause and the reason are the open's: the search below makes calls
  // of its own.
  const Cause cause = last_error_cause();
  const std::string reason = last_error_text();
  if (cause == Cause::not_regular) {
    report(kind, name, "is not a regular file", reason);
    return;
  }
  if (cause != Cause::missing) {
    report(kind, name, access == Access::read ? "cannot be read" : "cannot be written", reason);
    return;
  }
  std::string what = "file not found";
  if (kind == Kind::rec) {
    File old;
    const std::string aside = cut_off_old_file(name, old);
    if (!aside.empty()) what += "; a change that was cut off left the old file as " + aside;
  }
  report(kind, name, what, reason);
}

bool close_after_reading(File& file, Kind kind, const char* name) {
  if (file.close()) return true;
  report(kind, name, "read failed");
  return false;
}

void close_after_change(File& file, std::string_view name) {
  if (file.close()) return;
  std::string text(name);
  text += ": close failed";
  const std::string reason = last_error_text();
  if (!reason.empty()) text += " (" + reason + ")";
  warn(text + ", but the change was made");
}

Found find_directory(const File& record, Directory& directory) {
  directory.size = file_size(record);
  if (directory.size < 0) return Found::read_failed;
  if (directory.size < kBankAt) return Found::damaged;
  unsigned char field[4];
  if (!read_at(record, kDirectoryOffsetAt, field, sizeof field)) return Found::read_failed;
  directory.offset = get_le32(field);
  if (directory.offset < kBankAt || directory.offset + kCountSize > directory.size) {
    return Found::damaged;
  }
  unsigned char count[kCountSize];
  if (!read_at(record, directory.offset, count, sizeof count)) return Found::read_failed;
  directory.count = get_le16(count);
  directory.end = directory.offset + kCountSize;
  return directory.count < 0 ? Found::count_below_zero : Found::ok;
}

bool read_directory(const File& record, const char* name, Directory& directory) {
  if (!refuse_wrong_kind(record, Kind::rec, name)) return false;
  const Found found = find_directory(record, directory);
  if (found != Found::ok) {
    report(Kind::rec, name, found == Found::read_failed ? "read failed" : "file damaged");
  }
  return found == Found::ok;
}

Walk walk_heads(const File& record, Directory& directory,
                const std::function<bool(const EntryHead&)>& on_entry) {
  HeadReader reader(record, directory.size);
  std::int64_t at = directory.offset + kCountSize;
  for (std::int32_t number = 1; number <= directory.count; ++number) {
    unsigned char head[kEntryHeadSize];
    directory.end = at;
    if (directory.size - at < kEntryHeadSize) return Walk::damaged;
    if (!reader.read(at, head)) return Walk::read_failed;
    const std::int32_t length = get_le32(head);
    if (length < 0 || directory.size - at - kEntryHeadSize < length) return Walk::damaged;
    if (!on_entry({number, at, length, head + 4})) return Walk::stopped;
    at += kEntryHeadSize + length;
  }
  directory.end = at;
  return Walk::done;
}

bool walk_entries(const File& record, const char* name, Directory& directory,
                  const std::function<void(const EntryHead&)>& on_entry) {
  const Walk walk = walk_heads(record, directory, [&](const EntryHead& entry) {
    if (on_entry) on_entry(entry);
    return true;
  });
  if (walk != Walk::done) {
    report(Kind::rec, name, walk == Walk::damaged ? "file damaged" : "read failed");
  }
  return walk == Walk::done;
}

bool check_entries(const File& record, const char* name, Directory& directory) {
  if (!walk_entries(record, name, directory)) return false;
  if (directory.end == directory.size) return true;
  unsigned char head[kSignature.size()];
  if (directory.size < static_cast<std::int64_t>(sizeof head) ||
      !read_at(record, 0, head, sizeof head)) {
    report(Kind::rec, name, "read failed");
    return false;
  }
  if (!has_signature(head, sizeof head)) {
    report(Kind::rec, name, "is not a record file");
    return false;
  }
  return true;
}

bool has_signature(const unsigned char* head, std::size_t size) {
  return size >= kSignature.size() && std::memcmp(head, kSignature.data(), kSignature.size()) == 0;
}

}  // namespace zavorin
