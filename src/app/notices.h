#pragma once
// How the services below the desktop shell ask for a page or a window to show
// a change: the shell and the settings page fill in these callbacks, and
// start-up registers them with the application before anything can ask.
// Before that (or for a part left empty) a request does nothing.
#include <functional>
#include <string>

#include "platform/desktop.h"

namespace skryer {
namespace platform {
class App;
}

struct AppNotices {
  std::function<void(platform::App&)> push_settings_page_state;
  std::function<void(platform::App&)> push_overlay_settings;
  std::function<void(platform::App&)> push_missing;
  std::function<void(platform::App&)> relabel_tray_menu;
  // Blocks the calling thread until the box is closed.
  std::function<platform::MessageAnswer(const std::string& text, platform::MessageStyle style)> show_message_box;
};

// Registers the callbacks with the application; the first registration stays.
void register_app_notices(platform::App& app, AppNotices notices);

// What the services call, by the names of the behaviours they ask for. Any
// thread, as the shell's own functions of the same names.
namespace notify {

void push_settings_page_state(platform::App& app);
void push_overlay_settings(platform::App& app);
void push_missing(platform::App& app);
void relabel_tray_menu(platform::App& app);
// `closed` when no box can be shown.
platform::MessageAnswer show_message_box(platform::App& app, const std::string& text, platform::MessageStyle style);

}  // namespace notify
}  // namespace skryer
