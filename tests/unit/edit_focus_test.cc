#include "shell/edit_focus.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "http/server.h"
#include "shell/pushes.h"
#include "shell/shell_hotkeys.h"
#include "shell/ui_poller.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

constexpr uint64_t kGame = 10;
constexpr uint64_t kSettings = 20;
constexpr uint64_t kBrowser = 30;

class EditFocusTest : public test::ShellTest {
 protected:
  EditFocusTest() {
    server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
    app->manage(server);
    platform::WindowOptions options;
    options.label = "overlay";
    EXPECT_TRUE(desk().create_window(std::move(options)));
  }
  // The window manager puts a window in front; the poller looks.
  void in_front(uint64_t window) {
    struct Known {
      uint64_t window;
      const char* image;
      bool ours;
    };
    static constexpr Known kKnown[] = {
        {kGame, "/games/dota2", false}, {kSettings, "/usr/bin/skryer", true}, {kBrowser, "/usr/bin/firefox", false}};
    const Known* k = std::find_if(std::begin(kKnown), std::end(kKnown), [&](const Known& k) { return k.window == window; });
    desk().set_foreground(window, k->image);
    desk().self_in_front = k->ours;
    ui_poll_once(*app, poller);
    loop().drain();
  }
  bool escape_held() {
    auto held = desk().hotkeys();
    return std::find(held.begin(), held.end(), kEditEscape) != held.end();
  }

  std::shared_ptr<http::Server> server;
  UiPollerState poller;
};

TEST_F(EditFocusTest, the_keyboard_goes_back_to_the_game_from_our_own_window_when_edit_mode_ends) {
  struct Case {
    const char* name;
    uint64_t front_at_start;  // the window in front when edit mode begins
    uint64_t front_at_end;
  };
  // Started from the game (the hotkey) or from the settings window (its
  // switch, after the game was in front): in both the game gets the keys.
  const Case cases[] = {{"hotkey in the game, ended from settings", kGame, kSettings},
                        {"switch in settings, ended there", kSettings, kSettings}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    in_front(kGame);
    in_front(c.front_at_start);
    set_click_through(*app, false);
    in_front(c.front_at_end);
    size_t before = desk().activations().size();
    set_click_through(*app, true);
    auto activated = desk().activations();
    ASSERT_EQ(activated.size(), before + 1);
    EXPECT_EQ(activated.back(), kGame);
  }
}

TEST_F(EditFocusTest, the_keyboard_stays_where_the_player_put_it) {
  // The game still has it: nothing to hand back.
  in_front(kGame);
  set_click_through(*app, false);
  set_click_through(*app, true);
  // The player went on to another program during edit mode: it keeps it.
  set_click_through(*app, false);
  in_front(kBrowser);
  set_click_through(*app, true);
  EXPECT_TRUE(desk().activations().empty());
  // Edit mode switched off twice hands back once, then nothing.
  in_front(kGame);
  set_click_through(*app, false);
  in_front(kSettings);
  set_click_through(*app, true);
  set_click_through(*app, true);
  EXPECT_EQ(desk().activations(), std::vector<uint64_t>{kGame});
}

TEST_F(EditFocusTest, no_window_known_before_edit_mode_hands_nothing_back) {
  in_front(kSettings);  // only our own window was ever in front
  set_click_through(*app, false);
  set_click_through(*app, true);
  EXPECT_TRUE(desk().activations().empty());
}

TEST_F(EditFocusTest, escape_ends_edit_mode_from_any_window_and_is_held_only_meanwhile) {
  register_hotkeys(*app);
  EXPECT_FALSE(escape_held());
  in_front(kGame);
  set_click_through(*app, false);
  EXPECT_TRUE(escape_held());
  in_front(kSettings);
  on_global_hotkey(*app, kEditEscape, false);  // a release does nothing
  EXPECT_FALSE(state->click_through.copy());
  on_global_hotkey(*app, kEditEscape, true);
  EXPECT_TRUE(state->click_through.copy());
  EXPECT_TRUE(desk().window("overlay")->click_through);
  EXPECT_FALSE(escape_held());
  EXPECT_EQ(desk().activations(), std::vector<uint64_t>{kGame});
  // Edit mode's hotkey and the page's release end it the same way.
  set_click_through(*app, false);
  EXPECT_TRUE(escape_held());
  server->release_clicks = true;
  ui_poll_once(*app, poller);
  loop().drain();
  EXPECT_TRUE(state->click_through.copy());
  EXPECT_FALSE(escape_held());
}

TEST_F(EditFocusTest, escape_taken_by_another_program_still_lets_edit_mode_begin) {
  desk().taken.push_back(kEditEscape);
  in_front(kGame);
  set_click_through(*app, false);
  EXPECT_FALSE(state->click_through.copy());
  EXPECT_FALSE(desk().window("overlay")->click_through);
  EXPECT_FALSE(escape_held());
  set_click_through(*app, true);
  EXPECT_TRUE(state->click_through.copy());
}

TEST_F(EditFocusTest, the_overlay_is_put_over_another_programs_window_each_cycle_while_shown) {
  in_front(kGame);
  EXPECT_EQ(desk().raises(), 1);
  ui_poll_once(*app, poller);  // the same window: still checked, as a window
  ui_poll_once(*app, poller);  // manager restacks it without a change of focus
  EXPECT_EQ(desk().raises(), 3);
  in_front(kSettings);  // our own window goes over the overlay
  ui_poll_once(*app, poller);
  EXPECT_EQ(desk().raises(), 3);
  EXPECT_EQ(desk().lowerings(), 2);
  in_front(kBrowser);
  EXPECT_EQ(desk().raises(), 4);
  state->visible.set(false);  // the overlay hidden: left where it is
  in_front(kGame);
  EXPECT_EQ(desk().raises(), 4);
  EXPECT_EQ(desk().lowerings(), 2);
}

}  // namespace
}  // namespace skryer
