#pragma once
// What the game connection still lacks.
#include <cstdint>
#include <string>
#include <vector>

namespace skryer {

struct ConnectionGaps {
  std::vector<std::string> accounts;  // Steam accounts without the launch option
  uint32_t cfg_missing = 0;           // game folders without a current configuration file
};

}  // namespace skryer
