// How every fuzz target reports an outcome the layout does not allow: one
// line, "TARGET: what", on standard error (scripts/fuzz looks for it), and
// an abort, so that libFuzzer keeps the input as a finding.
#pragma once

#include <cstdio>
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

}  // namespace fuzz
