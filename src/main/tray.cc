#include "main/tray.h"

#include "main/app_state.h"
#include "main/settings_page.h"
#include "platform/app.h"

namespace skryer {

Result<void> build_tray(platform::App& app) {
  platform::TrayOptions options;
  options.id = "tray";
  options.tooltip = "Skryer";
  options.menu = {{"settings", "Settings"}, {"show", "Hide overlay"}, {"site", "Stats"}, {"", ""}, {"quit", "Quit"}};
  platform::App* handle = &app;
  options.on_menu_item = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
  auto handles = platform::desktop().build_tray(std::move(options));
  if (!handles) return make_error(handles.error());
  if (handles->size() != 4) return make_error("меню трея собрано не полностью");
  const auto& h = *handles;
  app_state(app).tray_items.set(TrayItems{h[0], h[1], h[2], h[3]});
  relabel_tray_menu(app);
  return {};
}

// The texts by language and the menu's actions come with the tray's own
// behaviour; until then the items keep the texts they were built with.
void relabel_tray_menu(platform::App& app) { push_settings_page_state(app); }

void on_tray_menu_event(platform::App&, const std::string&) {}

}  // namespace skryer
