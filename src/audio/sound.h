// The sound card: the frames of a render played as they are made, through
// SDL2, which the run loads only when it plays (a build without SDL2 keeps
// these calls, which then say that it cannot play). The device is opened
// at kSampleRate, 16-bit samples in the machine's order, two channels, with
// no change allowed: SDL converts where the hardware differs, so that what
// the device is given is the render's samples, exactly.
//
// The render runs ahead of the device into a buffer of kAheadSeconds, which
// the device's own thread drains; the render waits while it is full. Where
// the render runs late, the device waits for it rather than play silence,
// so that nothing but the render's samples is ever played, and the silence
// that pads the last block out to a whole one of the device's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zavorin {

// How far the render may run ahead of what is heard.
inline constexpr double kAheadSeconds = 1.0;

// Called about every kWaitStep while a call waits for the device: false to
// give up waiting (a stop came), true to wait on.
using Waiting = std::function<bool()>;
inline constexpr int kWaitStepMilliseconds = 10;

class SoundOut {
 public:
  SoundOut();
  ~SoundOut();  // close()
  SoundOut(const SoundOut&) = delete;
  SoundOut& operator=(const SoundOut&) = delete;

  // Loads SDL2 and opens the default playback device: false, with the
  // reason in `why` (SDL's own words, SDL_GetError), where it cannot.
  bool open(std::string& why);

  // Gives `frames` stereo frames to the device, waiting while the buffer
  // ahead of it is full: false where `waiting` gave up first.
  bool put(const std::int16_t* samples, std::size_t frames, const Waiting& waiting);

  // Waits until the device has played every frame given to it: false where
  // `waiting` gave up first.
  bool drain(const Waiting& waiting);

  // The frames the device has taken so far: what has been heard, within
  // the device's own buffer.
  std::int64_t played() const;

  // Stops the sound at once, drops what was not yet played, and closes the
  // device and SDL. Nothing where it is not open.
  void close();

 private:
  struct Device;
  std::unique_ptr<Device> device_;
};

// The SDL this build plays with, as "SDL 2.26.5", the version of the
// library loaded; empty in a build without SDL2. Where the library does
// not load, says so in the line, which then names the library file.
std::string sound_library();

// False in a build without SDL2.
bool sound_built();

}  // namespace zavorin
