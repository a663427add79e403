/*
 * Tests the overlay and settings windows, the tray and the message box on a fake desktop that
 * records each call as text. The settings window is created hidden, placed and shown by the first
 * fit_settings_window, and closed by a background thread that watches where the focus went and
 * posts the close to the main loop. Tests of closing therefore wait in real time and drain the
 * loop, while the pause before reopening runs on a fake clock moved by hand. The pure placement
 * and scale functions are checked first, without any window.
 */
#include "shell/shell_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/shell_hotkeys.h"
#include "shell/tray.h"
#include "steam/connect_job.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::Rect;
using platform::WindowEvent;

TEST(SettingsPlacement, puts_the_card_in_the_bottom_right_corner_and_cuts_a_tall_one) {
  struct Case {
    Rect work;
    double s, w, h;
    int32_t left, top, width, height;
  };
  // The window reaches 16·s past the right edge of the work area and 36·s past its bottom. First
  // row: left = 1920 - 388 + 16 = 1548, top = 1040 - 600 + 36 = 476. The last row shows that each
  // number is rounded from the exact value: 101 · 1.5 = 151.5 gives a width of 152, and 1000 -
  // 151.5 + 24 = 872.5 gives a left of 873, not 872.
  const Case cases[] = {
      // 1920 x 1040 work area, scale 1: the card's visible edge 8 px from the right and the taskbar.
      {{0, 0, 1920, 1040}, 1.0, 388, 600, 1548, 476, 388, 600},
      {{0, 0, 2880, 1560}, 1.5, 388, 600, 2322, 714, 582, 900},
      {{1920, 40, 1280, 984}, 1.0, 300, 200, 2916, 860, 300, 200},
      // Taller than the work area: top at Y - 16·s, bottom stays at Y + Ha + 36·s.
      {{0, 0, 1920, 1040}, 1.0, 388, 1200, 1548, -16, 388, 1092},
      {{0, 30, 1920, 1000}, 2.0, 388, 600, 1176, -2, 776, 1104},
      // Halves go away from zero.
      {{0, 0, 1000, 1000}, 1.5, 101, 101, 873, 903, 152, 152},
  };
  for (const Case& c : cases) {
    SettingsPlacement p = settings_window_placement(c.work, c.s, c.w, c.h);
    EXPECT_EQ(p.left, c.left) << c.w << "x" << c.h << "@" << c.s;
    EXPECT_EQ(p.top, c.top) << c.w << "x" << c.h << "@" << c.s;
    EXPECT_EQ(p.width, c.width) << c.w << "x" << c.h << "@" << c.s;
    EXPECT_EQ(p.height, c.height) << c.w << "x" << c.h << "@" << c.s;
    // Holds for the rows that were cut: the top moved down to its limit and the height shrank by
    // the same amount, so the bottom edge stayed where it was.
    if (c.top < c.work.y) {
      EXPECT_EQ(p.top + p.height, c.work.y + c.work.height + std::lround(36 * c.s));
    }
  }
}

TEST(SettingsPlacement, saturates_huge_sizes_and_zeroes_non_numbers) {
  double nan = std::numeric_limits<double>::quiet_NaN();
  SettingsPlacement p = settings_window_placement({0, 0, 1920, 1040}, 1.0, nan, 1e300);
  // The width is not a number, so the left edge computed from it is none either, and both become
  // 0.
  EXPECT_EQ(p.width, 0);
  EXPECT_EQ(p.left, 0);
  EXPECT_EQ(p.top, -16);
  // The cut works on the saturated numbers.
  EXPECT_EQ(p.height, std::numeric_limits<int32_t>::max() - (-16 - std::numeric_limits<int32_t>::min()));
}

TEST(SettingsScale, takes_the_pages_ratio_only_within_half_to_eight) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::optional<double> dpr;
    double expected;
  };
  // Both ends count as inside: 0.5 and 8.0 are taken as given. Anything else, a missing ratio
  // included, yields the second argument, here 1.5.
  const Case cases[] = {{std::nullopt, 1.5}, {0.4, 1.5}, {0.5, 0.5}, {2.0, 2.0}, {8.0, 8.0},
                        {9.0, 1.5},          {nan, 1.5}, {inf, 1.5}, {-1.0, 1.5}};
  for (const Case& c : cases) EXPECT_EQ(settings_window_scale(c.dpr, 1.5), c.expected);
}

// Helpers for the focus-loss thread, which runs beside the test in real time. To prove that the
// window stays, a test lets the full wait pass; to prove that it closes, it gives a generous limit
// and goes on as soon as the window is gone.
class ShellWindowsTest : public test::ShellTest {
 protected:
  // Waits until the focus-loss thread has looked whether our own window is
  // in front (it looks kFocusLossWaitMs after the event, however late a busy
  // machine lets it run), so that what the test changes next comes after.
  void wait_for_the_first_look(int looks_before) {
    // The count must be read before the event is sent; read afterwards, it might already include
    // the look, and this would wait in vain until the limit.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (desk().self_looks.load() == looks_before && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(desk().self_looks.load(), looks_before) << "the focus-loss thread never looked";
  }

  // Runs what the focus-loss thread posted; it posts after 150 ms, or never.
  bool run_posted_within(int ms) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      // The window goes away while the loop is drained, so this check sees the result of the round
      // before.
      if (desk().window_exists("settings") == false) return true;
      loop().drain();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Takes in a close that was posted during the last sleep.
    loop().drain();
    return !desk().window_exists("settings");
  }
};

TEST_F(ShellWindowsTest, overlay_window_covers_the_primary_monitor_and_lets_the_mouse_through) {
  // The monitor is 1200 high and its work area 1160, and it lies left of the origin, so the
  // expected calls show that the full bounds are used and that a negative position is kept.
  desk().primary = platform::Monitor{{-1920, 0, 1920, 1200}, {-1920, 0, 1920, 1160}, 1.0};
  ASSERT_TRUE(create_overlay_window(*app));
  auto w = desk().window("overlay");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.url, "http://127.0.0.1:3939/");
  EXPECT_EQ(w->options.title, "Skryer");
  EXPECT_TRUE(w->options.transparent && w->options.always_on_top && w->options.visible);
  EXPECT_FALSE(w->options.decorations || w->options.in_taskbar || w->options.resizable || w->options.takes_focus);
  EXPECT_TRUE(w->click_through);
  EXPECT_EQ(desk().calls(), (std::vector<std::string>{"create overlay", "position overlay -1920,0",
                                                      "size overlay 1920x1200 physical", "click_through overlay on"}));
  // Each finished load pushes everything again and asks for the drawn boxes.
  desk().finish_load("overlay");
  desk().finish_load("overlay");
  // Seven scripts for each of the two loads.
  EXPECT_EQ(desk().scripts("overlay").size(), 14u);
  EXPECT_EQ(desk().scripts("overlay").back(), "window.reportBoxes && window.reportBoxes()");
}

TEST_F(ShellWindowsTest, overlay_window_failures_fail_the_start_but_a_missing_monitor_does_not) {
  // No monitor is a valid answer: the window is created without being placed or sized. In the
  // table below fail_primary makes the question itself fail, and that fails the start.
  desk().primary = std::nullopt;
  ASSERT_TRUE(create_overlay_window(*app));
  EXPECT_EQ(desk().calls(), (std::vector<std::string>{"create overlay", "click_through overlay on"}));

  struct Case {
    bool create, primary, click_through;
  };
  for (Case c : {Case{true, false, false}, Case{false, true, false}, Case{false, false, true}}) {
    // A new desktop for each row, so that one failure is tested at a time. The fixture's desktop
    // is installed again before this one goes out of scope.
    platform::FakeDesktop other;
    platform::install_desktop(&other);
    other.fail_create = c.create;
    other.fail_primary = c.primary;
    other.fail_click_through = c.click_through;
    EXPECT_FALSE(create_overlay_window(*app));
    platform::install_desktop(&desk());
  }
}

TEST_F(ShellWindowsTest, settings_window_opens_hidden_then_the_resize_places_and_shows_it) {
  ASSERT_TRUE(create_overlay_window(*app));
  desk().clear_calls();
  desk().clear_scripts();
  open_settings_window(*app);
  auto w = desk().window("settings");
  ASSERT_TRUE(w);
  EXPECT_EQ(w->options.url, "http://127.0.0.1:3939/settings");
  EXPECT_EQ(w->options.title, "Skryer — настройки");
  EXPECT_EQ(w->options.width, 388);
  EXPECT_EQ(w->options.height, 600);
  // It stays hidden until its page reports a size, which the fit below stands for.
  EXPECT_FALSE(w->visible);
  EXPECT_TRUE(w->options.takes_focus && w->options.transparent && w->options.always_on_top);
  EXPECT_FALSE(w->options.decorations || w->options.in_taskbar || w->options.resizable);
  EXPECT_EQ(desk().scripts("overlay"), std::vector<std::string>{"window.setPreview && window.setPreview(true)"});

  // The first fit places the window and then shows it; the second one only moves it. The ratio 0.4
  // is out of range, so the monitor's scale of 1 is used: top = 1040 - 500 + 36 = 576.
  fit_settings_window(*app, 388, 600, std::nullopt);
  fit_settings_window(*app, 388, 500, 0.4);
  EXPECT_EQ(desk().calls(), (std::vector<std::string>{"create settings", "move_resize settings 1548,476 388x600",
                                                      "present settings", "move_resize settings 1548,576 388x500"}));
  EXPECT_TRUE(desk().window("settings")->visible);

  // Opening again only brings it forward.
  desk().clear_calls();
  open_settings_window(*app);
  EXPECT_EQ(desk().calls(), std::vector<std::string>{"present settings"});
}

TEST_F(ShellWindowsTest, fit_falls_back_to_the_primary_monitor_then_to_a_plain_size) {
  open_settings_window(*app);
  desk().fail_window_monitor = true;
  desk().primary = platform::Monitor{{0, 0, 3840, 2160}, {0, 0, 3840, 2100}, 2.0};
  // When moving and resizing in one call fails, the same numbers go out as two calls, size first
  // and position second.
  desk().fail_move_resize = true;
  desk().clear_calls();
  // At scale 2 the size is 776 x 1200, left = 3840 - 776 + 32 = 3096 and top = 2100 - 1200 + 72 =
  // 972.
  fit_settings_window(*app, 388, 600, std::nullopt);
  EXPECT_EQ(desk().calls(),
            (std::vector<std::string>{"move_resize settings 3096,972 776x1200", "size settings 776x1200 physical",
                                      "position settings 3096,972", "present settings"}));

  desk().fail_primary = true;
  desk().clear_calls();
  // With no monitor known there is nothing to place the window against, so just the size is set,
  // in logical pixels: 300.4 and 200.6 become 300 and 201, and the ratio of 2.0 is not applied.
  // The window was shown by the fit before, so it is not presented again.
  fit_settings_window(*app, 300.4, 200.6, 2.0);
  EXPECT_EQ(desk().calls(), std::vector<std::string>{"size settings 300x201 logical"});

  desk().destroy("settings");
  desk().clear_calls();
  // A late request from a page whose window is gone has no effect.
  fit_settings_window(*app, 388, 600, std::nullopt);
  EXPECT_TRUE(desk().calls().empty());
}

TEST_F(ShellWindowsTest, focus_loss_closes_the_window_and_blocks_reopening_for_400_ms) {
  open_settings_window(*app);
  fit_settings_window(*app, 388, 600, std::nullopt);
  desk().send_event("settings", WindowEvent::unfocused);
  ASSERT_TRUE(run_posted_within(3000));
  // The fake clock stands still during the real wait, so the noted time can be compared exactly.
  int64_t closed = time.clock.steady_ms();
  EXPECT_EQ(state->settings_closed_at.copy(), closed);
  EXPECT_EQ(desk().scripts("overlay"), std::vector<std::string>{});  // no overlay window: nothing sent

  desk().clear_calls();
  // At 399 ms the request is dropped; one millisecond later, at 400, it creates the window.
  time.clock.advance_steady_ms(399);
  open_settings_window(*app);
  EXPECT_TRUE(desk().calls().empty());
  time.clock.advance_steady_ms(1);
  open_settings_window(*app);
  EXPECT_EQ(desk().calls(), std::vector<std::string>{"create settings"});
  // Opening does not erase the time of the last close.
  EXPECT_EQ(state->settings_closed_at.copy(), closed);
}

TEST_F(ShellWindowsTest, focus_moving_to_our_own_window_or_during_the_connect_job_keeps_it_open) {
  open_settings_window(*app);
  desk().self_in_front = true;
  int looks = desk().self_looks.load();
  desk().send_event("settings", WindowEvent::unfocused);
  // The first look must have seen our own window in front before the next part changes that
  // answer.
  wait_for_the_first_look(looks);
  EXPECT_FALSE(run_posted_within(400));
  desk().self_in_front = false;
  // Now our window is not in front, so the running job alone keeps the settings window open.
  set_connect_job_running(true);
  desk().send_event("settings", WindowEvent::unfocused);
  EXPECT_FALSE(run_posted_within(400));
  // Put back because the flag is set outside the fixture and would carry over to later tests.
  set_connect_job_running(false);
  EXPECT_FALSE(state->settings_closed_at.copy());
  // Gaining the focus does nothing.
  desk().send_event("settings", WindowEvent::focused);
  EXPECT_TRUE(desk().window_exists("settings"));
}

TEST_F(ShellWindowsTest, after_our_own_box_the_window_closes_once_another_program_has_the_focus) {
  // The box takes the focus; when it closes, the focus may go to nobody and
  // the window gets no focus event of its own.
  open_settings_window(*app);
  fit_settings_window(*app, 388, 600, std::nullopt);
  // Our own program is in front, which stands for the open box.
  desk().set_foreground(3, "/usr/bin/skryer");
  desk().self_in_front = true;
  int looks = desk().self_looks.load();
  desk().send_event("settings", WindowEvent::unfocused);
  wait_for_the_first_look(looks);
  EXPECT_FALSE(run_posted_within(400));
  desk().self_in_front = false;
  // The box is gone and nobody has the focus: that is no reason to close, but the watch goes on.
  desk().set_foreground(std::nullopt, std::nullopt);
  EXPECT_FALSE(run_posted_within(400));
  // The change of the foreground program is enough; no second focus event is sent.
  desk().set_foreground(9, "/games/dota2");
  ASSERT_TRUE(run_posted_within(5000));
  EXPECT_TRUE(state->settings_closed_at.copy());
}

TEST_F(ShellWindowsTest, during_the_connect_job_the_window_stays_and_closes_when_the_job_ends_elsewhere) {
  open_settings_window(*app);
  set_connect_job_running(true);
  // The game is in front from the start, so the job is the one thing that holds the window.
  desk().set_foreground(9, "/games/dota2");
  desk().send_event("settings", WindowEvent::unfocused);
  EXPECT_FALSE(run_posted_within(400));
  // No further event follows: the watch begun by the focus loss notices by itself that the job has
  // ended.
  set_connect_job_running(false);
  ASSERT_TRUE(run_posted_within(5000));
}

TEST_F(ShellWindowsTest, the_window_taking_the_focus_back_ends_the_watch_of_its_focus_loss) {
  open_settings_window(*app);
  desk().set_foreground(3, "/usr/bin/skryer");
  desk().self_in_front = true;
  int looks = desk().self_looks.load();
  desk().send_event("settings", WindowEvent::unfocused);
  wait_for_the_first_look(looks);
  EXPECT_FALSE(run_posted_within(400));
  // Ends the watch, which would otherwise close the window as soon as the game is in front below.
  desk().send_event("settings", WindowEvent::focused);
  // Another program in front without a focus loss of the window: no close.
  desk().self_in_front = false;
  desk().set_foreground(9, "/games/dota2");
  EXPECT_FALSE(run_posted_within(400));
  // A new focus loss starts a new watch, and this time the game in front closes the window.
  desk().send_event("settings", WindowEvent::unfocused);
  ASSERT_TRUE(run_posted_within(5000));
}

TEST_F(ShellWindowsTest, a_window_closed_otherwise_right_after_losing_the_focus_notes_no_close) {
  // The window manager's close: the focus goes first, then the window.
  open_settings_window(*app);
  desk().send_event("settings", WindowEvent::unfocused);
  // Destroyed before the thread's wait is over, so its look comes when this window no longer
  // exists.
  desk().destroy("settings");
  // And a new window opened at once is not closed by the old focus loss.
  open_settings_window(*app);
  // Sleeps past the moment at which the old focus loss would act, and the drain then runs whatever
  // it posted.
  std::this_thread::sleep_for(std::chrono::milliseconds(kFocusLossWaitMs + 100));
  loop().drain();
  EXPECT_TRUE(desk().window_exists("settings"));
  // No close was noted, and so the second opening was not held back by the 400 ms pause.
  EXPECT_FALSE(state->settings_closed_at.copy());
}

TEST_F(ShellWindowsTest, a_window_kept_from_the_focus_closes_once_another_program_stays_in_front) {
  // The window manager shows the window but leaves the game the keyboard.
  desk().set_foreground(9, "/games/dota2");
  open_settings_window(*app, platform::UserAction{77, ""});
  // The window is shown but gets no focused event, which is how a refused focus looks to the
  // program.
  fit_settings_window(*app, 388, 600, std::nullopt);
  ASSERT_TRUE(run_posted_within(kFocusRefusedMs + 5000));
  EXPECT_TRUE(state->settings_closed_at.copy());

  // The window that takes the focus stays, though the game comes to the
  // front without the window's knowing, and the connect job holds it too.
  struct Case {
    const char* name;
    bool focused;
    bool connect_job;
  };
  const Case cases[] = {{"focused", true, false}, {"connect job", false, true}};
  for (const Case& c : cases) {
    // The close above was noted on the fake clock, which must pass the reopening pause or the
    // window would not open.
    time.clock.advance_steady_ms(kSettingsReopenMs);
    open_settings_window(*app);
    fit_settings_window(*app, 388, 600, std::nullopt);
    if (c.focused) desk().send_event("settings", WindowEvent::focused);
    set_connect_job_running(c.connect_job);
    // Waits longer than the time after which a refused focus closes the window.
    EXPECT_FALSE(run_posted_within(kFocusRefusedMs + 500)) << c.name;
    set_connect_job_running(false);
    // The next row needs a new window; opening while this one exists would just bring it forward.
    desk().destroy("settings");
  }
}

TEST_F(ShellWindowsTest, destroying_the_settings_window_ends_the_preview_and_the_update_note) {
  ASSERT_TRUE(create_overlay_window(*app));
  state->updated_from.set("0.2.21");
  open_settings_window(*app);
  desk().clear_scripts();
  desk().destroy("settings");
  EXPECT_EQ(desk().scripts("overlay"), std::vector<std::string>{"window.setPreview && window.setPreview(false)"});
  EXPECT_FALSE(state->updated_from.copy());
  // Just a close by focus loss notes the time, so after this one the window may be opened again at
  // once.
  EXPECT_FALSE(state->settings_closed_at.copy());
}

TEST_F(ShellWindowsTest, a_second_start_notes_its_version_and_opens_or_focuses_the_settings_window) {
  on_second_instance(*app, {"/opt/skryer", "--autostart", "--updated-from", "1.2.3"}, "/home", "launcher-7_TIME901");
  EXPECT_EQ(state->updated_from.copy(), "1.2.3");
  EXPECT_FALSE(desk().window_exists("settings"));  // posted to the main thread
  loop().drain();
  EXPECT_TRUE(desk().window_exists("settings"));
  // Shown, once its page asks for a size, for that start.
  fit_settings_window(*app, 388, 600, std::nullopt);
  // The token of the second start is kept until the window is first shown and is then handed over
  // with that call.
  EXPECT_EQ(desk().presents(), (std::vector<platform::UserAction>{{0, "launcher-7_TIME901"}}));

  struct Case {
    std::vector<std::string> args;
    const char* kept;
  };
  // A version with a letter and an option without a value leave the earlier 1.2.3 in place, so
  // these rows rely on the state before them. When the option is given twice the first value wins.
  const Case cases[] = {{{"skryer", "--updated-from", "1.2.3a"}, "1.2.3"},
                        {{"skryer", "--updated-from"}, "1.2.3"},
                        {{"skryer", "--updated-from", "0.3", "--updated-from", "9"}, "0.3"}};
  for (const Case& c : cases) {
    desk().clear_calls();
    on_second_instance(*app, c.args, "", "");
    loop().drain();
    EXPECT_EQ(state->updated_from.copy(), c.kept);
    // The window is still open from the first part, so it is brought forward and not created.
    EXPECT_EQ(desk().calls(), std::vector<std::string>{"present settings"});
    // With an empty token the window is presented for no particular action, not with the token
    // left from the earlier start.
    EXPECT_EQ(desk().presents().back(), platform::UserAction{});
  }
}

TEST_F(ShellWindowsTest, start_builds_overlay_tray_and_the_three_fixed_hotkeys) {
  // Taken before the registering, so that Ctrl+Shift+E is refused and the other two still go
  // through.
  desk().taken = {platform::KeyCombo{true, true, false, "E"}};
  ASSERT_TRUE(create_overlay_window(*app));
  ASSERT_TRUE(build_tray(*app));
  register_fixed_hotkeys(*app);
  EXPECT_TRUE(desk().window_exists("overlay"));
  auto tray = desk().tray();
  ASSERT_TRUE(tray);
  EXPECT_EQ(tray->tooltip, "Skryer");
  std::vector<std::string> ids;
  for (const auto& e : tray->menu) ids.push_back(e.id);
  // The entry with the empty id is part of the menu but has no text in the list checked below.
  EXPECT_EQ(ids, (std::vector<std::string>{"settings", "show", "site", "", "quit"}));
  auto items = state->tray_items.copy();
  ASSERT_TRUE(items);
  EXPECT_EQ(desk().tray_texts(),
            (std::map<std::string, std::string>{
                {"quit", "Quit"}, {"settings", "Settings"}, {"show", "Hide overlay"}, {"site", "Stats"}}));
  // The taken one is skipped silently.
  EXPECT_EQ(desk().hotkeys(), (std::vector<platform::KeyCombo>{{true, true, false, "R"}, {true, true, false, "L"}}));
  // A tray that cannot be built fails the step.
  platform::FakeDesktop other;
  other.fail_tray = true;
  platform::install_desktop(&other);
  EXPECT_FALSE(build_tray(*app));
  platform::install_desktop(&desk());
}

TEST_F(ShellWindowsTest, message_box_has_the_program_caption) {
  // The fake gives this answer at once instead of waiting for a user.
  desk().next_answer = platform::MessageAnswer::yes;
  EXPECT_EQ(
      show_message_box("Перезапустить Steam?", {platform::MessageButtons::yes_no, platform::MessageIcon::question}),
      platform::MessageAnswer::yes);
  EXPECT_EQ(desk().message_boxes(), std::vector<std::string>{"Skryer: Перезапустить Steam?"});
}

}  // namespace
}  // namespace skryer
