#include "main/shell_hotkeys.h"

namespace skryer {

void install_global_hotkeys(platform::App& app) {
  platform::App* handle = &app;
  platform::desktop().set_hotkey_handler(
      [handle](const platform::KeyCombo& combo, bool pressed) { on_global_hotkey(*handle, combo, pressed); });
}

void register_fixed_hotkeys(platform::App&) {
  for (const char* key : {"R", "E", "L"}) {
    (void)platform::desktop().register_hotkey(platform::KeyCombo{true, true, false, key});
  }
}

// The configurable actions and what every combination does come with the
// hotkeys' own behaviour; until then nothing more is registered and a press
// does nothing.
void register_hotkeys(platform::App&) {}

void on_global_hotkey(platform::App&, const platform::KeyCombo&, bool) {}

}  // namespace skryer
