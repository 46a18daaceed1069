#include "record/stream.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <random>

namespace zavorin {

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

File::~File() {
  if (fd_ >= 0) ::close(fd_);
}

bool File::close() {
  if (fd_ < 0) return true;
  // Linux releases the descriptor even when close reports an error, so it
  // must not be closed again.
  return ::close(std::exchange(fd_, -1)) == 0;
}

File open_regular(const char* path, Access access) {
  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; the
  // descriptor is refused below before anything reads it.
  const int flags = access == Access::read ? O_RDONLY : O_RDWR;
  File file(::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file) return file;
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode)) return File();
  const int status = ::fcntl(file.fd(), F_GETFL);
  if (status < 0 || ::fcntl(file.fd(), F_SETFL, status & ~O_NONBLOCK) != 0) return File();
  return file;
}

static bool lock(const File& file, int operation) {
  while (::flock(file.fd(), operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}

bool lock_exclusive(const File& file) { return lock(file, LOCK_EX); }
bool lock_shared(const File& file) { return lock(file, LOCK_SH); }
bool unlock(const File& file) { return lock(file, LOCK_UN); }

bool open_locked(const char* path, Access access, bool exclusive, File& file, bool& reopened) {
  reopened = false;
  // Each turn follows a run that replaced the file; the bound only keeps a
  // name swapped without end from holding the run for ever.
  for (int turn = 0; turn < 10000; ++turn) {
    if (!file) {
      reopened = true;
      file = open_regular(path, access);
      if (!file) return false;
    }
    if (!(exclusive ? lock_exclusive(file) : lock_shared(file))) break;
    if (names_file(path, file)) return true;
    file = File();
  }
  file = File();
  return false;
}

bool same_file(const File& a, const File& b) {
  struct stat sa{};
  struct stat sb{};
  return ::fstat(a.fd(), &sa) == 0 && ::fstat(b.fd(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool names_file(const char* path, const File& file) {
  struct stat held{};
  struct stat named{};
  return ::fstat(file.fd(), &held) == 0 && ::stat(path, &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::int64_t link_count(const File& file) {
  struct stat st{};
  return ::fstat(file.fd(), &st) == 0 ? static_cast<std::int64_t>(st.st_nlink) : 0;
}

Name name_kind(const char* path) {
  struct stat st{};
  if (::lstat(path, &st) != 0) return errno == ENOENT ? Name::missing : Name::other;
  if (S_ISLNK(st.st_mode)) return Name::link;
  return S_ISREG(st.st_mode) ? Name::regular : Name::other;
}

Name open_unfollowed(const char* path, bool create, File& file) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
  file = File(::open(path, flags, 0666));
  if (!file) {
    if (errno == ENOENT) return Name::missing;
    return errno == ELOOP ? Name::link : Name::other;
  }
  struct stat st{};
  const int status = ::fcntl(file.fd(), F_GETFL);
  if (::fstat(file.fd(), &st) != 0 || !S_ISREG(st.st_mode) || status < 0 ||
      ::fcntl(file.fd(), F_SETFL, status & ~O_NONBLOCK) != 0) {
    file = File();
    return Name::other;
  }
  return Name::regular;
}

std::string follow_links(const char* path) {
  namespace fs = std::filesystem;
  fs::path name(path);
  // As many links as the system itself follows in one name.
  for (int step = 0; step < 40; ++step) {
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(name, error)) || error) break;
    const fs::path target = fs::read_symlink(name, error);
    if (error) break;
    name = target.is_absolute() ? target : name.parent_path() / target;
  }
  return name.string();
}

static std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

bool folder_writable(const std::string& path) {
  struct stat st{};
  const std::string folder = folder_of(path);
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
         ::access(folder.c_str(), W_OK | X_OK) == 0;
}

File create_beside(const std::string& path, std::string& temporary) {
  static constexpr char kLetters[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // The name is kept short enough for any folder to take it, however long
  // the name beside it.
  constexpr std::size_t kKept = 200;
  const std::filesystem::path beside(path);
  const std::string base = beside.filename().string().substr(0, kKept);
  const std::string stem = (beside.parent_path() / base).string();
  std::random_device seed;
  std::minstd_rand pick(seed());
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary = stem + ".zavorin-";
    for (int i = 0; i < 6; ++i) temporary += kLetters[pick() % (sizeof kLetters - 1)];
    File file(::open(temporary.c_str(),
                     O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666));
    if (file) return file;
    if (errno != EEXIST) break;
  }
  temporary.clear();
  return File();
}

bool copy_owner_and_mode(const File& model, const File& file) {
  struct stat st{};
  if (::fstat(model.fd(), &st) != 0) return false;
  // Only the superuser gives a file away; a member of the file's group may
  // still keep the group. The mode comes last, as a change of owner clears
  // its set-user and set-group bits.
  if (::fchown(file.fd(), st.st_uid, st.st_gid) != 0) {
    (void)::fchown(file.fd(), static_cast<uid_t>(-1), st.st_gid);
  }
  return ::fchmod(file.fd(), st.st_mode & 07777) == 0;
}

bool replace_with(const std::string& temporary, const std::string& path) {
  if (::rename(temporary.c_str(), path.c_str()) != 0) return false;
  File folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && sync_all(folder) && folder.close();
}

void remove_name(const std::string& path) { (void)::unlink(path.c_str()); }

bool cut(const File& file, std::int64_t size) { return ::ftruncate(file.fd(), size) == 0; }

std::int64_t file_size(const File& file) {
  struct stat st{};
  if (::fstat(file.fd(), &st) != 0) return -1;
  return st.st_size;
}

bool read_at(const File& file, std::int64_t offset, void* data, std::size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(file.fd(), p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Writes at `offset`, or at the current position where it is negative.
static bool write_from(const File& file, std::int64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = offset < 0 ? ::write(file.fd(), p, size) : ::pwrite(file.fd(), p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    if (offset >= 0) offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_all(const File& file, const void* data, std::size_t size) {
  return write_from(file, -1, data, size);
}

bool write_at(const File& file, std::int64_t offset, const void* data, std::size_t size) {
  return offset >= 0 && write_from(file, offset, data, size);
}

bool seek_to(const File& file, std::int64_t offset) {
  return ::lseek(file.fd(), offset, SEEK_SET) == offset;
}

bool seek_by(const File& file, std::int64_t delta) {
  return ::lseek(file.fd(), delta, SEEK_CUR) >= 0;
}

bool sync_data(const File& file) { return ::fdatasync(file.fd()) == 0; }
bool sync_all(const File& file) { return ::fsync(file.fd()) == 0; }

// Moves up to `count` bytes inside the kernel. Returns the bytes moved; stops
// early, without an error of its own, where the kernel cannot copy between
// these two files or meets any error, so that the plain loop below finishes
// the run and tells a read failure from a write failure.
static std::int64_t copy_in_kernel(const File& from, const File& to, std::int64_t count) {
  constexpr std::int64_t kChunk = std::int64_t{1} << 30;
  std::int64_t moved = 0;
  while (moved < count) {
    const auto step = static_cast<std::size_t>(count - moved < kChunk ? count - moved : kChunk);
    const ssize_t n = ::copy_file_range(from.fd(), nullptr, to.fd(), nullptr, step, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    moved += n;
  }
  return moved;
}

Copy copy_bytes(const File& from, const File& to, std::int64_t start, std::int64_t limit) {
  if (limit <= start) return Copy::done;
  std::int64_t left = limit - start;
  // Runs of a few bytes (the ROL header fields) cost less as a plain read.
  constexpr std::int64_t kInKernelFrom = 4096;
  if (left >= kInKernelFrom) left -= copy_in_kernel(from, to, left);

  static unsigned char buffer[128 * 1024];
  constexpr auto kBufferSize = static_cast<std::int64_t>(sizeof buffer);
  while (left > 0) {
    const auto want = static_cast<std::size_t>(left < kBufferSize ? left : kBufferSize);
    const ssize_t n = ::read(from.fd(), buffer, want);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return Copy::read_failed;
    if (!write_all(to, buffer, static_cast<std::size_t>(n))) return Copy::write_failed;
    left -= n;
  }
  return Copy::done;
}

std::int32_t get_le32(const unsigned char* p) {
  const std::uint32_t v = std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                          std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
  return static_cast<std::int32_t>(v);
}

std::int16_t get_le16(const unsigned char* p) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(p[0] | p[1] << 8));
}

void put_le32(unsigned char* p, std::int32_t value) {
  const auto v = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

void put_le16(unsigned char* p, std::int16_t value) {
  const auto v = static_cast<std::uint16_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace zavorin
