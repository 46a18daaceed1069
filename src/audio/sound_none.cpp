// The sound card in a build without SDL2: nothing opens.
#include "audio/sound.h"

namespace zavorin {

struct SoundOut::Device {};

SoundOut::SoundOut() = default;
SoundOut::~SoundOut() = default;

bool SoundOut::open(std::string& why) {
  why = "this build cannot play: it was built without SDL2";
  return false;
}

bool SoundOut::put(const std::int16_t*, std::size_t, const Waiting&) { return false; }
bool SoundOut::drain(const Waiting&) { return false; }
std::int64_t SoundOut::played() const { return 0; }
void SoundOut::close() {}

std::string sound_library() { return std::string(); }

bool sound_built() { return false; }

}  // namespace zavorin
