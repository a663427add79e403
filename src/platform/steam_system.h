#pragma once
// What the system knows about Steam and the game: where Steam keeps its
// folder, which programs run, and the pause between two looks at a Steam
// that is closing.
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

namespace skryer::platform {

class SteamSystem {
 public:
  virtual ~SteamSystem() = default;
  // The folder Steam is installed in, as the system records it (absolute,
  // links resolved); nothing when none is recorded or it does not exist.
  virtual std::optional<std::filesystem::path> steam_folder() = 0;
  // True when a live process has exactly this name ("steam", "dota2").
  virtual bool process_running(const std::string& name) = 0;
  // Waits before the next look.
  virtual void pause(std::chrono::milliseconds span) = 0;
};

}  // namespace skryer::platform
