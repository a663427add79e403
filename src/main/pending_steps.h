#pragma once
// Steps whose own code is built elsewhere: the game-connection check, the
// online jobs, the icon download, the display-rules
// selection and the page commands' jobs. Until each lands, its stand-in in
// pending_steps.cc does nothing.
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

// The display rules in force at start, with their log line.
ActiveRules choose_startup_rules(const std::optional<std::filesystem::path>& dev_dir,
                                 const std::filesystem::path& data_dir);
void upload_records_thread(OnlineCfg account, std::filesystem::path records_dir);
// The pending records' upload, then the settings page's refresh.
void upload_records_and_refresh(platform::App& app, OnlineCfg account, std::filesystem::path records_dir);
void store_network_state_callback(platform::App& app, std::shared_ptr<http::Server> server);
void check_dota_connection(platform::App& app);
void start_online_check(platform::App& app);
void start_rules_fetch(platform::App& app);
// The page commands' jobs.
void pair_with_code(platform::App& app, std::string code);
void open_site_in_browser(platform::App& app);
void open_in_browser(std::string address);
void open_folder(std::filesystem::path folder);
void start_connect_dota_once(platform::App& app);
void sign_out_site(platform::App& app);
void rebind_hotkey(platform::App& app, std::string action, std::string keys);
void set_hotkey_enabled(platform::App& app, std::string action, bool on);
void start_log_report(platform::App& app, std::string comment);
void download_icons(platform::App& app, std::vector<std::string> item_keys, std::vector<std::string> hero_names);

}  // namespace skryer
