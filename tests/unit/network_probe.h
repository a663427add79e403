#pragma once
// The unit tests' network-state callback. The slot is filled once per
// process, so every test that watches the callback goes through this one.
#include <mutex>
#include <vector>

#include "net/network_state.h"

namespace skryer::test {

class NetworkProbe {
 public:
  // Installs the probe (once) and forgets the calls seen so far.
  NetworkProbe() {
    static const bool installed = [] {
      set_network_state_callback([](bool ok) {
        std::lock_guard<std::mutex> g(mutex());
        seen().push_back(ok);
      });
      return true;
    }();
    (void)installed;
    std::lock_guard<std::mutex> g(mutex());
    seen().clear();
  }
  std::vector<bool> calls() {
    std::lock_guard<std::mutex> g(mutex());
    return seen();
  }

 private:
  static std::mutex& mutex() {
    static std::mutex m;
    return m;
  }
  static std::vector<bool>& seen() {
    static std::vector<bool> calls;
    return calls;
  }
};

}  // namespace skryer::test
