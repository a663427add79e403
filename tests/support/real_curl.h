#pragma once
// The fake platform with the real process runner, so that curl runs for real
// and every call is still recorded. No proxy variable, remembered route or
// network state is carried over from the environment or an earlier test.
#include <stdlib.h>

#include "net/curl.h"
#include "net/network_state.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/linux_platform.h"

namespace skryer::test {

struct FakePlatformWithRealCurl {
  FakePlatformWithRealCurl() {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    forget_last_route_for_tests();
    set_network_state("");
    fake.platform.processes_fake.set_respond(
        [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input, c.limit); });
  }
  FakePlatformWithRealCurl(const FakePlatformWithRealCurl&) = delete;
  FakePlatformWithRealCurl& operator=(const FakePlatformWithRealCurl&) = delete;

  platform::PosixProcesses real;
  platform::ScopedFakePlatform fake;
};

}  // namespace skryer::test
