#pragma once
// The online account as the settings keep it and the server copies it.
#include <string>

namespace skryer {

struct OnlineCfg {
  std::string server;  // service base address; empty means the built-in default
  std::string token;
  std::string name;
  bool admin = false;
};

}  // namespace skryer
