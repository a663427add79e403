#pragma once
// What the game connection still lacks.
#include <cstdint>
#include <string>
#include <vector>

namespace skryer {

struct ConnectionGaps {
  std::vector<std::string> accounts;  // Steam accounts without the launch option
  uint32_t cfg_missing = 0;           // game folders without a current configuration file
  std::vector<std::string> damaged{};  // account files that could not be read as such (paths)
};

// Counts the gaps on disk: the accounts (by their folder names) whose
// localconfig.vdf lacks the launch option or cannot be read as one (such a
// file is also named in `damaged`), and the game folders whose configuration
// file is missing or not current. Without Steam there is no gap. Reads only.
ConnectionGaps count_connection_gaps();

}  // namespace skryer
