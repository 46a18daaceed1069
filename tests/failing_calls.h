// The stand-ins of tests/fail_calls.cpp, loaded into the runs of the tests
// that need a call of the system to fail as it fails on some systems.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "fixture.h"

namespace fixture {

// Loads the stand-ins into every run started while it lives, with the
// failures `settings` name.
class FailingCalls {
 public:
  explicit FailingCalls(std::vector<std::pair<std::string, std::string>> settings)
      : settings_(std::move(settings)) {
    set_environment("LD_PRELOAD", ZAVORIN_FAIL_CALLS);
    // The sanitizers' runtime wants to be loaded first; it is not needed
    // in the stand-ins.
    set_environment("ASAN_OPTIONS", "verify_asan_link_order=0");
    for (const auto& [name, value] : settings_) set_environment(name, value);
  }
  ~FailingCalls() {
    unset_environment("LD_PRELOAD");
    unset_environment("ASAN_OPTIONS");
    for (const auto& setting : settings_) unset_environment(setting.first);
  }
  FailingCalls(const FailingCalls&) = delete;
  FailingCalls& operator=(const FailingCalls&) = delete;

 private:
  std::vector<std::pair<std::string, std::string>> settings_;
};

}  // namespace fixture
