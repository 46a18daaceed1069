// copy_bytes and file_size: the helpers every operation moves bytes with.
#include "files/copy.h"

#include <gtest/gtest.h>

#include "fixture.h"

using namespace zavorin;
using fixture::Bytes;
using fixture::TempDir;

namespace {

File open_path(const std::filesystem::path& p, Access access) {
  return open_regular(p.string().c_str(), access);
}

// The byte at the position of `file`, which tells where it stands.
int next_byte(const File& file) {
  // A byte read comes back as 0 to 255, so -1 can only mean that the read did not give one byte,
  // as at the end of the file. Each call moves the position on by one.
  unsigned char c = 0;
  return read_some(file, &c, 1) == 1 ? c : -1;
}

struct CopyCase {
  const char* title;
  std::int64_t source_size;
  std::int64_t skip;  // where the source stands when the copy starts
  // With `limit`, only sets how many bytes to copy, and is no position in the file: 50 and 100 ask
  // for 50 bytes, -3 and 2 for 5, 9 and 3 for none.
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
  const File from = open_path(dir / "from", Access::read);
  const File to = open_path(dir / "to", Access::read_write);
  ASSERT_TRUE(seek_to(from, c.skip));
  // Behind "head", which must still stand in front of the copied bytes afterwards.
  ASSERT_TRUE(seek_to(to, 4));

  EXPECT_EQ(copy_bytes(from, to, c.start, c.limit), c.result);
  // After a failed read the target's content is left unchecked, so `copied` counts only where the
  // copy is done.
  if (c.result == Copy::done) {
    EXPECT_EQ(dir.read("to"), "head" + source.substr(static_cast<std::size_t>(c.skip),
                                                     static_cast<std::size_t>(c.copied)));
    // The source must stand right behind the last byte copied; in blocks_to_the_end that is 7 +
    // 299993 = 300000, the file's size, so -1 is expected.
    const auto at = static_cast<std::size_t>(c.skip + c.copied);
    EXPECT_EQ(next_byte(from), at < source.size() ? static_cast<unsigned char>(source[at]) : -1);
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

TEST(FileSize, LeavesThePositionWhereItWas) {
  TempDir dir;
  dir.write("f", fixture::rol(1234));
  const File f = open_path(dir / "f", Access::read);
  ASSERT_TRUE(seek_to(f, 77));
  EXPECT_EQ(file_size(f), 1234);
  // Byte 77 comes next only if file_size() left the position where seek_to() put it.
  EXPECT_EQ(next_byte(f), static_cast<unsigned char>(fixture::rol(1234)[77]));
}

}  // namespace
