// Drives the desktop shell on the real display with the local server on
// 127.0.0.1:3939 serving pages from a folder of the test's, and runs the UI
// poller's cycle, which hands the page commands to the dispatcher. Each
// queued `resize` is written to the log first, for the checks to read.
// With --built-in-rules the overlay gets the built-in display rules, as the
// program serves them (else none, and the ally rows draw no cells).
//
//   skryer_desktop_shell --pages DIR --logs DIR [--autostart] [--built-in-rules]
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/app_state.h"
#include "http/server.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "platform/desktop.h"
#include "platform/fake/fake_platform.h"
#include "platform/linux/gtk_app.h"
#include "rules/document.h"
#include "shell/shell_hotkeys.h"
#include "shell/shell_notices.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"
#include "shell/ui_poller.h"

using namespace skryer;

namespace {

[[noreturn]] void fatal(const std::string& why) {
  std::fprintf(stderr, "не удалось запустить оверлей: %s\n", why.c_str());
  std::exit(1);
}

void note_resizes(http::Server& server) {
  server.page_commands.with([](std::deque<Json>& q) {
    for (const Json& command : q) {
      const Json* cmd = json::member(command, "cmd");
      const Json* w = json::member(command, "w");
      const Json* h = json::member(command, "h");
      const Json* dpr = json::member(command, "dpr");
      if (!cmd || *cmd != "resize" || !w || !h || !w->is_number() || !h->is_number()) continue;
      double ratio = dpr && dpr->is_number() ? dpr->get<double>() : 0;
      log_info(fmt::format("test: resize {} {} {}", w->get<double>(), h->get<double>(), ratio));
    }
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  std::string pages, logs;
  bool autostart = false;
  bool built_in_rules = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--pages" && i + 1 < args.size()) pages = args[++i];
    if (args[i] == "--logs" && i + 1 < args.size()) logs = args[++i];
    if (args[i] == "--autostart") autostart = true;
    if (args[i] == "--built-in-rules") built_in_rules = true;
  }
  if (!std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"))
    setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--autoplay-policy=no-user-gesture-required", 1);
  if (!logs.empty()) journal_init(logs);
  install_panic_hook();

  platform::ScopedFakePlatform host;  // the interface language and the credential store
  auto made = platform::make_gtk_app();
  if (!made) fatal(made.error());
  platform::App& app = **made;

  auto state =
      std::make_shared<AppState>(std::filesystem::path(logs) / "settings.json", default_settings(), std::nullopt);
  app.manage(state);
  register_shell_notices(app);
  http::ServerFolders folders;
  if (!pages.empty()) folders.dev_dir = pages;
  ActiveRules rules;
  if (built_in_rules) {
    rules.doc = embedded_rules();
    rules.source = "embedded";
    rules.rev = rules_rev(rules.doc);
  }
  auto server = std::make_shared<http::Server>(folders, std::move(rules));
  auto listener = http::open_listener("127.0.0.1", 3939);
  if (listener) {
    http::start_server_threads(*listener, server);
  } else {
    journal_write("ERROR", fmt::format("port {} is busy, GSI server not started: {}", 3939, listener.error()));
  }
  app.manage(server);

  // The shell's steps of start-up, in their order.
  install_global_hotkeys(app);
  if (auto overlay = create_overlay_window(app); !overlay) fatal(overlay.error());
  if (auto tray = build_tray(app); !tray) fatal(tray.error());
  register_fixed_hotkeys(app);
  register_hotkeys(app);
  relabel_tray_menu(app);
  if (!autostart) open_settings_window(app);

  platform::App* handle = &app;
  std::thread([handle, server] {
    set_thread_name("test-poller");
    run_thread_body("test poller", [&] {
      UiPollerState poller;
      for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kUiPollMs));
        note_resizes(*server);
        ui_poll_once(*handle, poller);
      }
    });
  }).detach();

  log_info("test: shell up");
  int code = app.run([](platform::RunEvent e) {
    if (e == platform::RunEvent::kExit) log_info("exit");
  });
  return code;
}
