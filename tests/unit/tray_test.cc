/*
 * Drives the tray menu on a fake desktop and checks its texts and what its items do. The texts
 * come from the language setting, the system's language and whether the overlay is shown.
 * relabel_tray_menu only posts a task to the main loop, so a test must drain the loop before it
 * reads new texts. Clicks go in either through the tray's own callback or straight to
 * on_tray_menu_event.
 */
#include "shell/tray.h"

#include <gtest/gtest.h>

#include <thread>

#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using Texts = std::map<std::string, std::string>;

class TrayTest : public test::ShellTest {
 protected:
  // Draining here runs whatever building the tray has posted, so a later pending() counts only
  // what the test itself caused.
  void build() {
    ASSERT_TRUE(build_tray(*app));
    loop().drain();
  }
};

TEST_F(TrayTest, texts_follow_the_language_and_the_shown_state) {
  build();
  struct Case {
    const char* lang;
    const char* system;
    bool visible;
    Texts texts;
  };
  // The system's language differs from the setting in each row, so a text taken from the wrong one
  // would show.
  const Case cases[] = {
      {"ru",
       "en",
       true,
       {{"settings", "Настройки"}, {"show", "Свернуть оверлей"}, {"site", "Статистика"}, {"quit", "Выход"}}},
      {"ru",
       "en",
       false,
       {{"settings", "Настройки"}, {"show", "Развернуть оверлей"}, {"site", "Статистика"}, {"quit", "Выход"}}},
      {"en", "ru", true, {{"settings", "Settings"}, {"show", "Hide overlay"}, {"site", "Stats"}, {"quit", "Quit"}}},
      {"en", "ru", false, {{"settings", "Settings"}, {"show", "Show overlay"}, {"site", "Stats"}, {"quit", "Quit"}}},
      {"zh", "en", true, {{"settings", "设置"}, {"show", "隐藏浮层"}, {"site", "统计"}, {"quit", "退出"}}},
      {"zh", "en", false, {{"settings", "设置"}, {"show", "显示浮层"}, {"site", "统计"}, {"quit", "退出"}}},
      // Any other setting follows the system's language.
      {"", "zh", false, {{"settings", "设置"}, {"show", "显示浮层"}, {"site", "统计"}, {"quit", "退出"}}},
      {"de",
       "ru",
       true,
       {{"settings", "Настройки"}, {"show", "Свернуть оверлей"}, {"site", "Статистика"}, {"quit", "Выход"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.lang) + (c.visible ? " shown" : " hidden"));
    state->settings.with([&](Settings& s) { s.lang = c.lang; });
    fake.platform.host_fake.language = c.system;
    state->visible.set(c.visible);
    relabel_tray_menu(*app);
    loop().drain();
    EXPECT_EQ(desk().tray_texts(), c.texts);
  }
}

TEST_F(TrayTest, the_show_item_flips_its_text_with_the_overlay) {
  build();
  state->settings.with([](Settings& s) {
    s.lang = "en";
    s.only_in_game = false;
  });
  state->visible.set(false);
  relabel_tray_menu(*app);
  loop().drain();
  EXPECT_EQ(desk().tray_texts()["show"], "Show overlay");
  platform::WindowOptions overlay;
  overlay.label = "overlay";
  // Scripts are looked up by window label, so the overlay window must exist before the click.
  ASSERT_TRUE(desk().create_window(std::move(overlay)));
  // Goes through the callback held by the tray, so its link to the handler is tested as well.
  desk().tray()->on_menu_item("show", {});
  loop().drain();
  EXPECT_TRUE(state->visible.copy());
  EXPECT_EQ(desk().tray_texts()["show"], "Hide overlay");
  auto scripts = desk().scripts("overlay");
  // Other scripts may have been sent too; only this one must be among them. The second argument
  // false takes the class away, which shows the overlay.
  EXPECT_NE(std::find(scripts.begin(), scripts.end(), "document.documentElement.classList.toggle('app-off', false)"),
            scripts.end());
}

TEST_F(TrayTest, without_a_tray_nothing_is_set_and_nothing_is_pushed) {
  platform::WindowOptions settings;
  settings.label = "settings";
  ASSERT_TRUE(desk().create_window(std::move(settings)));
  // build() was not called, so there is no tray. The settings window is open only so that a script
  // sent to it by mistake would be seen.
  relabel_tray_menu(*app);
  EXPECT_EQ(loop().pending(), 0u);
  EXPECT_TRUE(desk().tray_texts().empty());
  EXPECT_TRUE(desk().scripts("settings").empty());
}

TEST_F(TrayTest, relabels_from_a_worker_reach_the_menu_on_the_main_thread_in_order) {
  build();
  state->settings.with([](Settings& s) { s.lang = "en"; });
  const Texts before = desk().tray_texts();
  std::thread worker([&] {
    // Rounds 0 to 49 set Russian, 50 to 98 Chinese and 99 English. Round 99 is odd, so the overlay
    // ends hidden, and the last task must leave "Show overlay" in English.
    for (int i = 0; i < 100; ++i) {
      state->visible.set(i % 2 == 0);
      state->settings.with([&](Settings& s) { s.lang = i < 50 ? "ru" : i < 99 ? "zh" : "en"; });
      relabel_tray_menu(*app);
    }
  });
  worker.join();
  // Nothing touched the menu from the worker.
  EXPECT_EQ(desk().tray_texts(), before);
  // One task for each call: relabels are not merged while they wait.
  EXPECT_EQ(loop().pending(), 100u);
  loop().drain();
  EXPECT_EQ(desk().tray_texts(),
            (Texts{{"settings", "Settings"}, {"show", "Show overlay"}, {"site", "Stats"}, {"quit", "Quit"}}));
}

TEST_F(TrayTest, menu_items_open_settings_toggle_the_overlay_reach_the_site_command_and_quit) {
  build();
  struct Case {
    const char* id;
    bool settings_window;
    bool visible;
    bool quits;
  };
  // Ids must match exactly: "Quit" and the empty id belong to no item and leave everything as it
  // was.
  const Case cases[] = {
      {"settings", true, true, false}, {"show", false, false, false}, {"site", false, true, false},
      {"quit", false, true, true},     {"Quit", false, true, false},  {"", false, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    // All cases share one app, so the window opened by an earlier case has to go first.
    if (desk().window_exists("settings")) desk().destroy("settings");
    state->visible.set(true);
    fake.platform.log.clear();
    on_tray_menu_event(*app, c.id);
    loop().drain();
    EXPECT_EQ(desk().window_exists("settings"), c.settings_window);
    EXPECT_EQ(state->visible.copy(), c.visible);
    auto calls = fake.platform.log.calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "app.quit"), c.quits ? 1 : 0);
  }
}

TEST_F(TrayTest, the_settings_item_brings_the_window_up_for_the_click_that_chose_it) {
  build();
  platform::UserAction first{4242, ""};
  desk().tray()->on_menu_item("settings", first);
  // Hidden until its page asks for a size; then shown for that click.
  EXPECT_TRUE(desk().presents().empty());
  // The first fit presents the window; the second only changes the height and must not present it
  // again.
  fit_settings_window(*app, 388, 600, std::nullopt);
  fit_settings_window(*app, 388, 500, std::nullopt);
  EXPECT_EQ(desk().presents(), std::vector<platform::UserAction>{first});
  platform::UserAction again{5151, ""};
  // The window is already up, so this click presents it at once, without waiting for another fit.
  desk().tray()->on_menu_item("settings", again);
  EXPECT_EQ(desk().presents(), (std::vector<platform::UserAction>{first, again}));
}

}  // namespace
}  // namespace skryer
