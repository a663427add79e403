#pragma once
// Start-up steps whose own code is built elsewhere: windows, tray, hotkeys,
// the poller and page watcher, the game-connection check, the online jobs,
// the update check, the icon download and the display-rules selection. Until
// each lands, its stand-in in pending_steps.cc does nothing.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/shell_hotkeys.h"
#include "main/shell_windows.h"
#include "main/tray.h"
#include "online/online_cfg.h"
#include "rules/active_rules.h"
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}
namespace http {
struct Server;
}

// A page file of the developer folder and the window that shows it.
struct PageWatch {
  std::filesystem::path file;
  std::string label;
};

// The display rules in force at start, with their log line.
ActiveRules choose_startup_rules(const std::optional<std::filesystem::path>& dev_dir,
                                 const std::filesystem::path& data_dir);
void upload_records_thread(OnlineCfg account, std::filesystem::path records_dir);
void store_network_state_callback(platform::App& app, std::shared_ptr<http::Server> server);
void start_ui_poller(platform::App& app);
void check_dota_connection(platform::App& app);
void start_online_check(platform::App& app);
void start_rules_fetch(platform::App& app);
void start_update_check(platform::App& app);
void start_page_watcher(platform::App& app, std::vector<PageWatch> pages);
void download_icons(platform::App& app, std::vector<std::string> item_keys, std::vector<std::string> hero_names);

}  // namespace skryer
