// Test fixtures: builders of ROL, BNK and record file bytes made from the
// format's own description, a temporary folder, and a way to run the built
// tool on real files in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fixture {

using Bytes = std::string;

// A ROL song of `size` bytes whose every byte tells its offset and the seed,
// so that a misplaced byte shows, but for its first four: the version words
// of a ROL song, 0.4. Its tracks do not parse: -n and -a say so on
// standard error. songs::rol() makes a song whose tracks parse.
Bytes rol(std::size_t size, unsigned seed = 1);
// The same for a bank: from 20 bytes on, one the player reads, its header
// naming no instrument and its other bytes telling their offset and seed;
// shorter, only such bytes, as a bank block may hold.
Bytes bnk(std::size_t size, unsigned seed = 7);

// The melody entry the tool must write for `song` under `name`.
Bytes entry(const std::string& name, const Bytes& song);

// A whole record file: the signature, D, the bank block, the count and the
// entries (each made by entry()).
Bytes record(const Bytes& bank, const std::vector<Bytes>& entries);
Bytes record_with_count(const Bytes& bank, std::int16_t count, const Bytes& tail);

// Names each case of a table after its `title`.
struct ByTitle {
  template <class Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& c) const {
    return c.param.title;
  }
};

// The 16-byte empty record file, as the format gives it.
extern const Bytes kEmptyRecord;

Bytes le32(std::int32_t v);
Bytes le16(std::int16_t v);

// The console texts the front end prints around every run, in UTF-8.
extern const std::string kBanner;
extern const std::string kUsage;
extern const std::string kClosing;

// Compares two console outputs, showing both as text when they differ.
#define EXPECT_OUTPUT(actual, expected)                                                 \
  EXPECT_TRUE((actual) == (expected)) << "printed:\n" << (actual) << "expected:\n" << (expected)
#define ASSERT_OUTPUT(actual, expected)                                                 \
  ASSERT_TRUE((actual) == (expected)) << "printed:\n" << (actual) << "expected:\n" << (expected)

// Standard output of a run that printed `body` between banner and closing.
std::string framed(const std::string& body);

// False on Windows. A case that needs what only POSIX systems offer
// (symbolic links any user may make, permission bits, owners, a file size
// limit) says so and is skipped there, by name, never silently.
extern const bool kPosix;
#define POSIX_ONLY(why) \
  if (!::fixture::kPosix) GTEST_SKIP() << "POSIX-only: " << (why)

// Makes `link` a symbolic link to `target`, a name relative to the link's
// folder: on Windows where the user may make one, and under Wine, which
// makes none of its own, a link of the host system, made by its ln as
// another program there would. False where no link can be made.
bool make_link(const std::filesystem::path& target, const std::filesystem::path& link);

// The environment the tool is started with.
void set_environment(const std::string& name, const std::string& value);
void unset_environment(const std::string& name);

// Gives the file to the user and group 65534 where this process may (the
// superuser on POSIX systems); false where it cannot.
bool give_away(const std::filesystem::path& path);

// Empty where a run with `unprivileged` can start the tool as user 65534,
// else why it cannot: the runs of that user start a copy of the tool in a
// folder of its own under the system's temporary folder, as the build
// folder may lie where only its owner may enter (root's home, a home of
// mode 0700), and the temporary folder must let that user in.
std::string why_no_other_user();
#define AS_ANOTHER_USER()                                                        \
  if (const std::string why = ::fixture::why_no_other_user(); !why.empty()) \
  GTEST_SKIP() << why

struct Owner {
  long user = -1;
  long group = -1;
  bool operator==(const Owner&) const = default;
};
Owner owner_of(const std::filesystem::path& path);

// A fresh folder under the system's temporary folder, removed at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  void write(const std::string& name, const Bytes& bytes) const;
  Bytes read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // The names a run left beside the files it works on: every one that
  // holds ".zavorin-".
  std::vector<std::string> leftovers() const;
  // Every file of the folder with its content, to tell that nothing changed.
  std::vector<std::pair<std::string, Bytes>> snapshot() const;

 private:
  std::filesystem::path path_;
};

struct RunOptions {
  std::string input;               // standard input
  int input_fd = -1;               // standard input from this descriptor instead (POSIX)
  std::int64_t file_limit = -1;    // RLIMIT_FSIZE in bytes, SIGXFSZ ignored
  bool full_stdout = false;        // standard output to /dev/full (Windows: a pipe nobody reads)
  bool closed_stdout = false;      // standard output closed (Windows: no handle)
  int output_fd = -1;              // standard output to this descriptor instead (POSIX)
  int error_fd = -1;               // standard error to this descriptor instead (POSIX)
  int open_files = -1;             // RLIMIT_NOFILE (POSIX)
  int inherited_files = 0;         // descriptors the run starts with beside the standard
                                   // three, open on the null device (POSIX)
  bool unprivileged = false;       // POSIX, where the tests run as root: as user and group 65534
};

struct Result {
  int status = -1;  // exit status, or 128 + signal
  std::string out;  // all of standard output
  std::string err;  // all of standard error
};

// Runs the built tool with `args` in the folder `dir`, and waits.
Result run(const std::filesystem::path& dir, const std::vector<std::string>& args,
           const RunOptions& options = {});

// The files of a folder, or those a run makes: each name with its bytes.
using Files = std::vector<std::pair<std::string, Bytes>>;

// A case of a table that runs the tool once: its words, what it prints
// between banner and closing and on standard error, its exit status, and
// the files it makes.
struct RunCase {
  const char* title;
  std::vector<std::string> args;
  std::string body;
  int status;
  Files made;
  std::string err = "";
  friend void PrintTo(const RunCase& c, std::ostream* os) { *os << c.title; }
};

// Runs the case in `dir` and checks all of it: the console texts, the exit
// status, and a folder that holds what it held and the files made, byte
// for byte (a file that differs is named, not shown).
void check_run(const TempDir& dir, const RunCase& c);

// Starts the tool without waiting; finish() collects it.
// Its standard output is a pipe (a file would fall under the size limit
// too); a run started this way may print up to a pipe's buffer before
// finish() reads it.
struct Started {
  std::int64_t pid = -1;  // the process: its id, or its handle on Windows
  std::int64_t out = -1;  // the read end of its standard output
  std::filesystem::path err;  // the file its standard error goes to
};

// Standard error as a POSIX system words it: on Windows, line ends as "\n"
// and the system's reasons for the usual failures as strerror gives them,
// so that one expected text serves both.
std::string posix_reasons(std::string err);

// What a finished run wrote to standard error; the file is removed.
std::string take_error_output(const std::filesystem::path& err);
Started start(const std::filesystem::path& dir, const std::vector<std::string>& args,
              const RunOptions& options = {});
Result finish(const Started& started);

}  // namespace fixture
