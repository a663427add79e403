#pragma once
// Where Steam, its libraries, every Dota 2 installation and every Steam
// account's local configuration are.
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace skryer {

// The install folder name when the game's manifest gives none.
inline constexpr std::string_view kDefaultDotaInstallDir = "dota 2 beta";

// Steam's folder; it counts only when it holds "steamapps".
std::optional<std::filesystem::path> find_steam_root();

// The game folders of every library, in order of discovery, each once: the
// canonical "steamapps/common/{installdir}" that holds "game/dota".
std::vector<std::filesystem::path> find_dota_dirs(const std::filesystem::path& root);

// Every existing "userdata/{account id}/config/localconfig.vdf", in listing order.
std::vector<std::filesystem::path> list_user_configs(const std::filesystem::path& root);

}  // namespace skryer
