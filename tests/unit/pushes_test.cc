/*
 * Checks the scripts the shell sends to the overlay window when settings, visibility, edit mode or
 * connection gaps change. A test sets the shared state, calls one push function and compares the
 * scripts the fake desktop recorded for the window labelled "overlay". A full settings push is
 * five scripts in a fixed order, and the narrower pushes send one of them alone. State is updated
 * even when there is no overlay window to tell.
 */
#include "shell/pushes.h"

#include <gtest/gtest.h>

#include "http/server.h"
#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::WindowOptions;

// The exact text the page receives for default settings, compared as a string, so member order and
// forms such as 1.0 count. The size_down and offset hotkeys hold a Unicode minus and arrows, not
// ASCII characters.
constexpr const char* kDefaultJson =
    R"({"side":"left","scale":1.0,"top":185.0,"sound":true,"volume":50.0,"peek":true,"peek_radius":80.0,)"
    R"("only_in_game":true,"hotkeys":{"show":"Ctrl+Shift+H","size_up":"Ctrl+Shift+=","size_down":"Ctrl+Shift+−",)"
    R"("off_up":"Ctrl+Shift+↑","off_down":"Ctrl+Shift+↓","interactive":"Ctrl+Shift+F9","quit":"Ctrl+Shift+Q",)"
    R"("disabled":[]},"online":{"server":"","token":"","name":"","admin":false},"lang":"","editor":false})";

class PushesTest : public test::ShellTest {
 protected:
  // Opened by the tests rather than the fixture, because one test needs the overlay to be absent.
  void open_overlay() {
    WindowOptions options;
    options.label = "overlay";
    ASSERT_TRUE(desk().create_window(std::move(options)));
  }
  std::vector<std::string> sent() { return desk().scripts("overlay"); }
};

TEST_F(PushesTest, settings_push_sends_language_layout_and_every_flag_in_order) {
  open_overlay();
  push_overlay_settings(*app);
  std::vector<std::string> expected = {
      std::string("window.setLang && window.setLang('en'); window.applyLayout && window.applyLayout(") + kDefaultJson +
          ");",
      "document.documentElement.classList.toggle('app-off', false)",
      "window.setEditMode && window.setEditMode(false)",
      "window.setDota && window.setDota({missing:false})",
      "window.setPreview && window.setPreview(false)",
  };
  EXPECT_EQ(sent(), expected);
}

TEST_F(PushesTest, settings_push_sets_the_server_language_and_tells_an_open_settings_window) {
  auto server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
  // The push finds the server through the app, so it has to be managed before the push for the
  // language to reach it.
  app->manage(server);
  state->settings.with([](Settings& s) { s.lang = "zh"; });
  open_overlay();
  WindowOptions settings;
  settings.label = "settings";
  ASSERT_TRUE(desk().create_window(std::move(settings)));
  push_overlay_settings(*app);
  EXPECT_EQ(server->lang.copy(), "zh");
  auto s = sent();
  ASSERT_EQ(s.size(), 5u);
  EXPECT_EQ(s[0].rfind("window.setLang && window.setLang('zh');", 0), 0u);
  // Preview is true because a window labelled "settings" is open; the test above, without one,
  // gets false.
  EXPECT_EQ(s[4], "window.setPreview && window.setPreview(true)");
}

TEST_F(PushesTest, settings_json_keeps_the_stored_hotkey_texts_the_disabled_list_and_hides_the_token) {
  Settings s = default_settings();
  s.hotkeys.disabled = {"show", "quit"};
  s.online.token = "secret";
  // The name mixes Cyrillic and quotes: the letters must stay as they are, while the quotes are
  // escaped.
  s.online.name = "Имя \"x\"";
  s.scale = 1.25;
  std::string text = overlay_settings_json(s);
  EXPECT_NE(text.find(R"("disabled":["show","quit"])"), std::string::npos) << text;
  EXPECT_NE(text.find(R"("token":"")"), std::string::npos);
  // Searches the whole text, so the token may not turn up under another member either. The page
  // still gets the member, but empty.
  EXPECT_EQ(text.find("secret"), std::string::npos);
  EXPECT_NE(text.find(R"("name":"Имя \"x\"")"), std::string::npos);
  EXPECT_NE(text.find(R"("scale":1.25,)"), std::string::npos);
  EXPECT_EQ(overlay_settings_json(default_settings()), kDefaultJson);
}

TEST_F(PushesTest, app_off_follows_visible_only_in_game_and_the_foreground) {
  struct Case {
    bool visible, only_in_game, game_foreground, off;
  };
  // Off means not visible, or only_in_game with the game not in the foreground. For example {true,
  // true, false} is off, while {true, false, false} stays on because the foreground does not
  // matter then.
  const Case cases[] = {
      {false, false, true, true}, {false, true, true, true}, {false, false, false, true}, {true, false, false, false},
      {true, false, true, false}, {true, true, true, false}, {true, true, false, true},
  };
  open_overlay();
  for (const Case& c : cases) {
    // Scripts pile up in the fake desktop, so they are cleared to compare exactly one push per
    // case.
    desk().clear_scripts();
    state->visible.set(c.visible);
    state->game_foreground.set(c.game_foreground);
    state->settings.with([&](Settings& s) { s.only_in_game = c.only_in_game; });
    push_app_off(*app);
    std::string expected =
        std::string("document.documentElement.classList.toggle('app-off', ") + (c.off ? "true" : "false") + ")";
    EXPECT_EQ(sent(), std::vector<std::string>{expected}) << c.visible << c.only_in_game << c.game_foreground;
  }
}

TEST_F(PushesTest, missing_is_true_for_one_account_or_one_folder) {
  struct Case {
    std::vector<std::string> accounts;
    uint32_t folders;
    const char* value;
  };
  // Either gap is enough, and the page gets only a yes or no: two accounts with three folders send
  // the same as one account.
  const Case cases[] = {{{}, 0, "false"}, {{"12345"}, 0, "true"}, {{}, 1, "true"}, {{"1", "2"}, 3, "true"}};
  open_overlay();
  for (const Case& c : cases) {
    desk().clear_scripts();
    state->connection_gaps.set(ConnectionGaps{c.accounts, c.folders});
    push_missing(*app);
    EXPECT_EQ(sent(),
              std::vector<std::string>{std::string("window.setDota && window.setDota({missing:") + c.value + "})"});
  }
}

TEST_F(PushesTest, without_an_overlay_window_state_changes_and_nothing_is_sent) {
  toggle_overlay_shown(*app);
  EXPECT_FALSE(state->visible.copy());
  set_click_through(*app, false);
  EXPECT_FALSE(state->click_through.copy());
  push_overlay_settings(*app);
  push_preview(*app, true);
  eval_in_overlay(*app, "location.reload()");
  EXPECT_TRUE(sent().empty());
  // With no window, the desktop must not be asked to change pass-through at all; only the stored
  // flag changes.
  for (const auto& call : desk().calls()) EXPECT_EQ(call.find("click_through"), std::string::npos) << call;
}

TEST_F(PushesTest, toggling_twice_restores_visible_with_two_full_pushes) {
  open_overlay();
  toggle_overlay_shown(*app);
  EXPECT_FALSE(state->visible.copy());
  toggle_overlay_shown(*app);
  EXPECT_TRUE(state->visible.copy());
  auto s = sent();
  // Each toggle sends the full set of five scripts, so the second push starts at index 5 and its
  // app-off script is at index 6.
  ASSERT_EQ(s.size(), 10u);
  EXPECT_EQ(s[0].rfind("window.setLang", 0), 0u);
  EXPECT_EQ(s[1], "document.documentElement.classList.toggle('app-off', true)");
  EXPECT_EQ(s[5].rfind("window.setLang", 0), 0u);
  EXPECT_EQ(s[6], "document.documentElement.classList.toggle('app-off', false)");
}

TEST_F(PushesTest, click_through_sets_the_window_and_pushes_edit_mode) {
  open_overlay();
  set_click_through(*app, false);
  EXPECT_FALSE(desk().window("overlay")->click_through);
  set_click_through(*app, true);
  EXPECT_TRUE(desk().window("overlay")->click_through);
  // Edit mode is the inverse of click-through: a window that takes clicks is being edited, so
  // false pushes true.
  EXPECT_EQ(sent(), (std::vector<std::string>{"window.setEditMode && window.setEditMode(true)",
                                              "window.setEditMode && window.setEditMode(false)"}));
  // A refused pass-through change still stores and pushes the flag.
  desk().fail_click_through = true;
  set_click_through(*app, false);
  EXPECT_FALSE(state->click_through.copy());
  EXPECT_EQ(sent().back(), "window.setEditMode && window.setEditMode(true)");
}

}  // namespace
}  // namespace skryer
