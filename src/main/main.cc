// The program's entry point on Linux.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "main/app_main.h"
#include "platform/linux/linux_platform.h"

int main(int argc, char** argv) {
  skryer::platform::keep_large_blocks_apart();
  std::vector<std::string> args(argv, argv + argc);
  static skryer::platform::LinuxPlatform linux_platform;
  skryer::platform::install(&linux_platform);
  int code = skryer::app_main(args);
  // Detached threads (server, jobs) run until the very end; leave without
  // running destructors under them.
  std::fflush(nullptr);
  std::_Exit(code);
}
