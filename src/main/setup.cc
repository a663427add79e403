#include "main/setup.h"

#include <fmt/format.h>

#include <thread>

#include "app/app_state.h"
#include "app/credential_keeper.h"
#include "app/language.h"
#include "app/logs_folder.h"
#include "app/settings.h"
#include "data/download_lists.h"
#include "data/icon_download.h"
#include "http/descriptor_limit.h"
#include "http/server.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "main/app_main.h"
#include "online/account.h"
#include "online/update_args.h"
#include "online/update_check.h"
#include "platform/platform.h"
#include "record/network_change.h"
#include "record/record_files.h"
#include "record/record_upload.h"
#include "rules/copies.h"
#include "rules/exchange.h"
#include "settings_page/settings_page.h"
#include "shell/pushes.h"
#include "shell/shell_hotkeys.h"
#include "shell/shell_notices.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"
#include "steam/game_connection.h"
#include "util/files.h"

namespace skryer {
namespace {

std::string screen_text(platform::App& app) {
  auto m = app.primary_monitor();
  if (!m) return "?";
  // fmt writes the shortest text that reads back, without ".0" for whole numbers.
  return fmt::format("{}x{}, scale {}", m->width, m->height, m->scale);
}

bool autostart_enabled(platform::Autostart& autostart) {
  auto enabled = autostart.is_enabled();
  return enabled.ok() && *enabled;
}

Settings startup_settings(const std::filesystem::path& file, CredentialKeeper& credentials) {
  Settings s = load_settings(file, credentials);
  if (s.lang != "ru" && s.lang != "en" && s.lang != "zh") {
    s.lang = effective_language(s.lang);
    write_settings_file(file, s);
  }
  return s;
}

void write_start_line(platform::App& app, AppState& state, platform::Platform& p) {
  Settings s = state.settings.copy();
  log_info(fmt::format("start: version {}, {}, screen {}, language {}, signed in: {}, autostart: {}", SKRYER_VERSION,
                       p.host().os_version(), screen_text(app), effective_language(s.lang),
                       s.online.token.empty() ? "no" : "yes", autostart_enabled(p.autostart()) ? "yes" : "no"));
}

void start_server(const std::shared_ptr<http::Server>& server, uint16_t port) {
  // Each connection and each event stream holds a descriptor.
  log_info(fmt::format("open descriptor limit: {}", http::raise_descriptor_limit()));
  auto listener = http::open_listener("127.0.0.1", port);
  if (!listener) {
    log_error(fmt::format("port {} is busy, GSI server not started: {}", port, listener.error()));
    return;
  }
  http::start_server_threads(*listener, server);
}

// Temporaries of files this program replaces, left when a run ended mid-save.
void remove_unfinished_saves(const std::filesystem::path& folder, std::string_view name) {
  if (size_t removed = remove_temporaries_of(folder, name))
    log_info(fmt::format("unfinished save of {} removed ({} file(s))", name, removed));
}

void share_online_account(AppState& state, http::Server& server) {
  // The settings lock is released before the server's online lock is taken.
  OnlineCfg account = state.settings.with([](Settings& s) { return s.online; });
  server.online.set(account);
  if (account.token.empty()) return;
  std::thread(upload_records_thread, account, server.records_dir).detach();
}

}  // namespace

void download_icons(platform::App& app, std::filesystem::path icons_dir, std::filesystem::path heroicons_dir,
                    std::vector<std::string> item_keys, std::vector<std::string> hero_names) {
  size_t fresh = download_missing_icons(icons_dir, heroicons_dir, item_keys, hero_names,
                                        platform::current().folders().temp(), cdn_base());
  if (fresh > 0) eval_in_overlay(app, "location.reload()");
}

Result<void> setup_app(platform::App& app, const std::vector<std::string>& args, uint16_t port) {
  platform::Platform& p = platform::current();

  // 1. Folders.
  auto roaming_base = p.folders().roaming();
  if (!roaming_base) return make_error(roaming_base.error());
  auto local_base = p.folders().local();
  if (!local_base) return make_error(local_base.error());
  const std::filesystem::path roaming = *roaming_base / kAppId;
  const std::filesystem::path local = *local_base / kAppId;
  const std::filesystem::path logs = local / "logs";

  // 2. Old logs, before anything writes to the log.
  clean_old_logs(logs);

  // 3. Log.
  record_logs_folder(logs);
  std::error_code ec;
  std::filesystem::create_directories(logs, ec);
  journal_init(logs);

  // 4. Fatal-failure handler.
  install_panic_hook();

  // 5. Settings, with the language fixed.
  const std::filesystem::path settings_file = roaming / "settings.json";
  remove_unfinished_saves(roaming, "settings.json");
  remove_unfinished_saves(local, kRulesFileName);
  auto credentials = std::make_shared<CredentialKeeper>(p.credentials());
  Settings settings = startup_settings(settings_file, *credentials);

  // 6 and 7. Updated-from version and the application state.
  std::optional<std::string> updated_from = updated_from_arg(args);
  app.manage(std::make_shared<AppState>(settings_file, std::move(settings), updated_from, std::move(credentials)));
  AppState& state = app_state(app);
  // From here on the services' requests reach the shell and the settings page.
  register_shell_notices(app);

  // 8. Start line.
  write_start_line(app, state, p);

  // 9 and 10. Content folders and the icon-download lists.
  ContentFolders content = content_folders(SKRYER_DEV_DIR, local);
  DownloadLists icons = read_download_lists(content.dev_dir);

  // 11 and 12. Display rules and the server record.
  ActiveRules rules = choose_startup_rules(content.dev_dir, local);
  auto server = std::make_shared<http::Server>(
      http::ServerFolders{content.icons_dir, content.heroicons_dir, content.dev_dir, local / "matches", local},
      std::move(rules));
  // Before the first upload pass, which then sends what a crash left unrenamed.
  recover_record_temporaries(server->records_dir);

  // 13. Server: accept and keep-alive threads right after the bind.
  start_server(server, port);

  // 14 to 16. Online account, network-state callback, registration.
  share_online_account(state, *server);
  store_network_state_callback(app, server);
  platform::App* records_app = &app;
  set_records_changed_callback([records_app] { push_settings_page_state(*records_app); });
  app.manage(server);

  // 17 to 20. Overlay window, tray, hotkeys.
  if (auto r = create_overlay_window(app); !r) return r;
  if (auto r = build_tray(app); !r) return r;
  register_fixed_hotkeys(app);
  register_hotkeys(app);
  relabel_tray_menu(app);

  // 21. Background jobs.
  start_ui_poller(app);
  check_dota_connection(app);
  start_online_check(app);
  start_rules_fetch(app);

  // 22. Rewrite the start entry for this executable; errors are not worth a line.
  if (autostart_enabled(p.autostart())) (void)p.autostart().enable();

  // 23. Update check and settings window.
  if (!updated_from) {
    start_update_check(app);
    if (!has_autostart_arg(args)) open_settings_window(app);
  } else {
    log_info(fmt::format("update: done, {} -> {}", *updated_from, SKRYER_VERSION));
    open_settings_window(app);
  }

  // 24 and 25. Page watcher and icon download.
  if (!content.page_watch.empty()) start_page_watcher(app, content.page_watch);
  std::thread([&app, icons = std::move(icons), items_dir = content.icons_dir,
               heroes_dir = content.heroicons_dir]() mutable {
    set_thread_name("icon-download");
    run_thread_body("icon download", [&] {
      download_icons(app, items_dir, heroes_dir, std::move(icons.item_keys), std::move(icons.hero_names));
    });
  }).detach();

  return {};
}

}  // namespace skryer
