/*
 * Builds and launches the command for the Steam that belongs to a given root, and asks the
 * platform layer whether a process runs. The root's path alone picks the launcher, without
 * touching the disk; start_steam then hands the resulting program and arguments to the platform.
 */
#include "steam/steam_processes.h"

#include "platform/platform.h"

namespace skryer {
namespace {

constexpr std::string_view kFlatpakId = "com.valvesoftware.Steam";

// A Steam folder inside the Flatpak's data lies under ~/.var/app/{id}.
bool is_flatpak_root(const std::filesystem::path& root) {
  bool after_var = false, after_app = false;
  for (const auto& part : root) {
    if (after_app && part == kFlatpakId) return true;
    // Set before after_var is updated, so "app" counts only directly after ".var": .var/app/{id}
    // matches, .var/x/app/{id} does not.
    after_app = after_var && part == "app";
    after_var = part == ".var";
  }
  return false;
}

}  // namespace

bool process_running(std::string_view name) {
  return platform::current().steam_system().process_running(std::string(name));
}

SteamCommand steam_command(const std::filesystem::path& root, const std::vector<std::string>& args) {
  if (!is_flatpak_root(root)) return {"steam", args};
  SteamCommand command{"flatpak", {"run", std::string(kFlatpakId)}};
  command.args.insert(command.args.end(), args.begin(), args.end());
  return command;
}

bool start_steam(const std::filesystem::path& root, const std::vector<std::string>& args) {
  SteamCommand command = steam_command(root, args);
  return platform::current().processes().start_detached(command.program, command.args, true).ok();
}

}  // namespace skryer
