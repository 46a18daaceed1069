// The seam on POSIX systems. Where a system offers more than POSIX (a copy
// inside the kernel, a sync of the data alone, a lock of the whole file, a
// sync that reaches the disk itself, a file without a name), the build finds it by a check of its
// own and the plain POSIX call stands in where it is missing.
#include "system/system.h"

#include "system/leftover_names.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#if ZAVORIN_HAVE_SCHED_GETAFFINITY
#include <sched.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#if ZAVORIN_HAVE_FLOCK
#include <sys/file.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <string>

namespace zavorin {
namespace {

int fd_of(const File& file) { return static_cast<int>(file.handle()); }

// The reason given for a name that opens but is no regular file (a FIFO, a
// device, a socket): the system has no word of its own for it.
constexpr int kNotRegular = -1;

// Clears O_NONBLOCK, which kept the open of a FIFO from waiting, once the
// file is known to be a regular one. Where it is not, the reason is left in
// errno.
bool regular_and_blocking(const File& file) {
  struct stat st{};
  if (::fstat(fd_of(file), &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
    return false;
  }
  const int status = ::fcntl(fd_of(file), F_GETFL);
  return status >= 0 && ::fcntl(fd_of(file), F_SETFL, status & ~O_NONBLOCK) == 0;
}

std::string folder_of(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

// The reason given for a link that is not followed: a link in a sticky,
// world-writable folder that neither the runner nor the folder's owner
// made, which a hardened kernel would not follow either.
constexpr int kLinkNotFollowed = -2;

// The reason given for a FIFO that is not opened, by the same rule.
constexpr int kFifoNotOpened = -3;

// The reason given for a name that held another file once it was open.
constexpr int kNameChanged = -4;

// The reason given for a name that is not replaced, by the same rule.
constexpr int kNotReplaced = -5;

// Whether the file `st` of the name `name` may be used, where its folder is
// shared: every user may write there, and only the owner of a name may
// remove it (sticky, as /tmp is). There it must belong to the runner or to
// the folder's owner, as a hardened kernel rules for links and FIFOs
// (protected_symlinks, protected_fifos), applied here whatever the
// kernel's own setting; else `reason` is left in errno.
bool may_use_shared(const std::string& name, const struct stat& st, int reason) {
  struct stat folder{};
  if (::stat(folder_of(name).c_str(), &folder) != 0) return true;
  const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
  if (!shared || st.st_uid == ::geteuid() || st.st_uid == folder.st_uid) return true;
  errno = reason;
  return false;
}

// Whether the link `link` may be followed.
bool may_follow(const std::string& link, const struct stat& st) {
  return may_use_shared(link, st, kLinkNotFollowed);
}

bool is_null_device(const struct stat& st) {
  struct stat null{};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) &&
         st.st_rdev == null.st_rdev;
}

void (*on_closed_output)() = nullptr;

// Calls the caller's `stop` where a write to standard output met a pipe
// whose reader has gone.
void tell_closed_output(const File& file) {
  if (errno == EPIPE && fd_of(file) == STDOUT_FILENO && on_closed_output != nullptr) {
    on_closed_output();
  }
}

// Writes at `offset`, or at the position where it is negative.
bool write_from(const File& file, std::int64_t offset, const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = offset < 0 ? ::write(fd_of(file), p, size)
                                 : ::pwrite(fd_of(file), p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) tell_closed_output(file);
    if (n <= 0) return false;
    p += n;
    if (offset >= 0) offset += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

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
  // Each link of the name is judged by the rule of a hardened kernel.
  std::string target;
  if (!follow_links(path, target)) return File();
  File file(::open(target.c_str(), flags | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  // A link of /proc to a pipe or a socket (/dev/stdin on a pipe) leads to
  // no name, "pipe:[123]"; where the system's own walk finds a file that is
  // not regular there, that is what the name is said to be. Nothing is
  // opened by that walk.
  struct stat st{};
  if (!file && errno == ENOENT && ::stat(path, &st) == 0 && !S_ISREG(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : kNotRegular;
    return file;
  }
  if (file && !regular_and_blocking(file)) {
    const int reason = errno;
    file = File();
    errno = reason;
  }
  return file;
}

Opened open_unfollowed(const char* path, bool create, unsigned mode, File& file, bool& created) {
  const int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  created = false;
  file = File();
  if (create) {
    file = File(::open(path, flags | O_CREAT | O_EXCL, static_cast<mode_t>(mode)));
    created = static_cast<bool>(file);
  }
  if (!file && (!create || errno == EEXIST)) file = File(::open(path, flags));
  if (!file) {
    if (errno == ENOENT) return Opened::missing;
    if (errno == ELOOP) return Opened::link;
    return errno == EACCES || errno == EPERM || errno == EROFS ? Opened::denied : Opened::other;
  }
  if (!regular_and_blocking(file)) {
    const int reason = errno;
    file = File();
    errno = reason;
    return Opened::other;
  }
  return Opened::regular;
}

Name name_kind(const char* path) {
  struct stat st{};
  if (::lstat(path, &st) != 0) {
    return errno == ENOENT ? Name::missing : errno == EACCES ? Name::denied : Name::other;
  }
  if (S_ISLNK(st.st_mode)) return Name::link;
  return S_ISREG(st.st_mode) ? Name::regular : Name::other;
}

Name target_kind(const char* path) {
  struct stat st{};
  if (::stat(path, &st) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? Name::missing
           : errno == EACCES                   ? Name::denied
                                               : Name::other;
  }
  return S_ISREG(st.st_mode) ? Name::regular : Name::other;
}

Special special_kind(const char* path) {
  struct stat st{};
  if (::lstat(path, &st) != 0) return Special::none;
  if (S_ISFIFO(st.st_mode)) return Special::fifo;
  if (S_ISSOCK(st.st_mode)) return Special::socket;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) {
    return is_null_device(st) ? Special::null_device : Special::device;
  }
  return Special::none;
}

File open_special(const char* path, Special kind, void (*on_wait)(const char*)) {
  // Judged by its name before it is opened, as opening a FIFO wakes its
  // reader, and by the descriptor after, which is what is written.
  const bool fifo = kind == Special::fifo;
  const auto judge = [&](const struct stat& st) {
    return fifo ? S_ISFIFO(st.st_mode) && may_use_shared(path, st, kFifoNotOpened)
                : is_null_device(st);
  };
  const auto refuse = [] {
    if (errno != kFifoNotOpened) errno = kNameChanged;
    return File();
  };
  struct stat named{};
  if (::lstat(path, &named) != 0) return File();
  errno = 0;
  if (!judge(named)) return refuse();
  // A FIFO opened without waiting fails while it has no reader: it is
  // tried again, ten times a second once a second has gone by, so that a
  // stop signal (never held here) ends the wait.
  constexpr int kTries = 100;
  const timespec soon{0, 10 * 1000 * 1000};
  const timespec later{0, 100 * 1000 * 1000};
  File file;
  for (int tried = 0;; ++tried) {
    file = File(::open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file || !fifo || (errno != ENXIO && errno != EINTR)) break;
    if (tried == kTries && on_wait != nullptr) on_wait(path);
    (void)::nanosleep(tried < kTries ? &soon : &later, nullptr);
  }
  if (!file) {
    if (errno == ELOOP) errno = kNameChanged;
    return File();
  }
  struct stat opened{};
  if (::fstat(fd_of(file), &opened) != 0) return File();
  errno = 0;
  if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino || !judge(opened)) {
    return refuse();
  }
  const int status = ::fcntl(fd_of(file), F_GETFL);
  if (status < 0 || ::fcntl(fd_of(file), F_SETFL, status & ~O_NONBLOCK) != 0) return File();
  return file;
}

bool follow_links(const char* path, std::string& target) {
  namespace fs = std::filesystem;
  fs::path name(path);
  // As many links as the system itself follows in one name.
  for (int step = 0; step < 40; ++step) {
    struct stat st{};
    if (::lstat(name.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    if (!may_follow(name.string(), st)) return false;
    std::error_code error;
    const fs::path next = fs::read_symlink(name, error);
    if (error) break;
    name = next.is_absolute() ? next : name.parent_path() / next;
  }
  target = name.string();
  return true;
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

namespace {

// `path` with the stem of its leftovers in place of its last part.
std::string stem_path(const std::string& path) {
  const std::filesystem::path name(path);
  const long limit = ::pathconf(folder_of(path).c_str(), _PC_NAME_MAX);
  return (name.parent_path() /
          leftover_stem(name.filename().string(), limit > 0 ? static_cast<std::size_t>(limit) : 255))
      .string();
}

}  // namespace

File create_beside(const std::string& path, std::string& temporary) {
  // Made with the mode 0600, so that no byte written to it is readable by
  // anyone the record file does not let read it; never through a link.
  const std::string stem = stem_path(path) + std::string(kTemporaryInfix);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = stem + leftover_letters();
    File file(::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                     0600));
    if (file) {
      temporary = name;
      return file;
    }
    if (errno != EEXIST) break;
  }
  temporary.clear();
  return File();
}

std::vector<Leftover> leftovers_of(const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::path(path).parent_path();
  const std::string stem = fs::path(stem_path(path)).filename().string();
  std::vector<Leftover> names;
  std::error_code error;
  for (fs::directory_iterator it(folder.empty() ? fs::path(".") : folder, error), end;
       !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.compare(0, stem.size(), stem) != 0) continue;
    const LeftoverKind kind = leftover_kind(std::string_view(name).substr(stem.size()));
    if (kind != LeftoverKind::none) {
      names.push_back({(folder / name).string(), kind == LeftoverKind::moved_aside});
    }
  }
  return names;
}

bool replace_moves_aside() { return false; }

File open_folder_of(const std::string& path) {
  return File(::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

bool rename_over(const std::string& temporary, const std::string& path) {
  return ::rename(temporary.c_str(), path.c_str()) == 0;
}

bool may_replace(const std::string& path) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT;
  return may_use_shared(path, st, kNotReplaced);
}

bool rename_if_free(const std::string& from, const std::string& to) {
  // A second name made only where none stands, then the first one taken
  // away: the file is under one name or the other at every moment.
  return ::link(from.c_str(), to.c_str()) == 0 && ::unlink(from.c_str()) == 0;
}

File create_unnamed(const std::string& path) {
#if ZAVORIN_HAVE_O_TMPFILE
  return File(::open(folder_of(path).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666));
#else
  (void)path;
  return File();
#endif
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
  File folder = open_folder_of(path);
  return folder && sync_all(folder) && folder.close();
}

void remove_name(const std::string& path) { (void)::unlink(path.c_str()); }

namespace {

enum class Want { exclusive, shared, unlock };

// One try at the lock, waiting or not: 0 where it was taken, else errno.
int lock_once(const File& file, Want want, bool wait) {
#if ZAVORIN_HAVE_FLOCK
  const int operation = want == Want::exclusive ? LOCK_EX : want == Want::shared ? LOCK_SH : LOCK_UN;
  return ::flock(fd_of(file), operation | (wait ? 0 : LOCK_NB)) == 0 ? 0 : errno;
#else
  // POSIX record locks on the whole file. They belong to the process, and
  // any close of the same file by it gives them back: the tool never opens
  // a file it holds locked a second time, but for the checks that refuse
  // exactly that.
  struct flock whole{};
  whole.l_type = want == Want::exclusive ? F_WRLCK : want == Want::shared ? F_RDLCK : F_UNLCK;
  whole.l_whence = SEEK_SET;
  return ::fcntl(fd_of(file), wait ? F_SETLKW : F_SETLK, &whole) == 0 ? 0 : errno;
#endif
}

bool busy(int error) { return error == EWOULDBLOCK || error == EAGAIN || error == EACCES; }

// Takes the lock, trying for a second before it says that it waits, and
// then waits for it. Signals are not held while a run waits: one that stops
// the run ends the wait.
bool lock_waiting(const File& file, Want want, void (*on_wait)(const char*), const char* name) {
  constexpr int kTries = 100;
  const timespec pause{0, 10 * 1000 * 1000};
  for (int tried = 0;; ++tried) {
    const int error = lock_once(file, want, false);
    if (error == 0) return true;
    if (error != EINTR && !busy(error)) return false;
    if (tried == kTries) break;
    (void)::nanosleep(&pause, nullptr);
  }
  if (on_wait != nullptr) on_wait(name);
  for (;;) {
    const int error = lock_once(file, want, true);
    if (error == 0) return true;
    if (error != EINTR) return false;
  }
}

}  // namespace

bool lock_exclusive(const File& file, void (*on_wait)(const char*), const char* name) {
  return lock_waiting(file, Want::exclusive, on_wait, name);
}

bool lock_shared(const File& file, void (*on_wait)(const char*), const char* name) {
  return lock_waiting(file, Want::shared, on_wait, name);
}

bool try_lock_exclusive(const File& file) {
  for (;;) {
    const int error = lock_once(file, Want::exclusive, false);
    if (error != EINTR) return error == 0;
  }
}

bool unlock(const File& file) {
  for (;;) {
    const int error = lock_once(file, Want::unlock, true);
    if (error != EINTR) return error == 0;
  }
}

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

FileIdentity identity_of(const File& file) {
  struct stat st{};
  if (::fstat(fd_of(file), &st) != 0) return {};
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::int64_t link_count(const File& file) {
  struct stat st{};
  return ::fstat(fd_of(file), &st) == 0 ? static_cast<std::int64_t>(st.st_nlink) : 0;
}

bool owned_by_runner(const File& file) {
  struct stat st{};
  return ::fstat(fd_of(file), &st) == 0 && st.st_uid == ::geteuid();
}

bool copy_owner_and_mode(const File& model, const File& file) {
  struct stat st{};
  if (::fstat(fd_of(model), &st) != 0) return false;
  // Only the superuser gives a file away; a member of the file's group may
  // still keep the group. Where it cannot be kept, the file has the
  // runner's group, and the model's group bits would open it to them. The
  // mode comes last, as a change of owner clears its set-user and set-group
  // bits.
  mode_t mode = st.st_mode & 07777;
  if (::fchown(fd_of(file), st.st_uid, st.st_gid) != 0 &&
      ::fchown(fd_of(file), static_cast<uid_t>(-1), st.st_gid) != 0) {
    struct stat made{};
    if (::fstat(fd_of(file), &made) != 0) return false;
    if (made.st_gid != st.st_gid) mode &= static_cast<mode_t>(~(S_IRWXG | S_ISGID));
  }
  return ::fchmod(fd_of(file), mode) == 0;
}

bool give_new_mode(const File& file) {
  const mode_t mask = ::umask(0);
  (void)::umask(mask);
  return ::fchmod(fd_of(file), static_cast<mode_t>(0666 & ~mask)) == 0;
}

bool limit_mode(const File& model, const File& file, bool made) {
  struct stat want{};
  struct stat has{};
  if (::fstat(fd_of(model), &want) != 0 || ::fstat(fd_of(file), &has) != 0) return false;
  mode_t mode = want.st_mode & 0777;
  if (!made) mode &= has.st_mode;
  if (has.st_gid != want.st_gid) mode &= static_cast<mode_t>(~S_IRWXG);
  return mode == (has.st_mode & 07777) || ::fchmod(fd_of(file), mode) == 0;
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
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd ready{fd_of(file), POLLIN, 0};
      if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return n;
  }
}

bool read_at(const File& file, std::int64_t offset, void* data, std::size_t size) {
  auto* p = static_cast<unsigned char*>(data);
  while (size > 0) {
    const ssize_t n = ::pread(fd_of(file), p, size, offset);
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) errno = 0;  // the file ended first: no fault of the system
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

void send_to_disk(const File& file, std::int64_t offset, std::int64_t count) {
#if ZAVORIN_HAVE_SYNC_FILE_RANGE
  (void)::sync_file_range(fd_of(file), offset, count, SYNC_FILE_RANGE_WRITE);
#else
  (void)file;
  (void)offset;
  (void)count;
#endif
}

bool sync_all(const File& file) {
#if ZAVORIN_HAVE_F_FULLFSYNC
  return ::fcntl(fd_of(file), F_FULLFSYNC) == 0;
#else
  return ::fsync(fd_of(file)) == 0;
#endif
}

std::int64_t copy_in_system(const File& from, const File& to, std::int64_t count, bool drop_source) {
#if ZAVORIN_HAVE_COPY_FILE_RANGE
  // In pieces, each sent on to the disk as soon as it is copied: every file
  // the tool writes is made durable before it counts, and the sync at the
  // end then finds most of the work done while the copy went on. A source
  // that the copy replaces leaves the cache behind each piece: with the old
  // file and the new one both held, the copy would push other files out of
  // memory, and pay for it itself.
  constexpr std::int64_t kChunk = std::int64_t{64} << 20;
  const off_t read_from = drop_source ? ::lseek(fd_of(from), 0, SEEK_CUR) : -1;
  const off_t written_from = ::lseek(fd_of(to), 0, SEEK_CUR);
  std::int64_t moved = 0;
  while (moved < count) {
    const auto step = static_cast<std::size_t>(count - moved < kChunk ? count - moved : kChunk);
    const ssize_t n = ::copy_file_range(fd_of(from), nullptr, fd_of(to), nullptr, step, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) tell_closed_output(to);
    if (n <= 0) break;
    if (written_from >= 0) send_to_disk(to, written_from + moved, n);
    if (read_from >= 0) (void)::posix_fadvise(fd_of(from), read_from + moved, n, POSIX_FADV_DONTNEED);
    moved += n;
  }
  return moved;
#else
  (void)from;
  (void)to;
  (void)count;
  (void)drop_source;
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

std::string last_error_text() {
  const int code = errno;
  if (code == 0) return {};
  if (code == kNotRegular) return "Not a regular file";
  if (code == kLinkNotFollowed) return "A link in a shared folder that another user made: not followed";
  if (code == kFifoNotOpened) return "A FIFO in a shared folder that another user made: not opened";
  if (code == kNameChanged) return "The name held another file once it was opened";
  if (code == kNotReplaced) return "A file in a shared folder that another user made: not replaced";
  return std::strerror(code);
}

Cause last_error_cause() {
  switch (errno) {
    case ENOENT:
    case ENOTDIR:
      return Cause::missing;
    case EACCES:
    case EPERM:
    case EROFS:
      return Cause::denied;
    case EISDIR:
    case kNotRegular:
      return Cause::not_regular;
    default:
      return Cause::other;
  }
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

const File& standard_error() {
  // Never closed: it outlives every use, to the end of the process.
  static const File* const error = new File(STDERR_FILENO);
  return *error;
}

bool is_terminal(const File& file) { return ::isatty(fd_of(file)) == 1; }

unsigned terminal_columns(const File& file) {
  struct winsize size{};
  if (::ioctl(fd_of(file), TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void on_closed_standard_output(void (*stop)()) { on_closed_output = stop; }

bool write_met_closed_pipe() { return errno == EPIPE; }

void end_process(int status) { ::_exit(status); }


namespace {

constexpr int kStops[] = {SIGINT, SIGQUIT, SIGHUP, SIGTERM};

// The temporary files a stop removes: one for each file being written, or
// held unnamed, at once. A slot is free (0), being set or cleared (1), or
// holds a name (2); the handler reads only slots that hold one. The threads
// that set and clear them take turns by the mutex, and do so while they
// hold the stops. The slots come in chunks, made as they are needed and
// never freed, so that the handler may walk them at any instant: a run
// that holds every file of a record file until the end needs one for each
// of its melodies.
struct StopSlot {
  std::atomic<int> state{0};
  std::string name;
};
constexpr std::size_t kStopChunk = 1024;
constexpr std::size_t kStopChunks = 64;  // more than a record file holds melodies
std::atomic<StopSlot*> stop_chunks[kStopChunks];
std::mutex stop_slots_owned;

// Calls `each` on every slot made, as the handler may: no lock, no
// allocation.
template <class Each>
void each_stop_slot(Each each) {
  for (std::atomic<StopSlot*>& chunk : stop_chunks) {
    StopSlot* const slots = chunk.load();
    if (slots == nullptr) return;
    for (std::size_t i = 0; i < kStopChunk; ++i) each(slots[i]);
  }
}

// The threads that hold the stops at this moment. A thread that writes
// files beside the one that takes the signals keeps them from itself for
// good; the handler waits for its holds, a second at the most, so that a
// stop lands before or after a naming of any thread, never inside it.
std::atomic<int> holding_threads{0};
// Set as a stop comes: a hold that begins after the handler looked at the
// holds would make a file that it never sees, so it waits for the end.
std::atomic<bool> stopping{false};

// While a NoteStops lives, the signal of the stop it noted; 0 for none.
std::atomic<bool> noting{false};
std::atomic<int> noted{0};

// Removes the temporary files, then lets the signal end the run as it would
// have: the handler was reset to the default as it was called. A stop that
// is noted only leaves its number behind: the handler stays the default,
// so a second one ends the run at once.
void on_stop(int signal) {
  if (noting.load()) {
    int none = 0;
    if (noted.compare_exchange_strong(none, signal)) return;
  }
  stopping.store(true);
  for (int waited = 0; waited < 1000 && holding_threads.load() > 0; ++waited) {
    struct timespec millisecond{0, 1000000};
    (void)::nanosleep(&millisecond, nullptr);
  }
  each_stop_slot([](StopSlot& slot) {
    if (slot.state.load() == 2) (void)::unlink(slot.name.c_str());
  });
  (void)::raise(signal);
}

// The handler is set once, for each stop that the run was not started to
// ignore (nohup, a shell's background job).
void catch_stops() {
  static std::atomic<bool> caught{false};
  if (caught.exchange(true)) return;
  for (const int stop : kStops) {
    struct sigaction before{};
    if (::sigaction(stop, nullptr, &before) != 0 || before.sa_handler == SIG_IGN) continue;
    struct sigaction handler{};
    handler.sa_handler = on_stop;
    sigemptyset(&handler.sa_mask);
    handler.sa_flags = static_cast<int>(SA_RESETHAND | SA_NODEFER);
    (void)::sigaction(stop, &handler, nullptr);
  }
}

// Holds within a hold of the same thread change nothing: the outermost
// gives the signals back.
thread_local int holds = 0;
thread_local sigset_t signals_before;

}  // namespace

HoldSignals::HoldSignals() {
  if (holds++ > 0) return;
  // A stop that comes to another thread meanwhile must wait for this one.
  catch_stops();
  sigset_t held;
  sigemptyset(&held);
  for (const int stop : kStops) sigaddset(&held, stop);
  (void)::pthread_sigmask(SIG_BLOCK, &held, &signals_before);
  holding_threads.fetch_add(1);
  if (stopping.load()) {
    // The stop is removing the files it knows and ending the run: this
    // thread makes no other.
    holding_threads.fetch_sub(1);
    for (;;) (void)::pause();
  }
}

HoldSignals::~HoldSignals() {
  if (--holds > 0) return;
  holding_threads.fetch_sub(1);
  (void)::pthread_sigmask(SIG_SETMASK, &signals_before, nullptr);
}

NoteStops::NoteStops() {
  catch_stops();
  noted.store(0);
  noting.store(true);
}

NoteStops::~NoteStops() { noting.store(false); }

bool stop_noted() { return noted.load() != 0; }

void end_by_stop() {
  const int signal = noted.load() != 0 ? noted.load() : SIGTERM;
  noting.store(false);
  stopping.store(true);
  each_stop_slot([](StopSlot& slot) {
    if (slot.state.load() == 2) (void)::unlink(slot.name.c_str());
  });
  (void)::signal(signal, SIG_DFL);
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, signal);
  (void)::pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
  (void)::raise(signal);
  // Where the signal does not end the process, its status does.
  ::_exit(128 + signal);
}

bool SharedLibrary::load(const char* name, std::string& why) {
  handle_ = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle_ != nullptr) return true;
  const char* error = ::dlerror();
  why = error != nullptr ? error : "it does not load";
  return false;
}

void* SharedLibrary::find(const char* symbol) const {
  return handle_ != nullptr ? ::dlsym(handle_, symbol) : nullptr;
}

void remove_on_stop(const std::string& temporary) {
  if (temporary.empty()) return;
  catch_stops();
  const std::lock_guard<std::mutex> owners(stop_slots_owned);
  for (std::atomic<StopSlot*>& chunk : stop_chunks) {
    StopSlot* slots = chunk.load();
    if (slots == nullptr) {
      slots = new (std::nothrow) StopSlot[kStopChunk];
      if (slots == nullptr) return;
      chunk.store(slots);
    }
    for (std::size_t i = 0; i < kStopChunk; ++i) {
      StopSlot& slot = slots[i];
      if (slot.state.load() != 0) continue;
      slot.state.store(1);
      slot.name = temporary;
      slot.state.store(2);
      return;
    }
  }
}

void stop_removing(const std::string& temporary) {
  if (temporary.empty()) return;
  const std::lock_guard<std::mutex> owners(stop_slots_owned);
  bool cleared = false;
  each_stop_slot([&](StopSlot& slot) {
    if (cleared || slot.state.load() != 2 || slot.name != temporary) return;
    slot.state.store(1);
    slot.name.clear();
    slot.state.store(0);
    cleared = true;
  });
}

unsigned open_files_allowed(unsigned wanted) {
  struct rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < wanted) {
    // The soft limit is the runner's to raise, up to the hard one; where
    // it is not raised, the run makes do with it.
    struct rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted
                                                      : std::min<rlim_t>(wanted, limit.rlim_max);
    (void)::setrlimit(RLIMIT_NOFILE, &raised);
  }
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      limit.rlim_cur > 1u << 20) {
    return 1u << 20;
  }
  return limit.rlim_cur > 0 ? static_cast<unsigned>(limit.rlim_cur) : 1u;
}

unsigned open_files_in_use() {
  // Each descriptor below the limit that the system knows is open; above
  // the first 65536 the run does not look.
  const unsigned limit = std::min(open_files_allowed(), 65536u);
  unsigned open = 0;
  for (unsigned fd = 0; fd < limit; ++fd) {
    if (::fcntl(static_cast<int>(fd), F_GETFD) != -1) ++open;
  }
  return open;
}

unsigned usable_processors() {
#if ZAVORIN_HAVE_SCHED_GETAFFINITY
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
    return static_cast<unsigned>(CPU_COUNT(&set));
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1u;
}

}  // namespace zavorin
