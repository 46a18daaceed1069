// The fixture's runs of the built tool on POSIX systems: fork, exec and a
// pipe for standard output, a file for standard error.
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "fixture.h"

namespace fs = std::filesystem;

namespace fixture {

const bool kPosix = true;

void set_environment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

void unset_environment(const std::string& name) { ::unsetenv(name.c_str()); }

bool make_link(const fs::path& target, const fs::path& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  return !error;
}

// The chown is tried only when the effective user is root; otherwise the call returns false
// without touching the file.
bool give_away(const fs::path& path) {
  return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0;
}

namespace {

// The copy of the tool that runs as user 65534, in a folder of mode 0755
// under the temporary folder, made at the first such run and removed when
// the test program ends; empty where it could not be made.
class OtherUsersCopy {
 public:
  // Each step runs only if the one before succeeded, and binary_ is set last, so a non-empty
  // binary_ means the copy and its modes are complete. folder_ is set as soon as the folder
  // exists, so the destructor also clears a half-made copy.
  OtherUsersCopy() {
    std::string pattern = (fs::temp_directory_path() / "zavorin-tool-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) return;
    folder_ = pattern;
    std::error_code error;
    // mkdtemp makes the folder with mode 0700, which user 65534 could not enter.
    fs::permissions(folder_, static_cast<fs::perms>(0755), error);
    if (!error) fs::copy_file(ZAVORIN_BINARY, folder_ / "zavorin", error);
    if (!error) fs::permissions(folder_ / "zavorin", static_cast<fs::perms>(0755), error);
    if (!error) binary_ = folder_ / "zavorin";
  }
  ~OtherUsersCopy() {
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  OtherUsersCopy(const OtherUsersCopy&) = delete;
  OtherUsersCopy& operator=(const OtherUsersCopy&) = delete;
  const fs::path& binary() const { return binary_; }

 private:
  fs::path folder_;
  fs::path binary_;
};

const fs::path& other_users_binary() {
  // The static is built at the first call and destroyed at normal exit; forked children leave
  // through _exit or exec, so they never remove the parent's folder.
  static const OtherUsersCopy copy;
  return copy.binary();
}

// Whether user 65534 may start `binary`: asked by a child that becomes
// that user.
bool other_user_reaches(const fs::path& binary) {
  const pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Groups go first and the user last, because after setuid the process may no longer change its
    // groups. access() judges by the real user, which setuid called by root changes too.
    const bool reaches = ::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 &&
                         ::setuid(65534) == 0 && ::access(binary.c_str(), X_OK) == 0;
    ::_exit(reaches ? 0 : 1);
  }
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
}

}  // namespace

std::string why_no_other_user() {
  if (::geteuid() != 0) return "needs root, to run the tool as another user";
  // The answer is worked out once per test program, so later calls neither copy nor fork again.
  static const bool reaches = !other_users_binary().empty() && other_user_reaches(other_users_binary());
  if (!reaches) {
    return "user 65534 cannot reach a copy of the tool in " + fs::temp_directory_path().string() +
           ": give TMPDIR a folder that every user may enter";
  }
  return "";
}

Owner owner_of(const fs::path& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0) return {};
  return {static_cast<long>(st.st_uid), static_cast<long>(st.st_gid)};
}

TempDir::TempDir() {
  std::string pattern = (fs::temp_directory_path() / "zavorin-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

// The standard input of a run lives in a folder of its own beside the files
// it works on: it is a regular file, so the tool can leave the byte behind
// the name unread.
static fs::path io_folder(const fs::path& dir) {
  const fs::path io = dir / ".io";
  fs::create_directories(io);
  return io;
}

Started start(const fs::path& dir, const std::vector<std::string>& args,
              const RunOptions& options) {
  static std::atomic<unsigned> serial{0};
  const fs::path io = io_folder(dir);
  // Process id and serial keep runs sharing a folder apart: process 4711 makes in-4711-0 and
  // err-4711-0, then in-4711-1 and err-4711-1.
  const std::string tag = std::to_string(::getpid()) + "-" + std::to_string(serial++);
  const fs::path in = io / ("in-" + tag);
  const fs::path err = io / ("err-" + tag);
  int out[2];
  // Close-on-exec keeps both pipe ends out of programs started later; a stray write end there
  // would hold back the end of file finish() waits for. The dup2 copy at descriptor 1 does survive
  // exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  {
    // The block closes the stream, so the input is on disk before the child opens it.
    std::ofstream f(in, std::ios::binary);
    f << options.input;
  }
  const bool as_other_user = options.unprivileged && ::geteuid() == 0;
  std::vector<std::string> words{as_other_user ? other_users_binary().string() : ZAVORIN_BINARY};
  words.insert(words.end(), args.begin(), args.end());
  // The pointers lead into words, which must not change until exec.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    const int in_fd = options.input_fd >= 0 ? options.input_fd : ::open(in.c_str(), O_RDONLY);
    const int out_fd = options.output_fd >= 0 ? options.output_fd
                       : options.full_stdout ? ::open("/dev/full", O_WRONLY)
                                             : out[1];
    const int err_fd = options.error_fd >= 0 ? options.error_fd
                                             : ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // The files are opened before chdir, so a relative dir still resolves, and all of this
    // precedes the change of user, who could not enter a TempDir of mode 0700. A failed setup
    // exits with 126, a failed exec with 127.
    if (in_fd < 0 || out_fd < 0 || err_fd < 0 || ::dup2(in_fd, 0) < 0 || ::dup2(out_fd, 1) < 0 ||
        ::dup2(err_fd, 2) < 0 || ::chdir(dir.c_str()) != 0) {
      ::_exit(126);
    }
    if (as_other_user &&
        (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)) {
      ::_exit(126);
    }
    if (options.closed_stdout) ::close(1);
    // These descriptors lack close-on-exec, so the tool inherits them; they are opened before the
    // RLIMIT_NOFILE limit below could refuse them.
    for (int i = 0; i < options.inherited_files; ++i) {
      if (::open("/dev/null", O_RDONLY) < 0) ::_exit(126);
    }
    // An ignored signal stays ignored across exec, so a write past the limit fails with an error
    // instead of killing the tool.
    if (options.file_limit >= 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{static_cast<rlim_t>(options.file_limit),
                         static_cast<rlim_t>(options.file_limit)};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    if (options.open_files >= 0) {
      const rlimit limit{static_cast<rlim_t>(options.open_files),
                         static_cast<rlim_t>(options.open_files)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(126);
    }
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  // The parent's write end is closed by now; left open, it would keep finish() reading forever.
  return {pid, out[0], err};
}

// Output is drained before waiting, since a tool blocked on a full pipe would never exit. Call it
// once per Started: it closes the descriptor and reaps the process.
Result finish(const Started& started) {
  std::string out;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(static_cast<int>(started.out), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(static_cast<int>(started.out));
  int wstatus = 0;
  while (::waitpid(static_cast<pid_t>(started.pid), &wstatus, 0) < 0) {
    if (errno != EINTR) throw std::runtime_error("waitpid failed");
  }
  Result result;
  // An exit with 3 gives 3; death by SIGKILL, signal 9, gives 137.
  result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  result.out = out;
  result.err = take_error_output(started.err);
  return result;
}

}  // namespace fixture
