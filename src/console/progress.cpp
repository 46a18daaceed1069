#include "console/progress.h"

#include <algorithm>
#include <cstdio>

#include "console/console.h"

namespace zavorin {
namespace {

CopyProgress* current = nullptr;

// A copy shows its line once it has run this long, and draws it again at
// most this often.
constexpr auto kQuietFor = std::chrono::seconds(1);
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// "512 of 1024 MiB (50%)": the nearest whole MiB, or KiB for less than one
// MiB in all; the share is cut, so that 100% tells that all is copied.
std::string amount(std::int64_t done, std::int64_t total) {
  const std::int64_t unit = total < (std::int64_t{1} << 20) ? 1024 : std::int64_t{1} << 20;
  const std::int64_t shown = std::min(done, total);
  const auto units = [&](std::int64_t bytes) { return static_cast<long long>((bytes + unit / 2) / unit); };
  char text[80];
  std::snprintf(text, sizeof text, "%lld of %lld %s (%lld%%)", units(shown), units(total),
                unit == 1024 ? "KiB" : "MiB",
                static_cast<long long>(total > 0 ? shown * 100 / total : 100));
  return text;
}

}  // namespace

CopyProgress::CopyProgress(std::string_view name, std::int64_t total)
    : name_(name), total_(total), start_(std::chrono::steady_clock::now()) {
  if (current != nullptr) return;
  counts_ = true;
  shown_ = shows_progress();
  current = this;
}

CopyProgress::~CopyProgress() {
  if (!counts_) return;
  if (drawn_) erase_status_line();
  current = nullptr;
}

bool CopyProgress::counting() { return current != nullptr; }

void CopyProgress::count(std::int64_t bytes) {
  if (current != nullptr) current->add(bytes);
}

void CopyProgress::add(std::int64_t bytes) {
  done_ += bytes;
  if (!shown_) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - start_ < kQuietFor || (drawn_ && now - drawn_at_ < kRedrawEvery)) return;
  draw_status_line("zavorin: " + name_ + ": " + amount(done_, total_));
  drawn_ = true;
  drawn_at_ = now;
}

}  // namespace zavorin
