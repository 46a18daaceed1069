// Loaded into the tool (LD_PRELOAD) by the tests that need a call to fail
// as it fails on some systems:
//   ZAVORIN_FAIL_LOCKS=N   the first N locks taken on a file whose name holds
//                          ".zavorin-" fail with ENOLCK, as on NFS (-1: all)
//   ZAVORIN_FAIL_TMPFILE=1 an open with O_TMPFILE fails with EOPNOTSUPP, as
//                          on a file system that makes no unnamed file
//   ZAVORIN_SLOW_SYNC=MS   a sync of a file whose name holds ".zavorin-"
//                          takes MS milliseconds more, as on a slow disk
//   ZAVORIN_FAIL_CLOSE=NAME every close of a file named NAME (its last part,
//                          removed or not) closes it and fails with EIO, as
//                          a close on NFS that reports a late error
//   ZAVORIN_DENY_READ=NAME every open of a file whose last part is NAME
//                          fails with EACCES, as for a file the runner may
//                          not read
//   ZAVORIN_DENY_WRITE=NAME every open of NAME for writing, every open that
//                          makes a file and every access() that asks to
//                          write fail with EACCES, as in a folder the runner
//                          may not write, NAME another user's file there
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

long setting(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
}

// Whether the file open as `fd` is one the tool writes beside its name.
bool named_beside(int fd) {
  char name[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), name, sizeof name - 1);
  if (n <= 0) return false;
  name[n] = '\0';
  return std::strstr(name, ".zavorin-") != nullptr;
}

void slow_sync(int fd) {
  static const long pause = setting("ZAVORIN_SLOW_SYNC");
  if (pause <= 0 || !named_beside(fd)) return;
  timespec left{pause / 1000, (pause % 1000) * 1000000};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

bool fails_close(int fd) {
  const char* failing = std::getenv("ZAVORIN_FAIL_CLOSE");
  if (failing == nullptr || failing[0] == '\0') return false;
  char name[4096];
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(self.c_str(), name, sizeof name - 1);
  if (n <= 0) return false;
  std::string path(name, static_cast<std::size_t>(n));
  const std::string removed = " (deleted)";
  if (path.size() > removed.size() && path.ends_with(removed)) path.resize(path.size() - removed.size());
  return path.ends_with("/" + std::string(failing));
}

bool fails_lock(int fd) {
  static long left = setting("ZAVORIN_FAIL_LOCKS");
  if (left == 0 || !named_beside(fd)) return false;
  if (left > 0) --left;
  errno = ENOLCK;
  return true;
}

bool fails_tmpfile(int flags) {
#ifdef O_TMPFILE
  const char* text = std::getenv("ZAVORIN_FAIL_TMPFILE");
  if (text != nullptr && text[0] == '1' && (flags & O_TMPFILE) == O_TMPFILE) {
    errno = EOPNOTSUPP;
    return true;
  }
#else
  (void)flags;
#endif
  return false;
}

// The last part of `path`.
const char* last_part(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

bool named(const char* setting, const char* path) {
  const char* name = std::getenv(setting);
  return name != nullptr && name[0] != '\0' && std::strcmp(last_part(path), name) == 0;
}

bool denies_write() {
  const char* name = std::getenv("ZAVORIN_DENY_WRITE");
  return name != nullptr && name[0] != '\0';
}

bool makes_file(int flags) {
#ifdef O_TMPFILE
  if ((flags & O_TMPFILE) == O_TMPFILE) return true;
#endif
  return (flags & O_CREAT) != 0;
}

// Whether an open of `path` with `flags` is denied.
bool denies_open(const char* path, int flags) {
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (named("ZAVORIN_DENY_READ", path) ||
      (denies_write() && (makes_file(flags) || (writes && named("ZAVORIN_DENY_WRITE", path))))) {
    errno = EACCES;
    return true;
  }
  return false;
}

template <typename F>
F next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool is_lock(int command, void* argument) {
  if (command != F_SETLK && command != F_SETLKW) return false;
  const auto* lock = static_cast<const struct flock*>(argument);
  return lock->l_type != F_UNLCK;
}

}  // namespace

extern "C" {

int fsync(int fd) {
  slow_sync(fd);
  return next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
  slow_sync(fd);
  return next<int (*)(int)>("fdatasync")(fd);
}

int close(int fd) {
  const bool fails = fails_close(fd);
  const int closed = next<int (*)(int)>("close")(fd);
  if (closed != 0 || !fails) return closed;
  errno = EIO;
  return -1;
}

int flock(int fd, int operation) {
  if ((operation & LOCK_UN) == 0 && fails_lock(fd)) return -1;
  return next<int (*)(int, int)>("flock")(fd, operation);
}

#define ZAVORIN_FCNTL(name)                                                   \
  int name(int fd, int command, ...) {                                        \
    va_list list;                                                             \
    va_start(list, command);                                                  \
    void* argument = va_arg(list, void*);                                     \
    va_end(list);                                                             \
    if (is_lock(command, argument) && fails_lock(fd)) return -1;              \
    return next<int (*)(int, int, void*)>(#name)(fd, command, argument);      \
  }
ZAVORIN_FCNTL(fcntl)
ZAVORIN_FCNTL(fcntl64)

#define ZAVORIN_OPEN(name)                                                    \
  int name(const char* path, int flags, ...) {                                \
    va_list list;                                                             \
    va_start(list, flags);                                                    \
    const unsigned mode = va_arg(list, unsigned);                             \
    va_end(list);                                                             \
    if (fails_tmpfile(flags) || denies_open(path, flags)) return -1;          \
    return next<int (*)(const char*, int, unsigned)>(#name)(path, flags, mode); \
  }
ZAVORIN_OPEN(open)
ZAVORIN_OPEN(open64)

int __open_2(const char* path, int flags) {
  if (fails_tmpfile(flags) || denies_open(path, flags)) return -1;
  return next<int (*)(const char*, int)>("__open_2")(path, flags);
}

int access(const char* path, int mode) {
  if ((mode & W_OK) != 0 && denies_write()) {
    errno = EACCES;
    return -1;
  }
  return next<int (*)(const char*, int)>("access")(path, mode);
}

}  // extern "C"
