#pragma once
// The state the desktop side of the program shares: the settings and the small
// pieces that windows, tray, hotkeys, background jobs and the settings page
// exchange. Every field has its own lock.
//
// Lock order where code holds two (no code takes two against it):
//   connection_gaps before every other field;
//   tray_items before settings before visible;
//   settings before registered_hotkeys;
//   update before updated_from.
// So nothing takes connection_gaps while it holds another of these locks.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/credential_keeper.h"
#include "app/settings.h"
#include "online/release.h"
#include "steam/connection_gaps.h"
#include "util/locked.h"

namespace skryer {
namespace platform {
class App;
}

// Handles of the four tray menu items, as the tray hands them out.
struct TrayItems {
  uint64_t settings = 0;
  uint64_t show = 0;
  uint64_t site = 0;
  uint64_t quit = 0;
};

// A configurable hotkey registered with the system.
struct RegisteredHotkey {
  uint32_t modifiers = 0;
  std::string key;
  uint32_t id = 0;
};

struct UpdateState {
  std::string error;
  std::optional<Release> latest;  // the newer release found
  bool checking = false;
  bool installing = false;
  bool checked = false;  // a check has finished in this process
};

struct ReportState {
  std::string error;
  bool sending = false;
  bool sent = false;  // reset once the settings page has been told
};

// Where the keyboard goes back to when edit mode ends: the window in front
// when it began, or, when one of ours was, the last window of another program
// seen in front.
struct KeyboardReturn {
  std::optional<uint64_t> before_edit;
  std::optional<uint64_t> last_other;
};

struct AppState {
  // Without a keeper of its own the state makes one over the platform's store.
  AppState(std::filesystem::path path, Settings first_settings, std::optional<std::string> from_version,
           std::shared_ptr<CredentialKeeper> keeper = nullptr);

  const std::filesystem::path settings_path;
  // Every write and removal of the token goes through it; no lock needed.
  const std::shared_ptr<CredentialKeeper> credentials;
  Locked<Settings> settings;
  Locked<std::optional<TrayItems>> tray_items;
  Locked<ConnectionGaps> connection_gaps;
  Locked<std::vector<RegisteredHotkey>> registered_hotkeys;
  Locked<std::string> hotkey_error;
  Locked<std::optional<int64_t>> settings_closed_at;  // steady-clock ms of the last focus-loss close
  Locked<std::string> online_error;
  Locked<UpdateState> update;
  Locked<ReportState> report;
  Locked<std::optional<std::string>> updated_from;
  Locked<bool> click_through{true};
  Locked<bool> visible{true};
  Locked<bool> game_foreground{true};
  Locked<KeyboardReturn> keyboard_return;
};

// The state registered with the application; stops the program when setup
// has not registered it yet.
AppState& app_state(platform::App& app);

// One of three texts (Russian, English, Chinese) by the effective language of
// the settings. Takes the settings lock for the moment of reading: callers
// must not hold it.
std::string text_for_language(platform::App& app, std::string_view ru, std::string_view en, std::string_view zh);

enum class Normalise { kYes, kNo };

// The order of every settings change: under the settings lock change the
// record, normalise it (not for account changes), write the file and hand the
// token to the credential keeper (which never waits for the store); the lock
// is released before this returns, so the caller refreshes pages and tray
// afterwards.
void change_settings(AppState& state, const std::function<void(Settings&)>& change, Normalise normalise);

}  // namespace skryer
