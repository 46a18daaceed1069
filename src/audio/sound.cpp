// The sound card through SDL2, loaded as the run goes (ZAVORIN_SDL_LIBRARY,
// its file's name), so that no other word pays for loading it and what it
// loads in turn. The functions are taken from it by name, typed by SDL's
// own header.
#include "audio/sound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "audio/loaded_library.h"
#include "audio/wav.h"

namespace zavorin {
namespace {

// Frames in each block the device asks for: about 21 ms, so that a stop
// silences it quickly.
constexpr Uint16 kDeviceFrames = 1024;

// The functions of SDL the tool calls.
struct Sdl {
  decltype(&SDL_SetHint) set_hint = nullptr;
  decltype(&SDL_LogSetOutputFunction) log_output = nullptr;
  decltype(&SDL_Init) init = nullptr;
  decltype(&SDL_Quit) quit = nullptr;
  decltype(&SDL_GetError) error = nullptr;
  decltype(&SDL_GetVersion) version = nullptr;
  decltype(&SDL_OpenAudioDevice) open_device = nullptr;
  decltype(&SDL_PauseAudioDevice) pause_device = nullptr;
  decltype(&SDL_CloseAudioDevice) close_device = nullptr;

  bool load(std::string& why) {
    using loaded::function;
    return loaded::load(ZAVORIN_SDL_LIBRARY,
                        {function("SDL_SetHint", set_hint),
                         function("SDL_LogSetOutputFunction", log_output),
                         function("SDL_Init", init), function("SDL_Quit", quit),
                         function("SDL_GetError", error), function("SDL_GetVersion", version),
                         function("SDL_OpenAudioDevice", open_device),
                         function("SDL_PauseAudioDevice", pause_device),
                         function("SDL_CloseAudioDevice", close_device)},
                        why);
  }
};

// SDL, loaded once for the run; null where it does not load, with why.
const Sdl* loaded_sdl(std::string& why) { return loaded::once<Sdl>(why); }

// SDL's log lines (the disk driver's warning that it writes a file among
// them) are not the tool's: they are dropped.
void drop_log(void*, int, SDL_LogPriority, const char*) {}

}  // namespace

// The buffer ahead of the device, shared with SDL's thread under the lock.
struct SoundOut::Device {
  const Sdl* sdl = nullptr;
  SDL_AudioDeviceID id = 0;
  std::mutex lock;
  std::condition_variable changed;
  std::vector<std::int16_t> ring;  // samples, kChannels to a frame
  std::size_t first = 0;           // where the oldest sample not played stands
  std::size_t held = 0;            // samples not yet played
  bool ended = false;              // every frame has been given
  bool drained = false;            // the device has played the last of them
  bool stopped = false;            // the device is being closed
  std::atomic<std::int64_t> played{0};

  // SDL's thread asks for `size` bytes.
  static void fill(void* self, Uint8* out, int size) {
    static_cast<Device*>(self)->take(reinterpret_cast<std::int16_t*>(out),
                                     static_cast<std::size_t>(size) / sizeof(std::int16_t));
  }

  void take(std::int16_t* out, std::size_t count) {
    std::unique_lock<std::mutex> guard(lock);
    std::size_t given = 0;
    while (given < count && !stopped) {
      if (held == 0) {
        if (ended) break;
        changed.wait(guard);
        continue;
      }
      const std::size_t run = std::min({count - given, held, ring.size() - first});
      std::memcpy(out + given, ring.data() + first, run * sizeof(std::int16_t));
      given += run;
      first = (first + run) % ring.size();
      held -= run;
      played.fetch_add(static_cast<std::int64_t>(run / kChannels));
      changed.notify_all();
    }
    // Asked again after the last frame went out, the device has played it:
    // it then waits to be closed, so that it plays no more silence.
    if (given == 0 && ended && !stopped) {
      drained = true;
      changed.notify_all();
      changed.wait(guard, [&] { return stopped; });
    }
    std::fill(out + given, out + count, std::int16_t{0});
  }
};

SoundOut::SoundOut() = default;

SoundOut::~SoundOut() { close(); }

bool SoundOut::open(std::string& why) {
  const Sdl* const sdl = loaded_sdl(why);
  if (sdl == nullptr) return false;
  // SDL takes no signal of the run's: a stop is the tool's to handle.
  sdl->set_hint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  sdl->log_output(drop_log, nullptr);
  if (sdl->init(SDL_INIT_AUDIO) != 0) {
    why = sdl->error();
    return false;
  }
  auto device = std::make_unique<Device>();
  device->sdl = sdl;
  device->ring.assign(static_cast<std::size_t>(kAheadSeconds * kSampleRate) * kChannels, 0);
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRate;
  wanted.format = AUDIO_S16SYS;
  wanted.channels = static_cast<Uint8>(kChannels);
  wanted.samples = kDeviceFrames;
  wanted.callback = Device::fill;
  wanted.userdata = device.get();
  SDL_AudioSpec given{};
  device->id = sdl->open_device(nullptr, 0, &wanted, &given, 0);
  if (device->id == 0) {
    why = sdl->error();
    sdl->quit();
    return false;
  }
  sdl->pause_device(device->id, 0);
  device_ = std::move(device);
  return true;
}

bool SoundOut::put(const std::int16_t* samples, std::size_t frames, const Waiting& waiting) {
  Device& d = *device_;
  std::size_t left = frames * kChannels;
  std::unique_lock<std::mutex> guard(d.lock);
  while (left > 0) {
    const std::size_t room = d.ring.size() - d.held;
    if (room == 0) {
      d.changed.wait_for(guard, std::chrono::milliseconds(kWaitStepMilliseconds));
      guard.unlock();
      const bool go_on = waiting();
      guard.lock();
      if (!go_on) return false;
      continue;
    }
    const std::size_t end = (d.first + d.held) % d.ring.size();
    const std::size_t run = std::min({left, room, d.ring.size() - end});
    std::memcpy(d.ring.data() + end, samples, run * sizeof(std::int16_t));
    samples += run;
    left -= run;
    d.held += run;
    d.changed.notify_all();
  }
  return true;
}

bool SoundOut::drain(const Waiting& waiting) {
  Device& d = *device_;
  std::unique_lock<std::mutex> guard(d.lock);
  d.ended = true;
  d.changed.notify_all();
  while (!d.drained) {
    d.changed.wait_for(guard, std::chrono::milliseconds(kWaitStepMilliseconds));
    if (d.drained) break;
    guard.unlock();
    const bool go_on = waiting();
    guard.lock();
    if (!go_on) return false;
  }
  guard.unlock();
  // The device's own buffer still sounds: about two of its blocks.
  const auto blocks = std::chrono::milliseconds(2 * 1000 * kDeviceFrames / kSampleRate + 1);
  std::this_thread::sleep_for(blocks);
  return true;
}

std::int64_t SoundOut::played() const { return device_ != nullptr ? device_->played.load() : 0; }

void SoundOut::close() {
  if (device_ == nullptr) return;
  {
    const std::lock_guard<std::mutex> guard(device_->lock);
    device_->stopped = true;
    device_->changed.notify_all();
  }
  device_->sdl->close_device(device_->id);
  device_->sdl->quit();
  device_.reset();
}

std::string sound_library() {
  const std::string unloaded = loaded::unloaded<Sdl>("SDL2");
  if (!unloaded.empty()) return unloaded;
  const Sdl* const sdl = loaded::functions<Sdl>();
  SDL_version version{};
  sdl->version(&version);
  return "SDL " + std::to_string(version.major) + "." + std::to_string(version.minor) + "." +
         std::to_string(version.patch);
}

bool sound_built() { return true; }

}  // namespace zavorin
