/*
 * Passes requests on to the callbacks registered with the application. The record is looked up
 * again for each request, so one made too early is dropped, not queued, and later ones work once
 * it is registered. The page and tray requests share call(); the message box has its own check
 * because it must return an answer.
 */
#include "app/notices.h"

#include <memory>
#include <utility>

#include "platform/app.h"

namespace skryer {
namespace {

// The registered record lives as long as the application, which keeps it.
const AppNotices* registered(platform::App& app) { return app.managed<AppNotices>().get(); }

// The member pointer selects the callback, which keeps the test for a missing record or an empty
// part in one place.
void call(platform::App& app, std::function<void(platform::App&)> AppNotices::*part) {
  const AppNotices* notices = registered(app);
  if (notices && notices->*part) (notices->*part)(app);
}

}  // namespace

void register_app_notices(platform::App& app, AppNotices notices) {
  app.manage(std::make_shared<AppNotices>(std::move(notices)));
}

namespace notify {

void push_settings_page_state(platform::App& app) { call(app, &AppNotices::push_settings_page_state); }
void push_overlay_settings(platform::App& app) { call(app, &AppNotices::push_overlay_settings); }
void push_missing(platform::App& app) { call(app, &AppNotices::push_missing); }
void relabel_tray_menu(platform::App& app) { call(app, &AppNotices::relabel_tray_menu); }

platform::MessageAnswer show_message_box(platform::App& app, const std::string& text, platform::MessageStyle style) {
  const AppNotices* notices = registered(app);
  if (!notices || !notices->show_message_box) return platform::MessageAnswer::closed;
  return notices->show_message_box(text, style);
}

}  // namespace notify
}  // namespace skryer
