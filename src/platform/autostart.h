#pragma once
// Starting the program with the user's session.
#include <string>
#include <vector>

#include "util/result.h"

namespace skryer::platform {

class Autostart {
 public:
  virtual ~Autostart() = default;
  // The arguments the start entry passes to the program; set once when the
  // application is built.
  virtual void set_args(std::vector<std::string> args) = 0;
  virtual Result<bool> is_enabled() = 0;
  // Writes the entry anew for the running executable.
  virtual Result<void> enable() = 0;
  virtual Result<void> disable() = 0;
};

}  // namespace skryer::platform
