#include "app_mode.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "journal/panic.h"
#include "net/network_state.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_platform.h"
#include "settings_page/page_commands.h"
#include "settings_page/settings_page.h"
#include "shell/shell_notices.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"
#include "util/locked.h"

namespace skryer::test_server {
namespace {

void print(const Json& line) {
  std::string text = json::compact(line);
  text += '\n';
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

// Tells the harness what the program did since the last look: scripts for
// the two windows, window requests, started programs, a quit.
class Reporter {
 public:
  Reporter(platform::FakeDesktop& desktop, platform::FakePlatform& fake) : desktop_(desktop), fake_(fake) {
    settings_ = desktop_.scripts("settings").size();
    overlay_ = desktop_.scripts("overlay").size();
    calls_ = desktop_.calls().size();
    spawns_ = fake_.processes_fake.calls().size();
    app_calls_ = fake_.log.calls().size();
  }

  void flush() {
    scripts("settings", settings_);
    scripts("overlay", overlay_);
    auto calls = desktop_.calls();
    for (; calls_ < calls.size(); ++calls_) print({{"desktop", calls[calls_]}});
    auto spawns = fake_.processes_fake.calls();
    for (; spawns_ < spawns.size(); ++spawns_) {
      // Started programs only: the online jobs' curl runs are no program the user sees.
      if (!spawns[spawns_].detached) continue;
      print({{"spawn", {{"program", spawns[spawns_].program}, {"args", spawns[spawns_].args}}}});
    }
    auto log = fake_.log.calls();
    for (; app_calls_ < log.size(); ++app_calls_) {
      if (log[app_calls_] == "app.quit") print({{"quit", true}});
    }
  }

 private:
  void scripts(const std::string& label, size_t& seen) {
    auto all = desktop_.scripts(label);
    for (; seen < all.size(); ++seen) print({{"script", label}, {"text", all[seen]}});
  }

  platform::FakeDesktop& desktop_;
  platform::FakePlatform& fake_;
  size_t settings_, overlay_, calls_, spawns_, app_calls_;
};

const Json* field(const Json& control, const char* key) { return json::member(control, key); }

// {"do":"set", ...}: writes the given parts of the application state, then
// pushes the settings-page state unless "push" is false.
void set_state(platform::App& app, platform::FakePlatform& fake, const Json& c) {
  AppState& state = app_state(app);
  if (auto v = field(c, "hotkey_error")) state.hotkey_error.set(v->get<std::string>());
  if (auto v = field(c, "online_error")) state.online_error.set(v->get<std::string>());
  if (auto v = field(c, "network")) set_network_state(v->get<std::string>());
  if (auto v = field(c, "autostart")) fake.autostart_fake.enabled = v->get<bool>();
  if (auto v = field(c, "updated_from")) {
    state.updated_from.set(v->is_string() ? std::optional<std::string>(v->get<std::string>()) : std::nullopt);
  }
  if (auto v = field(c, "gaps")) {
    ConnectionGaps gaps;
    gaps.accounts.assign(v->value("accounts", 0), "account");
    gaps.cfg_missing = v->value("cfg", false) ? 1 : 0;
    state.connection_gaps.set(gaps);
  }
  if (auto v = field(c, "report")) {
    state.report.with([&](ReportState& r) {
      r.sending = v->value("sending", false);
      r.sent = v->value("sent", false);
      r.error = v->value("error", "");
    });
  }
  if (auto v = field(c, "update")) {
    state.update.with([&](UpdateState& u) {
      u.checking = v->value("checking", false);
      u.installing = v->value("installing", false);
      u.checked = v->value("checked", false);
      u.error = v->value("error", "");
      u.latest.reset();
      if (auto latest = json::member(*v, "latest"); latest && latest->is_string()) {
        u.latest = Release{latest->get<std::string>(), "", "", v->value("notes", "")};
      }
    });
  }
  if (auto v = field(c, "online")) {
    state.settings.with([&](Settings& s) {
      s.online.token = v->value("token", s.online.token);
      s.online.name = v->value("name", s.online.name);
      s.online.admin = v->value("admin", s.online.admin);
      s.online.server = v->value("server", s.online.server);
    });
  }
  const Json* push = field(c, "push");
  if (!push || *push != false) push_settings_page_state(app);
}

void run_control(platform::App& app, platform::FakePlatform& fake, platform::FakeDesktop& desktop,
                 const std::string& line) {
  auto control = json::parse(line);
  const Json* what = control ? json::member(*control, "do") : nullptr;
  if (!what || !what->is_string()) {
    print({{"error", "bad control: " + line}});
    return;
  }
  try {
    if (*what == "open") {
      open_settings_window(app);
    } else if (*what == "load") {
      // The page in the browser has loaded: the window's page-load hook runs.
      if (!desktop.window_exists("settings")) open_settings_window(app);
      desktop.finish_load("settings");
    } else if (*what == "set") {
      set_state(app, fake, *control);
    } else {
      print({{"error", "unknown control: " + line}});
    }
  } catch (const std::exception& e) {
    print({{"error", std::string("control failed: ") + e.what()}});
  }
}

}  // namespace

[[noreturn]] void run_app_mode(std::shared_ptr<http::Server> server, const std::filesystem::path& dir) {
  static platform::FakePlatform fake;
  platform::install(&fake);
  // The site these pages are pointed at never answers: a curl run waits
  // until the test ends the server (its end of our standard input closes).
  fake.processes_fake.set_respond([](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
  });
  static platform::FakeDesktop desktop;
  // As the real web view: the window's page has loaded when the test says so.
  desktop.pages_load_at_once = false;
  platform::Monitor screen;
  screen.frame = {0, 0, 1920, 1080};
  screen.work_area = {0, 0, 1920, 1040};
  desktop.primary = screen;
  desktop.window_screen = screen;
  platform::install_desktop(&desktop);

  auto made = fake.make_app({});
  if (!made) {
    std::fprintf(stderr, "skryer_test_server: %s\n", made.error().c_str());
    std::exit(2);
  }
  static std::unique_ptr<platform::App> app = std::move(*made);
  const std::filesystem::path file = dir / "settings.json";
  auto credentials = std::make_shared<CredentialKeeper>(fake.credentials_fake);
  Settings settings = load_settings(file, *credentials);
  app->manage(std::make_shared<AppState>(file, std::move(settings), std::nullopt, std::move(credentials)));
  register_shell_notices(*app);
  app->manage(server);
  (void)create_overlay_window(*app);
  (void)build_tray(*app);

  static Locked<std::deque<std::string>> inbox;
  std::thread([] {
    set_thread_name("app-controls");
    std::string line;
    while (std::getline(std::cin, line)) {
      if (!line.empty()) inbox.with([&](std::deque<std::string>& q) { q.push_back(line); });
    }
    // Our parent closed its end: the test is over.
    std::_Exit(0);
  }).detach();

  // This thread is the main thread: controls and page commands run here one
  // at a time, in arrival order, with the tasks they post.
  Reporter reporter(desktop, fake);
  auto& loop = static_cast<platform::FakeApp&>(*app);
  for (;;) {
    for (auto& line : inbox.with([](std::deque<std::string>& q) { return std::exchange(q, {}); })) {
      run_control(*app, fake, desktop, line);
      loop.drain();
      reporter.flush();
    }
    for (auto& command : server->page_commands.with([](std::deque<Json>& q) { return std::exchange(q, {}); })) {
      print({{"command", command}});
      handle_page_command(*app, command);
      loop.drain();
      reporter.flush();
      // Everything the command brought about is printed above this line.
      print({{"done", true}});
    }
    loop.drain();
    reporter.flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace skryer::test_server
