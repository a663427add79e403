/*
 * Connects the application's notices to the shell and the settings page by filling each slot with
 * a forwarding lambda and registering the set.
 */
#include "shell/shell_notices.h"

#include <string>
#include <utility>

#include "app/notices.h"
#include "settings_page/settings_page.h"
#include "shell/pushes.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"

namespace skryer {

void register_shell_notices(platform::App& app) {
  AppNotices notices;
  // The lambdas capture nothing: those that need the application receive it with each call.
  notices.push_settings_page_state = [](platform::App& a) { push_settings_page_state(a); };
  notices.push_overlay_settings = [](platform::App& a) { push_overlay_settings(a); };
  notices.push_missing = [](platform::App& a) { push_missing(a); };
  notices.relabel_tray_menu = [](platform::App& a) { relabel_tray_menu(a); };
  notices.show_message_box = [](const std::string& text, platform::MessageStyle style) {
    return show_message_box(text, style);
  };
  register_app_notices(app, std::move(notices));
}

}  // namespace skryer
