#pragma once
// The platform the program runs on: one set of facilities per process, the
// real one from linux/ or the fake one from fake/.
#include <memory>
#include <string>
#include <vector>

#include "platform/app.h"
#include "platform/autostart.h"
#include "platform/credentials.h"
#include "platform/folders.h"
#include "platform/host.h"
#include "platform/processes.h"
#include "platform/single_instance.h"
#include "platform/system_proxy.h"
#include "util/result.h"

namespace skryer::platform {

class Platform {
 public:
  virtual ~Platform() = default;
  virtual Folders& folders() = 0;
  virtual CredentialStore& credentials() = 0;
  virtual SingleInstance& single_instance() = 0;
  virtual Autostart& autostart() = 0;
  virtual Host& host() = 0;
  virtual Processes& processes() = 0;
  virtual SystemProxy& system_proxy() = 0;
  // Builds the desktop application; only a normal start (no one-shot mode)
  // calls it, once. The error says why it cannot be built.
  virtual Result<std::unique_ptr<App>> make_app(const std::vector<std::string>& args) = 0;
};

// The installed platform; stops the program when none is installed.
Platform& current();

// Installs a platform (not owned; nullptr removes it).
void install(Platform* platform);

}  // namespace skryer::platform
