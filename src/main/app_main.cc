#include "main/app_main.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "app/app_state.h"
#include "app/background.h"
#include "app/credential_keeper.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "main/setup.h"
#include "main/startup_failure.h"
#include "platform/platform.h"
#include "record/record_files.h"
#include "rules/exchange.h"
#include "settings_page/page_commands.h"
#include "shell/shell_hotkeys.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"
#include "steam/game_connection.h"
#include "steam/gsi_install.h"
#include "util/save_gate.h"

namespace skryer {
namespace {

bool has_arg(const std::vector<std::string>& args, std::string_view flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

[[noreturn]] void fatal_stop(const std::string& reason) {
  // Logged when the log exists already, as any fatal failure is, in the
  // log's English; the user reads it in the language of the settings.
  panic_hook("start-up", startup_failure_text(reason, "en"));
  const std::string text = startup_failure_text(reason, startup_language());
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  // A plain failure code, not an abort: nothing crashed, and no core dump
  // or crash report should suggest otherwise. Other threads may still run,
  // so no destructors.
  std::_Exit(1);
}

std::string working_folder() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// The application appears after the single-instance claim, so a later start
// that arrives in between waits here for it.
class AppSlot {
 public:
  void set(platform::App* app) {
    std::lock_guard<std::mutex> g(mutex_);
    app_ = app;
    ready_.notify_all();
  }
  platform::App& wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return app_ != nullptr; });
    return *app_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  platform::App* app_ = nullptr;
};

}  // namespace

bool has_autostart_arg(const std::vector<std::string>& args) { return has_arg(args, "--autostart"); }

void on_run_event(platform::RunEvent event) {
  if (event != platform::RunEvent::kExit) return;
  // A record a full disk kept in memory gets its last chance before it is gone.
  save_all_unsaved_records();
  log_info("exit");
}

std::optional<int> run_one_shot_mode(const std::vector<std::string>& args) {
  const bool allow_restart = has_arg(args, "--close-steam");
  if (has_arg(args, "--setup-dota")) return install_gsi(allow_restart);
  if (has_arg(args, "--remove-dota")) return uninstall_gsi(allow_restart);
  auto flag = std::find(args.begin(), args.end(), "--delete-installer");
  if (flag != args.end()) {
    if (flag + 1 != args.end()) {
      std::filesystem::path path(*(flag + 1));
      if (is_deletable_installer(path)) remove_installer(path);
    }
    return 0;
  }
  return std::nullopt;
}

int app_main(const std::vector<std::string>& args) {
  // The web views may then play sound without a user gesture; a value the
  // user set, even an empty one, stays.
  ::setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "--autoplay-policy=no-user-gesture-required", 0);

  if (auto code = run_one_shot_mode(args)) return *code;

  platform::Platform& p = platform::current();
  auto slot = std::make_shared<AppSlot>();
  auto role = p.single_instance().claim(args, working_folder(),
                                        [slot](std::vector<std::string> a, std::string cwd, std::string startup_id) {
                                          on_second_instance(slot->wait(), a, cwd, startup_id);
                                        });
  if (role == platform::InstanceRole::kHandedOver) return 0;

  p.autostart().set_args({"--autostart"});
  auto app = p.make_app(args);
  if (!app) fatal_stop(app.error());
  // Lives until the process ends: threads keep references to it.
  static platform::App* g_app = nullptr;
  g_app = app->release();
  platform::App& running = *g_app;
  slot->set(&running);
  install_global_hotkeys(running);

  if (auto r = setup_app(running, args); !r) fatal_stop(r.error());
  int code = running.run([&running](platform::RunEvent event) {
    // Whatever ended the loop (signal, tray, hotkey, page), a change the page
    // was told is taken goes to disk first.
    if (event == platform::RunEvent::kExit) finish_page_commands(running);
    on_run_event(event);
  });
  // The poller and the other loops end before the process tears down what they use.
  background_threads(running).stop_and_join();
  // A token a working store is taking is not cut off; a store that waits for
  // a person holds the end no longer than its deadline.
  (void)app_state(running).credentials->finish(kCredentialDeadline);
  // A record or a settings file half written would be left as a temporary.
  (void)end_saves(std::chrono::seconds(5));
  p.single_instance().release();
  return code;
}

}  // namespace skryer
