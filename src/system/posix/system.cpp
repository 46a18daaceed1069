// The seam on POSIX systems. Where a system offers more than POSIX (a copy
// inside the kernel, a sync of the data alone, a lock of the whole file, a
// sync that reaches the disk itself, a file without a name), the build finds it by a check of its
// own and the plain POSIX call stands in where it is missing.
#include "system/system.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#if ZAVORIN_HAVE_FLOCK
#include <sys/file.h>
#endif

#include <cerrno>
#include <filesystem>
#include <random>
#include <string>

namespace zavorin {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.handle()); }

// Clears O_NONBLOCK, which kept the open of a FIFO from waiting, once the
// file is known to be a regular one.
bool regular_and_blocking(const File& file) {
  struct stat st{};
  const int status = ::fcntl(fd_of(file), F_GETFL);
  return ::fstat(fd_of(file), &st) == 0 && S_ISREG(st.st_mode) && status >= 0 &&
         ::fcntl(fd_of(file), F_SETFL, status & ~O_NONBLOCK) == 0;
}

std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// Writes at `offset`, or at the position where it is negative.
bool write_from(const File& file, std::int64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = offset < 0 ? ::write(fd_of(file), p, size)
                                 : ::pwrite(fd_of(file), p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    if (offset >= 0) offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

#if ZAVORIN_HAVE_FLOCK
bool lock(const File& file, int operation) {
  while (::flock(fd_of(file), operation) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}
#else
// POSIX record locks on the whole file. They belong to the process, and any
// close of the same file by it gives them back: the tool never opens a file
// it holds locked a second time, but for the checks that refuse exactly that.
bool lock(const File& file, short type) {
  struct flock whole{};
  whole.l_type = type;
  whole.l_whence = SEEK_SET;
  while (::fcntl(fd_of(file), F_SETLKW, &whole) != 0) {
    if (errno != EINTR) return false;
  }
  return true;
}
#endif

}  // namespace

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (handle_ != kNone) ::close(static_cast<int>(handle_));
    handle_ = std::exchange(other.handle_, kNone);
  }
  return *this;
}

File::~File() {
  if (handle_ != kNone) ::close(static_cast<int>(handle_));
}

bool File::close() {
  if (handle_ == kNone) return true;
  // The descriptor is released even when close reports an error, so it must
  // not be closed again.
  return ::close(static_cast<int>(std::exchange(handle_, kNone))) == 0;
}

File open_regular(const char* path, Access access) {
  const int flags = access == Access::read ? O_RDONLY : O_RDWR;
  File file(::open(path, flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file && !regular_and_blocking(file)) return File();
  return file;
}

Name open_unfollowed(const char* path, bool create, File& file) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (create ? O_CREAT : 0);
  file = File(::open(path, flags, 0666));
  if (!file) {
    if (errno == ENOENT) return Name::missing;
    return errno == ELOOP ? Name::link : Name::other;
  }
  if (!regular_and_blocking(file)) {
    file = File();
    return Name::other;
  }
  return Name::regular;
}

Name name_kind(const char* path) {
  struct stat st{};
  if (::lstat(path, &st) != 0) return errno == ENOENT ? Name::missing : Name::other;
  if (S_ISLNK(st.st_mode)) return Name::link;
  return S_ISREG(st.st_mode) ? Name::regular : Name::other;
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

std::string file_name_of(const std::string& path) {
  return std::filesystem::path(path).filename().string();
}

bool folder_writable(const std::string& path) {
  struct stat st{};
  const std::string folder = folder_of(path);
  return !file_name_of(path).empty() && ::stat(folder.c_str(), &st) == 0 &&
         S_ISDIR(st.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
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

bool replace_with(const std::string& temporary, const std::string& path) {
  return ::rename(temporary.c_str(), path.c_str()) == 0 && sync_folder_of(path);
}

File create_unnamed(const std::string& path, std::string& temporary) {
  temporary.clear();
#if ZAVORIN_HAVE_O_TMPFILE
  File file(::open(folder_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
  if (file) return file;
  // A file system that makes no unnamed file: a name beside it, below.
#endif
  return create_beside(path, temporary);
}

Naming give_name(const File& file, const std::string& temporary, const std::string& path) {
  int result = -1;
  if (!temporary.empty()) {
    result = ::link(temporary.c_str(), path.c_str());
    const int error = errno;
    remove_name(temporary);
    errno = error;
  } else {
#if ZAVORIN_HAVE_O_TMPFILE
    result = ::linkat(fd_of(file), "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH);
    // AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH; the descriptor's name in
    // /proc serves anyone.
    if (result != 0 && (errno == ENOENT || errno == EPERM)) {
      const std::string self = "/proc/self/fd/" + std::to_string(fd_of(file));
      result = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW);
    }
#else
    (void)file;
    errno = EINVAL;
#endif
  }
  if (result == 0) return Naming::named;
  return errno == EEXIST ? Naming::exists : Naming::failed;
}

bool sync_folder_of(const std::string& path) {
  File folder(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return folder && sync_all(folder) && folder.close();
}

void remove_name(const std::string& path) { (void)::unlink(path.c_str()); }

#if ZAVORIN_HAVE_FLOCK
bool lock_exclusive(const File& file) { return lock(file, LOCK_EX); }
bool lock_shared(const File& file) { return lock(file, LOCK_SH); }
bool unlock(const File& file) { return lock(file, LOCK_UN); }
#else
bool lock_exclusive(const File& file) { return lock(file, F_WRLCK); }
bool lock_shared(const File& file) { return lock(file, F_RDLCK); }
bool unlock(const File& file) { return lock(file, F_UNLCK); }
#endif

bool same_file(const File& a, const File& b) {
  struct stat sa{};
  struct stat sb{};
  return ::fstat(fd_of(a), &sa) == 0 && ::fstat(fd_of(b), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool names_file(const char* path, const File& file) {
  struct stat held{};
  struct stat named{};
  return ::fstat(fd_of(file), &held) == 0 && ::stat(path, &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

std::int64_t link_count(const File& file) {
  struct stat st{};
  return ::fstat(fd_of(file), &st) == 0 ? static_cast<std::int64_t>(st.st_nlink) : 0;
}

bool copy_owner_and_mode(const File& model, const File& file) {
  struct stat st{};
  if (::fstat(fd_of(model), &st) != 0) return false;
  // Only the superuser gives a file away; a member of the file's group may
  // still keep the group. The mode comes last, as a change of owner clears
  // its set-user and set-group bits.
  if (::fchown(fd_of(file), st.st_uid, st.st_gid) != 0) {
    (void)::fchown(fd_of(file), static_cast<uid_t>(-1), st.st_gid);
  }
  return ::fchmod(fd_of(file), st.st_mode & 07777) == 0;
}

std::int64_t file_size(const File& file) {
  struct stat st{};
  if (::fstat(fd_of(file), &st) != 0) return -1;
  return st.st_size;
}

std::int64_t read_some(const File& file, void* data, std::size_t size) {
  for (;;) {
    const ssize_t n = ::read(fd_of(file), data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool read_at(const File& file, std::int64_t offset, void* data, std::size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd_of(file), p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    offset += n;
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
  return ::lseek(fd_of(file), offset, SEEK_SET) == offset;
}

bool seek_by(const File& file, std::int64_t delta) {
  return ::lseek(fd_of(file), delta, SEEK_CUR) >= 0;
}

bool cut(const File& file, std::int64_t size) { return ::ftruncate(fd_of(file), size) == 0; }

bool sync_data(const File& file) {
#if ZAVORIN_HAVE_F_FULLFSYNC
  // fsync on macOS leaves the data in the disk's own cache.
  return ::fcntl(fd_of(file), F_FULLFSYNC) == 0;
#elif ZAVORIN_HAVE_FDATASYNC
  return ::fdatasync(fd_of(file)) == 0;
#else
  return ::fsync(fd_of(file)) == 0;
#endif
}

bool sync_all(const File& file) {
#if ZAVORIN_HAVE_F_FULLFSYNC
  return ::fcntl(fd_of(file), F_FULLFSYNC) == 0;
#else
  return ::fsync(fd_of(file)) == 0;
#endif
}

std::int64_t copy_in_system(const File& from, const File& to, std::int64_t count) {
#if ZAVORIN_HAVE_COPY_FILE_RANGE
  constexpr std::int64_t kChunk = std::int64_t{1} << 30;
  std::int64_t moved = 0;
  while (moved < count) {
    const auto step = static_cast<std::size_t>(count - moved < kChunk ? count - moved : kChunk);
    const ssize_t n = ::copy_file_range(fd_of(from), nullptr, fd_of(to), nullptr, step, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    moved += n;
  }
  return moved;
#else
  (void)from;
  (void)to;
  (void)count;
  return 0;
#endif
}

bool start_console() {
  bool output_open = true;
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0) continue;
    const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (null >= 0 && null != fd) {
      ::dup2(null, fd);
      ::close(null);
    }
    if (fd == 1) output_open = false;
  }
  // A lost console or a file size limit is met as a failed write, reported,
  // never as a signal that stops the run in the middle of a change.
  (void)::signal(SIGPIPE, SIG_IGN);
  (void)::signal(SIGXFSZ, SIG_IGN);
  return output_open;
}

std::vector<std::string> command_line(int argc, char** argv) { return {argv, argv + argc}; }

const File& standard_input() {
  // Never closed: it outlives every use, to the end of the process.
  static const File* const input = new File(STDIN_FILENO);
  return *input;
}

const File& standard_output() {
  // Never closed: it outlives every use, to the end of the process.
  static const File* const output = new File(STDOUT_FILENO);
  return *output;
}

bool is_terminal(const File& file) { return ::isatty(fd_of(file)) == 1; }

namespace {
sigset_t signals_before;
}

HoldSignals::HoldSignals() {
  sigset_t held;
  sigemptyset(&held);
  sigaddset(&held, SIGINT);
  sigaddset(&held, SIGQUIT);
  sigaddset(&held, SIGHUP);
  sigaddset(&held, SIGTERM);
  sigprocmask(SIG_BLOCK, &held, &signals_before);
}

HoldSignals::~HoldSignals() { sigprocmask(SIG_SETMASK, &signals_before, nullptr); }

}  // namespace zavorin
