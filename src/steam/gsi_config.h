#pragma once
// The game's GSI configuration file that points it at the program.
#include <filesystem>
#include <string>
#include <string_view>

namespace skryer {

inline constexpr std::string_view kGsiConfigFolder = "game/dota/cfg/gamestate_integration";
inline constexpr std::string_view kGsiConfigName = "gamestate_integration_overlay.cfg";

// The file's whole text (713 bytes): the server's address, timings, the data
// sections and the token that "/gsi" checks.
const std::string& gsi_config_text();

// The file's place in a game folder.
std::filesystem::path gsi_config_path(const std::filesystem::path& dota_dir);

// True when the game folder's file holds exactly the text.
bool gsi_config_current(const std::filesystem::path& dota_dir);

}  // namespace skryer
