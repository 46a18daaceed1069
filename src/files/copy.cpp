#include "files/copy.h"

#include "console/console.h"
#include "console/progress.h"

namespace zavorin {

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
    if (!(exclusive ? lock_exclusive(file, say_waiting, path) : lock_shared(file, say_waiting, path))) {
      break;
    }
    if (names_file(path, file)) return true;
    file = File();
  }
  file = File();
  return false;
}

Copy copy_bytes(const File& from, const File& to, std::int64_t start, std::int64_t limit,
                Cache cache) {
  if (limit <= start) return Copy::done;
  std::int64_t left = limit - start;
  // Runs of a few bytes (the ROL header fields) cost less as a plain read.
  // A long run moves in pieces, so that the progress of a long copy is told
  // as it goes; one the system moves short of its size ends that way.
  constexpr std::int64_t kInSystemFrom = 4096;
  constexpr std::int64_t kPiece = std::int64_t{32} << 20;
  while (left >= kInSystemFrom) {
    const std::int64_t piece = left < kPiece ? left : kPiece;
    const std::int64_t moved = copy_in_system(from, to, piece, cache == Cache::drop);
    left -= moved;
    CopyProgress::count(moved);
    if (moved < piece) break;
  }

  static unsigned char buffer[128 * 1024];
  constexpr auto kBufferSize = static_cast<std::int64_t>(sizeof buffer);
  while (left > 0) {
    const auto want = static_cast<std::size_t>(left < kBufferSize ? left : kBufferSize);
    const std::int64_t n = read_some(from, buffer, want);
    if (n <= 0) return Copy::read_failed;
    if (!write_all(to, buffer, static_cast<std::size_t>(n))) return Copy::write_failed;
    left -= n;
    CopyProgress::count(n);
  }
  return Copy::done;
}

}  // namespace zavorin
