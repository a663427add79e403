/*
 * Reads the account files and game folders under the Steam root afresh on each call and sorts what
 * is missing into names, paths and a count.
 */
#include "steam/connection_gaps.h"

#include "steam/gsi_config.h"
#include "steam/launch_option.h"
#include "steam/steam_folders.h"
#include "util/files.h"
#include "util/text.h"

namespace skryer {

ConnectionGaps count_connection_gaps() {
  ConnectionGaps gaps;
  auto root = find_steam_root();
  if (!root) return gaps;
  for (const auto& config : list_user_configs(*root)) {
    auto text = read_file(config);
    bool damaged = !text || !localconfig_intact(*text);
    if (damaged) gaps.damaged.push_back(utf8_lossy(config.string()));
    // A damaged file falls through to the account list, so gaps.accounts is never shorter than
    // gaps.damaged.
    if (!damaged && !localconfig_lacks_option(*text)) continue;
    // userdata/{account id}/config/localconfig.vdf
    gaps.accounts.push_back(utf8_lossy(config.parent_path().parent_path().filename().string()));
  }
  for (const auto& dir : find_dota_dirs(*root))
    if (!gsi_config_current(dir)) ++gaps.cfg_missing;
  return gaps;
}

}  // namespace skryer
