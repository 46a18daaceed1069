#include "audio/loaded_library.h"

#include <cstring>

#include "system/system.h"

namespace zavorin::loaded {

bool load(const char* file, std::initializer_list<Wanted> wanted, std::string& why) {
  SharedLibrary library;
  std::string words;
  if (!library.load(file, words)) {
    // The system's words name the file where they come from dlopen; the
    // line names it always.
    why = words.find(file) == std::string::npos ? std::string(file) + ": " + words : words;
    return false;
  }
  for (const Wanted& w : wanted) {
    void* const address = library.find(w.name);
    if (address == nullptr) {
      why = std::string(file) + ": it lacks " + w.name;
      return false;
    }
    std::memcpy(w.slot, &address, w.size);
  }
  return true;
}

}  // namespace zavorin::loaded
