#include "audio/relay.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "audio/wav.h"
#include "system/system.h"

namespace zavorin {
namespace {

// Blocks of up to this many frames, as many as this at once: a little more
// than a tenth of a second of sound waits between the two.
constexpr std::size_t kRelayFrames = 4096;
constexpr std::size_t kRelayBlocks = 4;

}  // namespace

FrameRelay::FrameRelay(FrameSink sink) : sink_(std::move(sink)), ring_(kRelayBlocks) {
  for (Block& block : ring_) block.samples.resize(kRelayFrames * kChannels);
  // Made while the stops are held, the thread never takes them: a stop
  // finds the thread that renders.
  HoldSignals hold;
  try {
    thread_ = std::thread([this] { relay(); });
  } catch (const std::system_error&) {
    ring_.clear();
  }
}

FrameRelay::~FrameRelay() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
    refused_ = true;  // what waits is dropped
  }
  filled_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool FrameRelay::put(const std::int16_t* samples, std::size_t frames) {
  if (!thread_.joinable()) {
    if (!refused_ && !sink_(samples, frames)) refused_ = true;
    return !refused_;
  }
  while (frames > 0) {
    const std::size_t part = std::min(frames, kRelayFrames);
    {
      std::unique_lock<std::mutex> lock(mutex_);
      room_.wait(lock, [&] { return refused_ || held_ < ring_.size(); });
      if (refused_) return false;
      Block& block = ring_[(first_ + held_) % ring_.size()];
      std::copy_n(samples, part * kChannels, block.samples.begin());
      block.frames = part;
      ++held_;
    }
    filled_.notify_one();
    samples += part * kChannels;
    frames -= part;
  }
  return true;
}

bool FrameRelay::finish() {
  if (!thread_.joinable()) return !refused_;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    ending_ = true;
  }
  filled_.notify_all();
  thread_.join();
  return !refused_;
}

void FrameRelay::relay() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    filled_.wait(lock, [&] { return ending_ || held_ > 0; });
    if (refused_ || held_ == 0) return;
    Block& block = ring_[first_];
    // The block stays the sink's until it is done with it: put() fills
    // only the others meanwhile.
    lock.unlock();
    const bool taken = sink_(block.samples.data(), block.frames);
    lock.lock();
    first_ = (first_ + 1) % ring_.size();
    --held_;
    if (!taken) refused_ = true;
    room_.notify_one();
  }
}

}  // namespace zavorin
