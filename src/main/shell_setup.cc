/*
 * Brings up the overlay window, then the tray; the first error returns at once, so no hotkey is
 * registered after a failed step.
 */
#include "main/shell_setup.h"

#include "main/shell_hotkeys.h"
#include "main/shell_windows.h"
#include "main/tray.h"

namespace skryer {

Result<void> start_desktop_shell(platform::App& app) {
  if (auto overlay = create_overlay_window(app); !overlay) return overlay;
  if (auto tray = build_tray(app); !tray) return tray;
  attach_hotkey_handler(app);
  register_fixed_hotkeys(app);
  register_hotkeys(app);
  relabel_tray_menu(app);
  return {};
}

}  // namespace skryer
