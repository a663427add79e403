#pragma once
// The global hotkeys as far as start-up registers them.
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

// (Re)registers the configurable actions. Main thread.
void register_hotkeys(platform::App& app);

// A registered combination was pressed or released. Main thread.
void on_global_hotkey(platform::App& app, const platform::KeyCombo& combo, bool pressed);

}  // namespace skryer
