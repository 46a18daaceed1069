// The one place where bytes move between files: an owned file descriptor,
// checked reads and writes, `file_size` and `copy_bytes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

namespace zavorin {

// An open file descriptor that is closed when it goes out of scope. Call
// close() where the result matters: the destructor cannot report an error.
class File {
 public:
  File() = default;
  explicit File(int fd) : fd_(fd) {}
  File(File&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  ~File();

  int fd() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes the descriptor; false when close(2) reports an error. Releases
  // any lock held through it.
  bool close();

 private:
  int fd_ = -1;
};

// Opens an existing regular file (O_RDONLY or O_RDWR). Fails, with an empty
// File, when the name does not open, is a directory or any other non-regular
// file, so that a FIFO or a device never blocks or feeds the tool.
File open_regular(const char* path, int flags);

// Takes an advisory lock on the whole file, waiting for it; false on error.
bool lock_exclusive(const File& file);
bool lock_shared(const File& file);

// True when both descriptors are the same file (device and inode).
bool same_file(const File& a, const File& b);

// The size in bytes of an open file, or -1 when it cannot be taken. The file
// position does not move.
std::int64_t file_size(const File& file);

// Reads exactly `size` bytes at `offset` without moving the file position.
// False on a read error or when the file ends first.
bool read_at(const File& file, std::int64_t offset, void* data, std::size_t size);

// Writes all `size` bytes at the current position, or at `offset` for
// write_at, retrying short writes. False on the first failed write(2).
bool write_all(const File& file, const void* data, std::size_t size);
bool write_at(const File& file, std::int64_t offset, const void* data, std::size_t size);

// Moves the file position to `offset`, or by `delta` from where it is.
bool seek_to(const File& file, std::int64_t offset);
bool seek_by(const File& file, std::int64_t delta);

// Makes the file's data (and, for sync_all, all of its metadata) durable.
bool sync_data(const File& file);
bool sync_all(const File& file);

enum class Copy { done, read_failed, write_failed };

// Copies bytes from the current position of `from` to the current position
// of `to`, one byte for each step of a counter that starts at `start` and
// rises while it is below `limit`: limit - start bytes, none when the limit
// is at or below the start. Both positions advance by the bytes copied. The
// callers compute every limit; a source that ends before it is read_failed.
Copy copy_bytes(const File& from, const File& to, std::int64_t start, std::int64_t limit);

// Little-endian fields of the tool's files.
std::int32_t get_le32(const unsigned char* p);
std::int16_t get_le16(const unsigned char* p);
void put_le32(unsigned char* p, std::int32_t value);
void put_le16(unsigned char* p, std::int16_t value);

}  // namespace zavorin
