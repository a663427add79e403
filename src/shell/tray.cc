#include "shell/tray.h"

#include <utility>
#include <vector>

#include "app/app_state.h"
#include "app/language.h"
#include "json/json.h"
#include "platform/app.h"
#include "rules/exchange.h"
#include "settings_page/page_commands.h"
#include "settings_page/settings_page.h"
#include "shell/pushes.h"
#include "shell/shell_hotkeys.h"
#include "shell/shell_windows.h"
#include "steam/game_connection.h"

namespace skryer {
namespace {

struct ItemTexts {
  const char* ru;
  const char* en;
  const char* zh;
  const char* pick(const std::string& lang) const { return lang == "en" ? en : lang == "zh" ? zh : ru; }
};

constexpr ItemTexts kSettingsText{"Настройки", "Settings", "设置"};
constexpr ItemTexts kHideText{"Свернуть оверлей", "Hide overlay", "隐藏浮层"};
constexpr ItemTexts kShowText{"Развернуть оверлей", "Show overlay", "显示浮层"};
constexpr ItemTexts kSiteText{"Статистика", "Stats", "统计"};
constexpr ItemTexts kQuitText{"Выход", "Quit", "退出"};

using Labels = std::vector<std::pair<uint64_t, std::string>>;

Labels tray_labels(const TrayItems& items, const std::string& lang, bool visible) {
  return {{items.settings, kSettingsText.pick(lang)},
          {items.show, (visible ? kHideText : kShowText).pick(lang)},
          {items.site, kSiteText.pick(lang)},
          {items.quit, kQuitText.pick(lang)}};
}

}  // namespace

Result<void> build_tray(platform::App& app) {
  platform::TrayOptions options;
  options.id = "tray";
  options.tooltip = "Skryer";
  options.menu = {{"settings", "Settings"}, {"show", "Hide overlay"}, {"site", "Stats"}, {"", ""}, {"quit", "Quit"}};
  platform::App* handle = &app;
  options.on_menu_item = [handle](const std::string& id, const platform::UserAction& click) {
    on_tray_menu_event(*handle, id, click);
  };
  auto handles = platform::desktop().build_tray(std::move(options));
  if (!handles) return make_error(handles.error());
  if (handles->size() != 4) return make_error("меню трея собрано не полностью");
  const auto& h = *handles;
  app_state(app).tray_items.set(TrayItems{h[0], h[1], h[2], h[3]});
  relabel_tray_menu(app);
  return {};
}

void relabel_tray_menu(platform::App& app) {
  AppState& state = app_state(app);
  {
    // Lock order: tray_items, then settings, then visible.
    auto items = state.tray_items.lock();
    if (!*items) return;
    Labels labels = state.settings.with([&](Settings& s) {
      const std::string lang = effective_language(s.lang);
      return tray_labels(**items, lang, state.visible.copy());
    });
    // The menu lives on the main thread. Posted while the tray lock is held,
    // so relabels from several threads reach it in the order they read the state.
    app.post_main([labels = std::move(labels)] {
      for (const auto& [item, text] : labels) (void)platform::desktop().set_tray_item_text(item, text);
    });
  }
  push_settings_page_state(app);
}

void on_tray_menu_event(platform::App& app, const std::string& item_id, const platform::UserAction& click) {
  if (item_id == "settings") {
    // The tray has no click of its own on this desktop: choosing settings is
    // also the moment to look at the game connection again.
    check_dota_connection(app);
    open_settings_window(app, click);
  } else if (item_id == "show") {
    toggle_overlay_shown(app);
  } else if (item_id == "site") {
    handle_page_command(app, Json{{"cmd", "site"}});
  } else if (item_id == "quit") {
    app.quit(0);
  }
}

}  // namespace skryer
