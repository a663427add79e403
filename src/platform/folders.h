#pragma once
// The user's well-known folders and the program's own path.
#include <filesystem>

#include "util/result.h"

namespace skryer::platform {

class Folders {
 public:
  virtual ~Folders() = default;
  // Per-user configuration that follows the user (RoamingAppData's role).
  virtual Result<std::filesystem::path> roaming() = 0;
  // Per-user data kept on this machine (LocalAppData's role).
  virtual Result<std::filesystem::path> local() = 0;
  virtual std::filesystem::path temp() = 0;
  // The running executable.
  virtual Result<std::filesystem::path> own_path() = 0;
};

}  // namespace skryer::platform
