#pragma once
// One running instance per user: a later start hands its arguments, working
// folder and startup id to the running one and ends.
#include <functional>
#include <string>
#include <vector>

namespace skryer::platform {

// Called in the running instance, on a thread of the facility, once per later
// start, with its arguments, working folder and the startup id a launcher gave
// it (empty: none).
using SecondStartHandler = std::function<void(std::vector<std::string> args, std::string cwd, std::string startup_id)>;

enum class InstanceRole {
  kFirst,       // this process is the instance; the handler receives later starts
  kHandedOver,  // another instance runs and has been given our arguments
};

class SingleInstance {
 public:
  virtual ~SingleInstance() = default;
  // When the lock cannot be taken or checked at all, the process runs as the
  // first instance rather than not at all.
  virtual InstanceRole claim(const std::vector<std::string>& args, const std::string& cwd,
                             SecondStartHandler on_second_start) = 0;
  // As the program ends: the instance is given up, and what the claim made
  // for it (files, sockets) goes.
  virtual void release() {}
};

}  // namespace skryer::platform
