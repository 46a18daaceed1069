// How every fuzz target reports an outcome the layout does not allow: one
// line, "TARGET: what", on standard error (scripts/fuzz looks for it), and
// an abort, so that libFuzzer keeps the input as a finding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>

namespace fuzz {

// The target's name, defined by each target.
extern const char* const kTarget;

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "%s: %s\n", kTarget, what);
    std::abort();
  }
}

// A melody entry's data as the ROL targets take their input: the first 9
// bytes the head, the rest the tracks.
struct EntryData {
  unsigned char head[9];
  const std::uint8_t* tracks;
  std::size_t tracks_size;
};

// False where the input is shorter than the head.
inline bool split_entry(const std::uint8_t* data, std::size_t size, EntryData& entry) {
  if (size < sizeof entry.head) return false;
  std::memcpy(entry.head, data, sizeof entry.head);
  entry.tracks = data + sizeof entry.head;
  entry.tracks_size = size - sizeof entry.head;
  return true;
}

}  // namespace fuzz
