#pragma once
// The tray icon and its menu.
#include <string>

#include "platform/desktop.h"
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}

// Builds the menu (settings, show, site, separator, quit), keeps the item
// handles in the application state, builds the icon, then relabels once.
// Main thread.
Result<void> build_tray(platform::App& app);

// Renews the item texts for the language and the shown state, then pushes
// the settings-page state. Any thread.
void relabel_tray_menu(platform::App& app);

// A menu item was chosen by `click`. Main thread.
void on_tray_menu_event(platform::App& app, const std::string& item_id, const platform::UserAction& click = {});

}  // namespace skryer
