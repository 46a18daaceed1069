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
  std::int64_t source_size;
  std::int64_t skip;  // where the source stands when the copy starts
  std::int64_t start;
  std::int64_t limit;
  Copy result;
  std::int64_t copied;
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
    ::testing::Values(CopyCase{100, 0, 0, 0, Copy::done, 0},            // nothing
                      CopyCase{100, 0, 9, 3, Copy::done, 0},            // limit below start
                      CopyCase{100, 10, 0, 8, Copy::done, 8},           // a header field
                      CopyCase{100, 50, 50, 100, Copy::done, 50},       // counter from an offset
                      CopyCase{100, 0, -3, 2, Copy::done, 5},           // negative start
                      CopyCase{300000, 7, 0, 299993, Copy::done, 299993},  // in blocks, to the end
                      CopyCase{100, 90, 0, 11, Copy::read_failed, 0},   // source ends first
                      CopyCase{300000, 0, 0, 300001, Copy::read_failed, 0}));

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
