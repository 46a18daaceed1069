// The one place where bytes move between files: an owned file descriptor,
// checked reads and writes, `file_size` and `copy_bytes`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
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

enum class Access { read, read_write };

// Opens an existing regular file. Fails, with an empty File, when the name
// does not open, is a directory or any other non-regular file, so that a
// FIFO or a device never blocks or feeds the tool.
File open_regular(const char* path, Access access);

// Takes an advisory lock on the whole file, waiting for it, or gives it
// back; false on error.
bool lock_exclusive(const File& file);
bool lock_shared(const File& file);
bool unlock(const File& file);

// Opens `path` and locks it, waiting, and makes sure that the name still
// leads to the file it locked: a run that waited while another replaced the
// file opens the new one and waits again. `reopened` tells whether the file
// held on entry (if any) was given up for another. False, with an empty
// File, when the name does not open.
bool open_locked(const char* path, Access access, bool exclusive, File& file, bool& reopened);

// True when both descriptors are the same file (device and inode).
bool same_file(const File& a, const File& b);

// True when `path` leads to the file open in `file`.
bool names_file(const char* path, const File& file);

// The number of names the file has (hard links); 0 when it cannot be told.
std::int64_t link_count(const File& file);

// What a name is, without following a link of that name.
enum class Name { missing, regular, link, other };
Name name_kind(const char* path);

// Opens `path` for reading and writing without following a symbolic link
// of that name, creating it where it is missing and `create` is set. Gives
// what the name is: `file` is open only where it is a regular file.
Name open_unfollowed(const char* path, bool create, File& file);

// Follows symbolic links named by `path` itself (not its folders) to the
// name of the file they lead to, which may not exist yet; `path` itself
// where it is no link.
std::string follow_links(const char* path);

// True when a new file can be made in the folder `path` would lie in.
bool folder_writable(const std::string& path);

// Creates a new, empty file beside `path`, named `path` with a unique
// ".zavorin-XXXXXX" behind it, for content that will replace `path`. Fails
// with an empty File and an empty `temporary`.
File create_beside(const std::string& path, std::string& temporary);

// Gives `file` the owner, the group and the permission bits of `model`:
// the owner and the group as far as the user may give them away, the mode
// always. False when the mode cannot be set.
bool copy_owner_and_mode(const File& model, const File& file);

// Renames `temporary` over `path` in one step, then makes the folder
// durable, so that the new name survives a power cut. Whoever opens `path`
// sees the old file or the new one, whole.
bool replace_with(const std::string& temporary, const std::string& path);

// Removes a name; used on a temporary file that will not be needed.
void remove_name(const std::string& path);

// Cuts the file to `size` bytes.
bool cut(const File& file, std::int64_t size);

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
