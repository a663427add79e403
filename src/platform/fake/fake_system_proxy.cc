/*
 * Holds one optional proxy text under a mutex, so a test may change it while another thread reads.
 */
#include "platform/fake/fake_platform.h"

namespace skryer::platform {

std::optional<std::string> FakeSystemProxy::proxy_server() {
  std::lock_guard<std::mutex> g(mutex_);
  return text_;
}

void FakeSystemProxy::set(std::optional<std::string> text) {
  std::lock_guard<std::mutex> g(mutex_);
  text_ = std::move(text);
}

}  // namespace skryer::platform
