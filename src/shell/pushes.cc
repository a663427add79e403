/*
 * Builds small scripts from the shared state and runs them in the overlay page. Each push reads
 * the state as it is at that moment, so a caller changes the flag first and pushes afterwards. The
 * calls to page functions are guarded with "window.x &&", so a page that has not defined one yet
 * skips it; push_overlay_settings sends the whole state again. The two flag changes at the end
 * also relabel the tray, and click-through moves the keyboard focus as well.
 */
#include "shell/pushes.h"

#include <fmt/format.h>

#include <utility>

#include "app/app_state.h"
#include "app/language.h"
#include "http/server.h"
#include "json/json.h"
#include "platform/app.h"
#include "platform/desktop.h"
#include "shell/edit_focus.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"

namespace skryer {
namespace {

std::string flag(bool value) { return value ? "true" : "false"; }

}  // namespace

std::string overlay_settings_json(const Settings& settings) {
  // The file form is the one place that knows the field order and the empty
  // token; the page gets the same document without white space.
  auto parsed = json::parse(settings_to_json(settings));
  return parsed ? json::compact(*parsed) : "{}";
}

void eval_in_overlay(platform::App&, std::string script) {
  platform::Desktop& d = platform::desktop();
  // The script is dropped, not kept for a later window.
  if (!d.window_exists(std::string(kOverlayLabel))) return;
  d.eval_script(std::string(kOverlayLabel), std::move(script));
}

void push_overlay_settings(platform::App& app) {
  AppState& state = app_state(app);
  // Both values come from one visit to the settings, so the language and the layout belong to the
  // same state.
  auto [settings_json, lang] = state.settings.with(
      [](Settings& s) { return std::make_pair(overlay_settings_json(s), effective_language(s.lang)); });
  // The server gets the language too, and may not exist.
  if (auto server = app.managed<http::Server>()) server->lang.set(lang);
  eval_in_overlay(app, fmt::format("window.setLang && window.setLang('{}'); window.applyLayout && "
                                   "window.applyLayout({});",
                                   lang, settings_json));
  push_app_off(app);
  push_edit_mode(app);
  push_missing(app);
  push_preview(app, platform::desktop().window_exists(std::string(kSettingsLabel)));
}

void push_app_off(platform::App& app) {
  AppState& state = app_state(app);
  bool only_in_game = state.settings.with([](Settings& s) { return s.only_in_game; });
  bool visible = state.visible.copy();
  bool off = !visible;
  // The foreground counts only for a visible overlay: visible, only_in_game and no game in front
  // gives off = true, while a hidden overlay is off whatever is in front.
  if (visible && only_in_game) off = !state.game_foreground.copy();
  eval_in_overlay(app, fmt::format("document.documentElement.classList.toggle('app-off', {})", flag(off)));
}

void push_edit_mode(platform::App& app) {
  bool edit = !app_state(app).click_through.copy();
  eval_in_overlay(app, fmt::format("window.setEditMode && window.setEditMode({})", flag(edit)));
}

void push_missing(platform::App& app) {
  bool missing =
      app_state(app).connection_gaps.with([](ConnectionGaps& g) { return !g.accounts.empty() || g.cfg_missing != 0; });
  // Doubled braces are literal ones to fmt, so the page receives {missing:true} or
  // {missing:false}.
  eval_in_overlay(app, fmt::format("window.setDota && window.setDota({{missing:{}}})", flag(missing)));
}

void push_preview(platform::App& app, bool open) {
  eval_in_overlay(app, fmt::format("window.setPreview && window.setPreview({})", flag(open)));
}

void toggle_overlay_shown(platform::App& app) {
  app_state(app).visible.with([](bool& v) { v = !v; });
  push_overlay_settings(app);
  relabel_tray_menu(app);
}

void set_click_through(platform::App& app, bool on) {
  // Stores the new value and returns the old in one step, so the focus calls below run only on a
  // real change. Calling twice with false must not begin edit focus again, as that would overwrite
  // the window noted for the keyboard's return.
  bool was = app_state(app).click_through.with([&](bool& v) { return std::exchange(v, on); });
  platform::Desktop& d = platform::desktop();
  if (d.window_exists(std::string(kOverlayLabel))) (void)d.set_click_through(std::string(kOverlayLabel), on);
  // Edit mode is the opposite of click-through: turning `on` off begins it.
  if (was && !on) begin_edit_focus(app);
  if (!was && on) end_edit_focus(app);
  push_edit_mode(app);
  relabel_tray_menu(app);
}

}  // namespace skryer
