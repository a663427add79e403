/*
 * Checks a wanted combination in three stages: against the other actions' texts, against the
 * parser and the fixed keys, then by a trial registration with the desktop. Only a combination
 * that passes them all is stored; a refusal leaves the settings alone and reaches the user through
 * hotkey_error. Switching an action on or off edits the disabled list instead. Both kinds of
 * change finish in push_and_register, which must follow the store so that the pages and
 * registrations see the new settings.
 */
#include "shell/hotkey_commands.h"

#include <algorithm>
#include <optional>

#include "app/app_state.h"
#include "platform/desktop.h"
#include "shell/hotkey_text.h"
#include "shell/pushes.h"
#include "shell/shell_hotkeys.h"
#include "shell/tray.h"

namespace skryer {
namespace {

constexpr const char* kUsedByAnother = "Это сочетание уже используется";
constexpr const char* kNotSupported = "Такое сочетание не поддерживается";
constexpr const char* kReserved = "Занято: Рошан или перезагрузка оверлея";
constexpr const char* kTaken = "Сочетание занято другой программой";

// The checks that need the settings: the combination, or the refusal.
struct Checked {
  std::optional<platform::KeyCombo> combo;
  const char* refusal = nullptr;
};

// Texts are compared letter for letter before parsing, so "ctrl+h" passes here beside a stored
// "Ctrl+H" and is left to the trial registration.
Checked check_keys(const Hotkeys& h, std::string_view action, const std::string& keys) {
  for (std::string_view other : kHotkeyActions)
    if (other != action && *hotkey_field(h, other) == keys) return {std::nullopt, kUsedByAnother};
  auto combo = parse_hotkey_text(keys);
  if (!combo) return {std::nullopt, kNotSupported};
  if (is_fixed_hotkey(*combo)) return {std::nullopt, kReserved};
  return {combo, nullptr};
}

// After a stored change: the pages, the tray, then the registrations anew.
void push_and_register(platform::App& app) {
  push_overlay_settings(app);
  relabel_tray_menu(app);
  register_hotkeys(app);
  relabel_tray_menu(app);
}

}  // namespace

void rebind_hotkey(platform::App& app, std::string action, std::string keys) {
  AppState& state = app_state(app);
  // The outer optional is empty for an unknown action, which ends the call silently; a refusal
  // travels inside Checked. The desktop is asked only after this lambda has returned.
  std::optional<Checked> checked = state.settings.with([&](Settings& s) -> std::optional<Checked> {
    if (!hotkey_field(s.hotkeys, action)) return std::nullopt;
    return check_keys(s.hotkeys, action, keys);
  });
  if (!checked) return;
  const char* refusal = checked->refusal;
  if (!refusal) {
    // A trial registration: the combination this program already holds,
    // the action's own included, counts as taken.
    platform::Desktop& desktop = platform::desktop();
    if (desktop.register_hotkey(*checked->combo)) {
      (void)desktop.unregister_hotkey(*checked->combo);
    } else {
      refusal = kTaken;
    }
  }
  if (refusal) {
    state.hotkey_error.set(refusal);
    relabel_tray_menu(app);
    return;
  }
  // The action name was found above, so the field pointer cannot be null here.
  change_settings(
      state, [&](Settings& s) { *hotkey_field_mut(s.hotkeys, action) = keys; }, Normalise::kYes);
  push_and_register(app);
}

void set_hotkey_enabled(platform::App& app, std::string action, bool on) {
  // The lookup depends on the name alone, so the defaults serve as well as the live settings.
  if (!hotkey_field(default_hotkeys(), action)) return;
  change_settings(
      app_state(app),
      [&](Settings& s) {
        auto& disabled = s.hotkeys.disabled;
        // Taking out every copy first keeps the name single: switching "quit" off in {"quit",
        // "show"} gives {"show", "quit"}.
        disabled.erase(std::remove(disabled.begin(), disabled.end(), action), disabled.end());
        if (!on) disabled.push_back(action);
      },
      Normalise::kYes);
  push_and_register(app);
}

}  // namespace skryer
