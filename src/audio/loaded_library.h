// The C libraries of the audio that a run loads as it goes, in place of
// linking them, so that a run which needs none of them (a list, a VGM file)
// pays nothing for them or for what they load in turn. Each is loaded by
// its file's name, once for the run, and the functions the tool calls are
// taken from it by name, into pointers typed by the library's own header.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <type_traits>

namespace zavorin::loaded {

// A function to take from a library: its name, and the pointer it fills.
struct Wanted {
  const char* name;
  void* slot;  // the pointer's own storage
  std::size_t size;
};

template <class Function>
Wanted function(const char* name, Function*& slot) {
  static_assert(std::is_function_v<Function>);
  static_assert(sizeof slot == sizeof(void*));
  return {name, &slot, sizeof slot};
}

// Loads the library `file` (which stays loaded to the end of the process)
// and fills every pointer of `wanted` from it. False where it does not
// load, or lacks one of the functions: `why` then says so in one line that
// names the file, "libsndfile.so.1: cannot open shared object file: No such
// file or directory", "libsndfile.so.1: it lacks sf_open_virtual".
bool load(const char* file, std::initializer_list<Wanted> wanted, std::string& why);

// The functions of `Functions`, loaded by its `bool load(std::string& why)`
// on the first call of the run, whichever thread makes it, and never again.
// Null where they do not load, with `why` from that one call.
template <class Functions>
const Functions* once(std::string& why) {
  struct Loaded {
    Functions functions;
    bool ok = false;
    std::string why;
  };
  static const Loaded loaded = [] {
    Loaded first;
    first.ok = first.functions.load(first.why);
    return first;
  }();
  if (!loaded.ok) why = loaded.why;
  return loaded.ok ? &loaded.functions : nullptr;
}

// The functions of `Functions`, as once() gives them; null where they do
// not load.
template <class Functions>
const Functions* functions() {
  std::string why;
  return once<Functions>(why);
}

// The line that says the library `name` of `Functions` does not load, and
// why, as "libsndfile does not load: libsndfile.so.1: file too short";
// empty where it loads (the first call of the run loads it).
template <class Functions>
std::string unloaded(const char* name) {
  std::string why;
  return once<Functions>(why) != nullptr ? std::string()
                                         : name + std::string(" does not load: ") + why;
}

}  // namespace zavorin::loaded
