// The frames of a render handed on to a thread of its own, so that what
// takes them (a meter, an encoder) works beside the render that makes
// them, not in turn with it: a render spends its time in the emulator, and
// the encoder and the meter together take a third as long again.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/render.h"

namespace zavorin {

class FrameRelay {
 public:
  // Starts the thread that gives `sink` the frames put(), in their order
  // and in the very blocks they were put in. Where no thread can be made,
  // put() gives them to the sink itself.
  explicit FrameRelay(FrameSink sink);
  // Ends the thread: what it holds yet is dropped, unless finish() was
  // called.
  ~FrameRelay();
  FrameRelay(const FrameRelay&) = delete;
  FrameRelay& operator=(const FrameRelay&) = delete;

  // Copies `frames` stereo frames into the ring, waiting while it is full:
  // false once the sink has refused a block, after which it is given no
  // more.
  bool put(const std::int16_t* samples, std::size_t frames);

  // Waits until the sink has taken every block put, and ends the thread:
  // true where it took them all.
  bool finish();

 private:
  struct Block {
    std::vector<std::int16_t> samples;
    std::size_t frames = 0;
  };

  void relay();

  FrameSink sink_;
  std::vector<Block> ring_;
  std::size_t first_ = 0;  // the oldest block put and not yet taken
  std::size_t held_ = 0;   // blocks put and not yet taken
  bool ending_ = false;
  bool refused_ = false;
  std::mutex mutex_;
  std::condition_variable room_, filled_;
  std::thread thread_;
};

}  // namespace zavorin
