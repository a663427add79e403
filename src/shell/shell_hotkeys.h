#pragma once
// The global hotkeys: the seven configurable actions, registered with
// fallback to their defaults, and the three fixed combinations that act on
// the overlay page.
#include <cstdint>

#include "app/app_state.h"
#include "platform/desktop.h"

namespace skryer {
namespace platform {
class App;
}

// Hands every registered combination's presses and releases to
// on_global_hotkey. Once, before the first registration.
void install_global_hotkeys(platform::App& app);

// Ctrl+Shift+R, Ctrl+Shift+E and Ctrl+Shift+L, in this order; a combination
// that cannot be registered is skipped silently. Main thread.
void register_fixed_hotkeys(platform::App& app);

// (Re)registers every enabled action: its text, else its default. An action
// whose text could not be used gets the one that was (or none) in the
// settings, with a WARN line; then the settings are saved once and the pages
// and the tray learn it. Main thread.
void register_hotkeys(platform::App& app);

// A registered combination was pressed or released: a press runs the first
// enabled action whose text names it, else a fixed combination's script.
// Main thread.
void on_global_hotkey(platform::App& app, const platform::KeyCombo& combo, bool pressed);

// The overlay's scale by 0.05 up or down, saved and pushed.
void hotkey_size_up(platform::App& app);
void hotkey_size_down(platform::App& app);

// Ctrl+Shift+R, E or L: those belong to the overlay page.
bool is_fixed_hotkey(const platform::KeyCombo& combo);

// A registered combination in the form the state keeps it, and back.
inline constexpr uint32_t kModCtrl = 1;
inline constexpr uint32_t kModShift = 2;
inline constexpr uint32_t kModAlt = 4;
RegisteredHotkey registered_hotkey(const platform::KeyCombo& combo, uint32_t id);
platform::KeyCombo key_combo(const RegisteredHotkey& hotkey);

}  // namespace skryer
