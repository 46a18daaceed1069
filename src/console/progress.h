// How far a long copy has come, where a user watches: one line on standard
// error, drawn again in place behind a carriage return and erased when the
// copy ends, such as "zavorin: music.rec: 512 of 1024 MiB (50%)". Nothing
// where standard error is no terminal, in a quiet run, or for a copy that
// ends within a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace zavorin {

// Counts, while it lives, the bytes copy_bytes() moves, toward `total`,
// the bytes every copy of the run moves together (both copies of a splice
// count as one). One counts at a time: while one lives, another made inside
// its life counts nothing, so that a caller that knows the total can make
// it around a path that makes one of its own.
class CopyProgress {
 public:
  CopyProgress(std::string_view name, std::int64_t total);
  ~CopyProgress();
  CopyProgress(const CopyProgress&) = delete;
  CopyProgress& operator=(const CopyProgress&) = delete;

  // True while one counts.
  static bool counting();

  // Adds `bytes` to the one that counts, if any, and draws its line again
  // where it is due.
  static void count(std::int64_t bytes);

 private:
  void add(std::int64_t bytes);

  bool counts_ = false;
  bool shown_ = false;
  std::string name_;
  std::int64_t total_ = 0;
  std::int64_t done_ = 0;
  std::chrono::steady_clock::time_point start_;
  std::chrono::steady_clock::time_point drawn_at_;
  bool drawn_ = false;
};

}  // namespace zavorin
