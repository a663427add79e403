#pragma once
// The one-time start-up of the program, run on the main thread before the
// event loop: folders, log, settings, application state, the local server and
// its threads, then windows, tray, hotkeys and the background jobs.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/ui_poller.h"
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}

inline constexpr std::string_view kAppId = "local.skryer";
inline constexpr uint16_t kServerPort = 3939;

// Where the developer copies of the pages are, and whether they are used.
struct ContentFolders {
  std::optional<std::filesystem::path> dev_dir;  // set only while in use
  std::filesystem::path icons_dir;
  std::filesystem::path heroicons_dir;
  std::vector<PageWatch> page_watch;  // empty unless the developer folder is in use
};

// The developer folder is in use when its overlay.html is a regular file and
// SKRYER_NO_DEV is not set (an empty value counts as set).
ContentFolders content_folders(const std::filesystem::path& dev_folder, const std::filesystem::path& local_folder);

// Thread body started at the end of start-up: one pass into the two image
// folders, then an overlay reload when something new arrived. It runs on its
// own, on copies: the application is only handed on to eval_in_overlay.
void download_icons(platform::App& app, std::filesystem::path icons_dir, std::filesystem::path heroicons_dir,
                    std::vector<std::string> item_keys, std::vector<std::string> hero_names);

// Runs the start-up steps in order; the first failing step's error ends the
// start. `port` is the local server's (the program passes kServerPort).
Result<void> setup_app(platform::App& app, const std::vector<std::string>& args, uint16_t port = kServerPort);

}  // namespace skryer
