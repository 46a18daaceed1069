// copy_bytes and file_size: the helpers every operation moves bytes with.
#include "record/stream.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fixture.h"

using namespace zavorin;
using fixture::Bytes;
using fixture::TempDir;

namespace {

File open_path(const std::filesystem::path& p, int flags) {
  return File(::open(p.c_str(), flags | O_CLOEXEC, 0644));
}

struct CopyCase {
  const char* title;
  std::int64_t source_size;
  std::int64_t skip;  // where the source stands when the copy starts
  std::int64_t start;
  std::int64_t limit;
  Copy result;
  std::int64_t copied;

  friend void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.title; }
};

class CopyBytes : public ::testing::TestWithParam<CopyCase> {};

TEST_P(CopyBytes, CopiesLimitMinusStartBytesFromWhereTheSourceStands) {
  const CopyCase& c = GetParam();
  TempDir dir;
  const Bytes source = fixture::rol(static_cast<std::size_t>(c.source_size));
  dir.write("from", source);
  dir.write("to", "head");
  const File from = open_path(dir / "from", O_RDONLY);
  const File to = open_path(dir / "to", O_WRONLY | O_APPEND);
  ASSERT_TRUE(seek_to(from, c.skip));

  EXPECT_EQ(copy_bytes(from, to, c.start, c.limit), c.result);
  if (c.result == Copy::done) {
    EXPECT_EQ(dir.read("to"), "head" + source.substr(static_cast<std::size_t>(c.skip),
                                                     static_cast<std::size_t>(c.copied)));
    EXPECT_EQ(::lseek(from.fd(), 0, SEEK_CUR), c.skip + c.copied);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Limits, CopyBytes,
    ::testing::Values(CopyCase{"nothing", 100, 0, 0, 0, Copy::done, 0},
                      CopyCase{"limit_below_start", 100, 0, 9, 3, Copy::done, 0},
                      CopyCase{"header_field", 100, 10, 0, 8, Copy::done, 8},
                      CopyCase{"counter_from_an_offset", 100, 50, 50, 100, Copy::done, 50},
                      CopyCase{"negative_start", 100, 0, -3, 2, Copy::done, 5},
                      CopyCase{"blocks_to_the_end", 300000, 7, 0, 299993, Copy::done, 299993},
                      CopyCase{"source_ends_first", 100, 90, 0, 11, Copy::read_failed, 0},
                      CopyCase{"large_source_ends_first", 300000, 0, 0, 300001, Copy::read_failed, 0}),
    fixture::ByTitle());

// Between two kinds of file system the kernel may refuse to copy; the plain
// loop then moves the bytes.
TEST(CopyBytes, CopiesAcrossFileSystems) {
  TempDir dir;
  char shm[] = "/dev/shm/zavorin-test-XXXXXX";
  const int fd = ::mkstemp(shm);
  if (fd < 0) GTEST_SKIP() << "no /dev/shm here";
  const File from(fd);
  const Bytes source = fixture::rol(300000, 5);
  ASSERT_TRUE(write_all(from, source.data(), source.size()));
  ASSERT_TRUE(seek_to(from, 0));
  dir.write("to", "");
  const File to = open_path(dir / "to", O_WRONLY);
  EXPECT_EQ(copy_bytes(from, to, 0, 300000), Copy::done);
  ::unlink(shm);
  EXPECT_EQ(dir.read("to"), source);
}

TEST(CopyBytes, AFailedWriteIsTold) {
  TempDir dir;
  dir.write("from", fixture::rol(200000));
  const File from = open_path(dir / "from", O_RDONLY);
  const File full = open_path("/dev/full", O_WRONLY);
  EXPECT_EQ(copy_bytes(from, full, 0, 10), Copy::write_failed);
  EXPECT_EQ(copy_bytes(from, full, 0, 150000), Copy::write_failed);
}

TEST(FileSize, LeavesThePositionWhereItWas) {
  TempDir dir;
  dir.write("f", Bytes(1234, 'x'));
  const File f = open_path(dir / "f", O_RDONLY);
  ASSERT_TRUE(seek_to(f, 77));
  EXPECT_EQ(file_size(f), 1234);
  EXPECT_EQ(::lseek(f.fd(), 0, SEEK_CUR), 77);
}

}  // namespace
