#include "settings_page/settings_page.h"

#include <fmt/format.h>

#include <utility>

#include "app/app_state.h"
#include "app/language.h"
#include "app/settings.h"
#include "http/server.h"
#include "json/json.h"
#include "net/network_state.h"
#include "online/base_url.h"
#include "platform/app.h"
#include "platform/desktop.h"
#include "platform/platform.h"
#include "record/record_files.h"
#include "shell/shell_windows.h"

namespace skryer {
namespace {

// Takes a one-shot text, leaving it empty.
std::string take(Locked<std::string>& field) {
  return field.with([](std::string& text) { return std::exchange(text, {}); });
}

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json update_object(AppState& state) {
  // Lock order: update before updated_from.
  auto update = state.update.lock();
  Json out = Json::object();
  out["version"] = SKRYER_VERSION;
  out["checking"] = update->checking;
  out["installing"] = update->installing;
  out["checked"] = update->checked;
  out["latest"] = update->latest ? Json(update->latest->version) : Json(nullptr);
  out["notes"] = update->latest ? Json(update->latest->notes) : Json(nullptr);
  // Kept, not taken: it shows until the next check or install clears it.
  out["error"] = update->error;
  out["updated_from"] = text_or_null(state.updated_from.copy());
  return out;
}

Json report_object(AppState& state) {
  return state.report.with([](ReportState& r) {
    Json out = Json::object();
    out["sending"] = r.sending;
    out["sent"] = std::exchange(r.sent, false);
    out["error"] = std::exchange(r.error, {});
    return out;
  });
}

bool autostart_enabled() {
  auto enabled = platform::current().autostart().is_enabled();
  return enabled.ok() && *enabled;
}

Json online_object(platform::App& app, AppState& state, const OnlineCfg& account) {
  Json out = Json::object();
  out["server"] = online_base_url(account.server);
  // The token itself never reaches the page.
  out["linked"] = !account.token.empty();
  out["name"] = account.name;
  out["error"] = take(state.online_error);
  out["net_error"] = network_state();
  auto server = app.managed<http::Server>();
  out["pending"] = server ? pending_record_count(server->records_dir) : 0;
  return out;
}

}  // namespace

void push_settings_page_state(platform::App& app) {
  platform::Desktop& desktop = platform::desktop();
  const std::string label(kSettingsLabel);
  // Without the window, or before its page has loaded, nothing is read: the
  // one-shot texts wait for a page that listens, and the page-load hook
  // pushes the state as it is then.
  if (!desktop.window_exists(label) || !desktop.page_loaded(label)) return;
  AppState& state = app_state(app);
  const Settings s = state.settings.copy();

  // Lock order: connection_gaps is held to the end and every other field is
  // taken inside it, one at a time.
  auto gaps = state.connection_gaps.lock();
  std::string hotkey_error = take(state.hotkey_error);
  Json update = update_object(state);
  Json report = report_object(state);

  Json root = Json::object();
  root["report"] = std::move(report);
  root["side"] = s.side;
  root["scale"] = s.scale;  // a number that is not finite is written null
  root["top"] = s.top;
  root["sound"] = s.sound;
  root["volume"] = s.volume;
  root["peek"] = s.peek;
  root["peek_radius"] = s.peek_radius;
  root["only_in_game"] = s.only_in_game;
  root["hotkeys"] = hotkeys_to_json(s.hotkeys);
  root["hotkey_error"] = std::move(hotkey_error);
  root["lang"] = effective_language(s.lang);
  root["lang_set"] = s.lang;
  root["visible"] = state.visible.copy();
  root["edit_mode"] = !state.click_through.copy();
  root["autostart"] = autostart_enabled();
  Json missing = Json::object();
  missing["accounts"] = gaps->accounts.size();
  missing["cfg"] = gaps->cfg_missing != 0;
  root["missing"] = std::move(missing);
  root["update"] = std::move(update);
  root["online"] = online_object(app, state, s.online);
  root["editor"] = s.online.admin || s.editor;

  // The web view only queues the script, so the held lock never waits for
  // the main thread.
  desktop.eval_script(label, fmt::format("window.applySettings && window.applySettings({})", json::compact(root)));
}

}  // namespace skryer
