#pragma once
// Whether Steam or the game runs, and starting Steam.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace skryer {

inline constexpr std::string_view kSteamProcess = "steam";
inline constexpr std::string_view kGameProcess = "dota2";

// True when a process of that exact name runs (zombies do not count).
bool process_running(std::string_view name);

// The program and arguments that start the Steam of this root: the Flatpak
// through "flatpak run", any other through "steam" from PATH.
struct SteamCommand {
  std::string program;
  std::vector<std::string> args;
};
SteamCommand steam_command(const std::filesystem::path& root, const std::vector<std::string>& args);

// Starts Steam with these arguments in a session of its own, not waited for;
// false when no launcher could be started.
bool start_steam(const std::filesystem::path& root, const std::vector<std::string>& args);

}  // namespace skryer
