/*
 * Keeps the desktop's hotkey registrations in step with the settings and turns each press back
 * into an action. register_hotkeys drops the old registrations, tries each enabled action's text
 * and then its default, and records the successes in registered_hotkeys. A press arrives through
 * the installed handler in on_global_hotkey, which matches it against the settings, not against
 * that list. Layout changes go through change_layout.
 */
#include "shell/shell_hotkeys.h"

#include <fmt/format.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/app.h"
#include "shell/edit_focus.h"
#include "shell/hotkey_text.h"
#include "shell/pushes.h"
#include "shell/tray.h"

namespace skryer {
namespace {

std::atomic<uint32_t> g_next_hotkey_id{1};

struct FixedHotkey {
  const char* key;
  const char* script;
};
// The && guards make a script do nothing while the page has not defined the function.
constexpr FixedHotkey kFixed[] = {
    {"R", "window.markRoshanDead && window.markRoshanDead()"},
    {"E", "window.clearRoshan && window.clearRoshan()"},
    {"L", "location.reload()"},
};

// A change of the numbers, saved (normalised), then pushed.
void change_layout(platform::App& app, const std::function<void(Settings&)>& change) {
  change_settings(app_state(app), change, Normalise::kYes);
  push_overlay_settings(app);
  relabel_tray_menu(app);
}

void hotkey_offset(platform::App& app, double by) {
  change_layout(app, [by](Settings& s) { s.top += by; });
}

// The first enabled action, in the fixed order, whose text names the combination.
std::optional<std::string_view> action_for(const Hotkeys& h, const platform::KeyCombo& combo) {
  for (std::string_view action : kHotkeyActions) {
    // A disabled action may still have a text; skipping it lets the press reach a later action or
    // a fixed combination.
    if (!is_action_enabled(h.disabled, action)) continue;
    auto parsed = parse_hotkey_text(*hotkey_field(h, action));
    if (parsed && *parsed == combo) return action;
  }
  return std::nullopt;
}

}  // namespace

RegisteredHotkey registered_hotkey(const platform::KeyCombo& combo, uint32_t id) {
  // Ctrl+Shift gives 1 | 2 = 3; key_combo tests the same bits to undo it.
  uint32_t mods = (combo.ctrl ? kModCtrl : 0) | (combo.shift ? kModShift : 0) | (combo.alt ? kModAlt : 0);
  return RegisteredHotkey{mods, combo.key, id};
}

platform::KeyCombo key_combo(const RegisteredHotkey& h) {
  return platform::KeyCombo{(h.modifiers & kModCtrl) != 0, (h.modifiers & kModShift) != 0, (h.modifiers & kModAlt) != 0,
                            h.key};
}

bool is_fixed_hotkey(const platform::KeyCombo& combo) {
  // Modifiers must match exactly: Ctrl+Shift+Alt+R is not a fixed combination.
  if (!combo.ctrl || !combo.shift || combo.alt) return false;
  for (const auto& f : kFixed)
    if (combo.key == f.key) return true;
  return false;
}

void install_global_hotkeys(platform::App& app) {
  // The handler keeps a bare pointer, so app must outlive it.
  platform::App* handle = &app;
  platform::desktop().set_hotkey_handler(
      [handle](const platform::KeyCombo& combo, bool pressed) { on_global_hotkey(*handle, combo, pressed); });
}

void register_fixed_hotkeys(platform::App&) {
  for (const auto& f : kFixed) (void)platform::desktop().register_hotkey(platform::KeyCombo{true, true, false, f.key});
}

void register_hotkeys(platform::App& app) {
  AppState& state = app_state(app);
  platform::Desktop& desktop = platform::desktop();
  std::vector<std::string> warnings;
  {
    // Held for the whole loop, because hotkeys and current refer into the locked settings.
    auto settings = state.settings.lock();
    // Lock order: settings, then registered_hotkeys.
    state.registered_hotkeys.with([&](std::vector<RegisteredHotkey>& list) {
      // Old combinations are released first, so that the program's own registrations do not stand
      // in the way of the new ones.
      for (const auto& h : list) (void)desktop.unregister_hotkey(key_combo(h));
      list.clear();
    });
    const Hotkeys defaults = default_hotkeys();
    Hotkeys& hotkeys = settings->hotkeys;
    for (std::string_view action : kHotkeyActions) {
      if (!is_action_enabled(hotkeys.disabled, action)) continue;
      std::string& current = *hotkey_field_mut(hotkeys, action);
      std::optional<std::string> used;
      // The first entry points at current itself, so current may change only after this loop.
      const std::string* candidates[] = {&current, hotkey_field(defaults, action)};
      for (const std::string* candidate : candidates) {
        auto combo = parse_hotkey_text(*candidate);
        if (!combo || !desktop.register_hotkey(*combo)) continue;
        RegisteredHotkey entry = registered_hotkey(*combo, g_next_hotkey_id.fetch_add(1));
        state.registered_hotkeys.with([&](std::vector<RegisteredHotkey>& list) { list.push_back(entry); });
        used = *candidate;
        break;
      }
      // Nothing to report when the action's own text was registered, or when it was empty and the
      // default failed too.
      if (used ? *used == current : current.empty()) continue;
      warnings.push_back(fmt::format("hotkey '{}': {} is taken by another program, now '{}'", action, current,
                                     used ? *used : "not set"));
      current = used.value_or("");
    }
  }
  for (const auto& line : warnings) log_warn(line);
  if (warnings.empty()) return;
  // The texts were already replaced in place, so the empty change only triggers the save and the
  // pushes. It must run after the settings lock is released: relabel_tray_menu locks tray_items
  // and then settings.
  change_layout(app, [](Settings&) {});
}

void on_global_hotkey(platform::App& app, const platform::KeyCombo& combo, bool pressed) {
  if (!pressed) return;
  if (on_edit_escape(app, combo)) return;
  AppState& state = app_state(app);
  // Only the lookup runs under the lock, since the actions below may lock the settings again.
  std::optional<std::string_view> action =
      state.settings.with([&](Settings& s) { return action_for(s.hotkeys, combo); });
  // A configured action wins over a fixed combination with the same keys.
  if (!action) {
    if (!is_fixed_hotkey(combo)) return;
    for (const auto& f : kFixed)
      if (combo.key == f.key) eval_in_overlay(app, f.script);
    return;
  }
  if (*action == "show") {
    toggle_overlay_shown(app);
  } else if (*action == "size_up") {
    hotkey_size_up(app);
  } else if (*action == "size_down") {
    hotkey_size_down(app);
  } else if (*action == "off_up") {
    hotkey_offset(app, -10);
  } else if (*action == "off_down") {
    hotkey_offset(app, 10);
  } else if (*action == "interactive") {
    set_click_through(app, !state.click_through.copy());
  } else if (*action == "quit") {
    app.quit(0);
  }
}

void hotkey_size_up(platform::App& app) {
  // No limit is checked here; change_layout requests normalising with the save.
  change_layout(app, [](Settings& s) { s.scale += 0.05; });
}

void hotkey_size_down(platform::App& app) {
  change_layout(app, [](Settings& s) { s.scale -= 0.05; });
}

}  // namespace skryer
