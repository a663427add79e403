/*
 * Tests the shell's background work one step at a time: whose window is in front, what the server
 * has left for the windows to do, where the cursor is for the overlay page, and which page files
 * have changed. ui_poll_once and page_watch_once are called directly, so no timer or real wait
 * takes part. A poll updates the stored foreground verdict at once but leaves switching the
 * overlay and running page commands to tasks on the main loop; pending() counts them until a test
 * drains the loop.
 */
#include "shell/ui_poller.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "http/server.h"
#include "screen/foreground.h"
#include "settings_page/page_commands.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::WindowOptions;

// With a second argument toggle sets the class instead of flipping it, so sending the same script
// twice does no harm. false removes 'app-off' and shows the overlay.
constexpr const char* kAppOn = "document.documentElement.classList.toggle('app-off', false)";
constexpr const char* kAppOff = "document.documentElement.classList.toggle('app-off', true)";

// Holds the poller's memory across the polls of one test, so a second poll() sees what the first
// one remembered. The server is shared with the app, through which a poll reaches it; tests set
// its flags and queue directly, in place of web requests.
class UiPollerTest : public test::ShellTest {
 protected:
  UiPollerTest() {
    server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
    app->manage(server);
  }
  void open(const std::string& label) {
    WindowOptions options;
    options.label = label;
    ASSERT_TRUE(desk().create_window(std::move(options)));
  }
  void poll() { ui_poll_once(*app, poller); }
  std::vector<std::string> overlay_scripts() { return desk().scripts("overlay"); }

  std::shared_ptr<http::Server> server;
  UiPollerState poller;
};

TEST(GameImage, the_file_name_is_dota2_or_dota2_exe_in_any_letter_case) {
  struct Case {
    const char* path;
    bool game;
  };
  // Only the part after the last slash or backslash counts, and it must match as a whole. That is
  // why ".bak", "notdota2" and " (deleted)" fail, and why a path ending in a slash has no name to
  // match.
  const Case cases[] = {
      {"/home/u/.steam/steam/steamapps/common/dota 2 beta/game/bin/linuxsteamrt64/dota2", true},
      {"C:\\Games\\dota 2 beta\\game\\bin\\win64\\DOTA2.EXE", true},
      {"/opt/wine/drive_c/dota2.exe", true},
      {"/usr/games/Dota2", true},
      {"dota2", true},
      {"/games/dota2.exe.bak", false},
      {"/games/notdota2", false},
      {"/games/dota2/", false},
      {"/games/dota2 (deleted)", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_game_image(c.path), c.game) << c.path;
}

TEST_F(UiPollerTest, foreground_is_game_asks_for_the_image_of_the_window_in_front) {
  EXPECT_FALSE(foreground_is_game());  // no window in front
  desk().set_foreground(7, "/games/dota2");
  EXPECT_TRUE(foreground_is_game());
  desk().set_foreground(7, std::nullopt);  // the process cannot be queried
  EXPECT_FALSE(foreground_is_game());
}

TEST_F(UiPollerTest, another_program_in_front_switches_the_overlay_off_and_the_game_on_again) {
  open("overlay");
  desk().set_foreground(1, "/usr/bin/xterm");
  poll();
  // The poll stores the verdict itself; only the script for the page waits for the main loop.
  EXPECT_FALSE(state->game_foreground.copy());
  ASSERT_EQ(loop().pending(), 1u);
  loop().drain();
  EXPECT_EQ(overlay_scripts(), std::vector<std::string>{kAppOff});

  desk().set_foreground(2, "/games/DOTA2");
  poll();
  loop().drain();
  EXPECT_TRUE(state->game_foreground.copy());
  EXPECT_EQ(overlay_scripts(), (std::vector<std::string>{kAppOff, kAppOn}));
}

TEST_F(UiPollerTest, this_programs_window_in_front_keeps_the_game_foreground_and_posts_nothing) {
  open("overlay");
  desk().set_foreground(1, "/games/dota2");
  poll();  // the first window seen: tested, but the stored value stays true
  EXPECT_EQ(loop().pending(), 0u);
  // The image is not the game and the window is new, so without the self_in_front check this poll
  // would switch the overlay off.
  desk().set_foreground(2, "/usr/bin/skryer");
  desk().self_in_front = true;
  poll();
  EXPECT_TRUE(state->game_foreground.copy());
  EXPECT_EQ(loop().pending(), 0u);
  EXPECT_TRUE(overlay_scripts().empty());
}

TEST_F(UiPollerTest, the_same_window_or_none_in_front_is_not_tested_again) {
  desk().set_foreground(1, "/usr/bin/xterm");
  poll();
  EXPECT_EQ(desk().image_queries(), 1);
  // The image now says game, so a second query would turn the verdict to true. It stays false
  // below, which shows that the handle alone decides.
  desk().set_foreground(1, "/games/dota2");  // same handle: not asked again
  poll();
  desk().set_foreground(std::nullopt, std::nullopt);
  poll();
  EXPECT_EQ(desk().image_queries(), 1);
  EXPECT_FALSE(state->game_foreground.copy());
  // With no window in front the last handle is kept, not cleared.
  EXPECT_EQ(poller.last_window, 1u);
}

TEST_F(UiPollerTest, a_window_gone_from_the_front_is_nobodys_and_a_new_one_under_its_id_is_tested_afresh) {
  open("overlay");
  desk().set_foreground(1, "/games/dota2");
  poll();
  EXPECT_EQ(desk().image_queries(), 1);
  EXPECT_EQ(desk().raises(), 1);
  // The game ended; the system has no window in front: the verdict stays and
  // the overlay is not restacked against a window that is gone.
  desk().set_foreground(std::nullopt, std::nullopt);
  poll();
  poll();
  EXPECT_TRUE(state->game_foreground.copy());
  EXPECT_EQ(desk().image_queries(), 1);
  EXPECT_EQ(desk().raises(), 1);
  // Another program's window under the same system id has a handle of its own.
  desk().set_foreground((uint64_t{4242} << 32) | 1, "/usr/bin/xterm");
  poll();
  // The low 32 bits are 1 as before, so the window only counts as new if all 64 bits are compared.
  EXPECT_EQ(desk().image_queries(), 2);
  EXPECT_FALSE(state->game_foreground.copy());
  loop().drain();
  // The game in front sent no script, because the verdict was true from the start; only the change
  // to false sends one.
  EXPECT_EQ(overlay_scripts(), std::vector<std::string>{kAppOff});
  EXPECT_EQ(desk().raises(), 2);
}

TEST_F(UiPollerTest, with_our_window_in_front_the_overlay_is_kept_over_the_program_in_front_before) {
  open("overlay");
  desk().self_in_front = true;
  desk().set_foreground(1, "/usr/bin/skryer");  // ours, with no other program before
  poll();
  desk().self_in_front = false;
  desk().set_foreground(2, "/games/dota2");
  poll();
  desk().self_in_front = true;
  desk().set_foreground(3, "/usr/bin/skryer");  // the settings window
  poll();
  desk().set_foreground(4, "/usr/bin/skryer");  // a message box
  poll();
  desk().self_in_front = false;
  desk().set_foreground(5, "/usr/bin/xterm");
  poll();
  desk().self_in_front = true;
  desk().set_foreground(6, "/usr/bin/skryer");
  poll();
  EXPECT_EQ(desk().raises(), 2);
  // The first poll finds no earlier program, so it has no window to name. The game (2) then raises
  // the overlay, and our windows 3 and 4 both keep it over 2. After xterm (5) raises it again, our
  // window 6 keeps it over 5. Our own windows never become the program in front before.
  EXPECT_EQ(desk().kept_over(), (std::vector<std::optional<uint64_t>>{std::nullopt, 2, 2, 5}));
}

TEST_F(UiPollerTest, release_clicks_is_seen_once_and_makes_the_overlay_click_through) {
  open("overlay");
  state->click_through.set(false);
  server->release_clicks = true;
  poll();
  // The poll takes the flag back before its task has run. Otherwise the next poll would post the
  // same work again.
  EXPECT_FALSE(server->release_clicks.load());
  ASSERT_EQ(loop().pending(), 1u);
  loop().drain();
  EXPECT_TRUE(state->click_through.copy());
  EXPECT_TRUE(desk().window("overlay")->click_through);
  poll();
  EXPECT_EQ(loop().pending(), 0u);
}

TEST_F(UiPollerTest, queued_commands_run_in_arrival_order_each_as_its_own_task_after_the_other_steps) {
  open("overlay");
  state->visible.set(false);  // no cursor scripts in the way
  desk().set_foreground(1, "/usr/bin/xterm");
  server->release_clicks = true;
  server->page_commands.with([](std::deque<Json>& q) {
    q.push_back(Json::parse(R"({"cmd":"chime"})"));
    q.push_back(Json::parse(R"({"cmd":"reload"})"));
  });
  poll();
  EXPECT_TRUE(server->page_commands.with([](std::deque<Json>& q) { return q.empty(); }));
  // One task for the overlay going off, one for the released clicks and one for each of the two
  // commands.
  EXPECT_EQ(loop().pending(), 4u);
  loop().drain();
  EXPECT_EQ(overlay_scripts(), (std::vector<std::string>{kAppOff, "window.setEditMode && window.setEditMode(false)",
                                                         "window.testChime && window.testChime()",
                                                         "location.reload()"}));
}

TEST_F(UiPollerTest, the_end_carries_out_the_saved_changes_answered_but_not_yet_run_and_refuses_later_ones) {
  open("overlay");
  state->visible.set(false);  // no cursor scripts in the way
  // Puts a command straight into the server's queue, as if a page had sent it.
  auto queue = [&](const char* text) { server->page_commands.with([&](auto& q) { q.push_back(Json::parse(text)); }); };
  queue(R"({"cmd":"layout","scale":1.44})");
  queue(R"({"cmd":"chime"})");
  poll();  // handed to the main thread, whose tasks never run: the loop ended first
  queue(R"({"cmd":"layout","scale":1.6,"top":444})");  // still in the server's queue
  queue(R"({"cmd":"lang","lang":"zh"})");
  queue(R"({"cmd":"reload"})");

  // Has to gather commands from two places: those a poll has already taken out of the server's
  // queue and those still in it. The older ones go first, so the scale of 1.44 is overwritten by
  // 1.6.
  finish_page_commands(*app);
  // Read back from the file, since a change that only reached memory would be lost when the
  // program ends.
  Settings saved = *parse_settings(test::read_text(state->settings_path));
  EXPECT_EQ(saved.scale, 1.6);
  EXPECT_EQ(saved.top, 444.0);
  EXPECT_EQ(saved.lang, "zh");
  // Sounds and reloads end with the program.
  for (const auto& script : overlay_scripts()) {
    EXPECT_EQ(script.find("testChime"), std::string::npos);
    EXPECT_NE(script, "location.reload()");
  }
  EXPECT_TRUE(server->page_commands_closed.load());
  EXPECT_TRUE(server->page_commands.copy().empty());

  // The tasks posted before the end find nothing left to run twice.
  size_t scripts = overlay_scripts().size();
  // The tasks for the first layout and the chime are still in the loop and run now, but their
  // commands have been taken, so no script is added.
  loop().drain();
  EXPECT_EQ(overlay_scripts().size(), scripts);
}

TEST_F(UiPollerTest, the_cursor_is_sent_in_window_pixels_once_per_position) {
  open("overlay");
  desk().set_window_place(std::make_pair(0, 0), 1.5);
  // 301 / 1.5 is 200.67, so 201, and 150 / 1.5 is 100. The later 301.4 and 150.2 give 200.93 and
  // 100.13, the same pixels, so nothing is sent. The comparison is made on the rounded place, not
  // on the raw cursor.
  desk().set_cursor(std::make_pair(301.0, 150.0));
  poll();
  poll();
  desk().set_cursor(std::make_pair(301.4, 150.2));  // rounds to the same place
  poll();
  // The loop was not drained: the cursor script goes out during the poll itself.
  EXPECT_EQ(overlay_scripts(), std::vector<std::string>{"window.onCursor && window.onCursor(201, 100)"});

  desk().set_window_place(std::make_pair(100, -50), 1.0);
  desk().set_cursor(std::make_pair(90.0, 0.0));
  poll();
  // The window's corner is taken off first: 90 - 100 = -10 and 0 - (-50) = 50. A cursor outside
  // the window is sent as well, with a negative place.
  EXPECT_EQ(overlay_scripts().back(), "window.onCursor && window.onCursor(-10, 50)");
}

TEST_F(UiPollerTest, no_cursor_is_sent_while_hidden_without_the_window_or_a_value) {
  desk().set_cursor(std::make_pair(10.0, 10.0));
  poll();  // no overlay window
  open("overlay");
  state->visible.set(false);
  poll();
  EXPECT_TRUE(overlay_scripts().empty());
  // The value from before a first send: a skipped poll must not record the position as sent.
  EXPECT_EQ(poller.last_x, INT32_MIN);

  state->visible.set(true);
  desk().set_window_place(std::make_pair(0, 0), std::nullopt);
  poll();
  desk().set_window_place(std::nullopt, 1.0);
  poll();
  desk().set_window_place(std::make_pair(0, 0), 1.0);
  desk().set_cursor(std::nullopt);
  poll();
  EXPECT_TRUE(overlay_scripts().empty());

  // The same place as in the skipped polls. It still goes out, because none of them remembered it.
  desk().set_cursor(std::make_pair(10.0, 10.0));
  poll();
  EXPECT_EQ(overlay_scripts(), std::vector<std::string>{"window.onCursor && window.onCursor(10, 10)"});
}

TEST(CursorInWindow, rounds_halves_away_from_zero_and_saturates) {
  struct Case {
    double cursor;
    int32_t corner;
    double scale;
    int32_t want;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The result is (cursor - corner) / scale. 3 / 2 is 1.5 and gives 2, while (0 - 1) / 2 is -0.5
  // and gives -1. A scale of 0 makes 5 / 0 infinite, which ends at INT32_MAX, and 0 / 0 is not a
  // number, which gives 0. These cases must be caught before the conversion, since turning such a
  // double into an int32_t is undefined.
  const Case cases[] = {
      {301, 0, 1.5, 201},  {150, 0, 1.5, 100}, {3, 0, 2, 2},       {-3, 0, 2, -2},
      {0, 1, 2, -1},       {1e12, 0, 1, INT32_MAX}, {-1e12, 0, 1, INT32_MIN}, {nan, 0, 1, 0},
      {5, 0, 0, INT32_MAX}, {inf, 0, 1, INT32_MAX}, {0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cursor_in_window(c.cursor, c.corner, c.scale), c.want) << c.cursor << " " << c.corner << " " << c.scale;
  }
}

class PageWatcherTest : public test::ShellTest {
 protected:
  // times[i] belongs to pages[i], and both lists must keep the same order. The times are read
  // after the files are written, so the first look finds no change. The windows use EXPECT_TRUE
  // because ASSERT_TRUE cannot be used in a constructor.
  PageWatcherTest() {
    pages = {{dir.path() / "overlay.html", "overlay"}, {dir.path() / "settings.html", "settings"}};
    test::write_text(pages[0].file, "<p>overlay</p>");
    test::write_text(pages[1].file, "<p>settings</p>");
    for (const auto& p : pages) times.push_back(page_file_time(p.file));
    for (const char* label : {"overlay", "settings"}) {
      WindowOptions options;
      options.label = label;
      EXPECT_TRUE(desk().create_window(std::move(options)));
    }
  }
  // Moves the time itself instead of writing again, since two quick writes can end up with the
  // same file time.
  void touch(const std::filesystem::path& file, int seconds) {
    std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) + std::chrono::seconds(seconds));
  }
  // One look; returns how many scripts each window had when the wait began.
  std::vector<std::pair<size_t, size_t>> look() {
    std::vector<std::pair<size_t, size_t>> at_settle;
    // The callback stands in for the wait between seeing a change and reloading. It notes the
    // script counts at that moment, so a reload sent too early would show.
    page_watch_once(pages, times, [&] {
      at_settle.emplace_back(desk().scripts("overlay").size(), desk().scripts("settings").size());
    });
    return at_settle;
  }

  std::vector<PageWatch> pages;
  std::vector<int64_t> times;
};

TEST_F(PageWatcherTest, a_saved_page_reloads_only_its_window_after_the_wait) {
  EXPECT_GT(times[0], 0);
  // Without a change there is no wait at all.
  EXPECT_TRUE(look().empty());
  touch(pages[0].file, 5);
  auto waits = look();
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_EQ(waits[0], std::make_pair(size_t(0), size_t(0)));  // the reload follows the wait
  EXPECT_EQ(desk().scripts("overlay"), std::vector<std::string>{"location.reload()"});
  EXPECT_TRUE(desk().scripts("settings").empty());
  EXPECT_TRUE(look().empty());
  EXPECT_EQ(kPageWatchMs, 700);
  EXPECT_EQ(kPageSettleMs, 200);
}

TEST_F(PageWatcherTest, removed_and_created_files_reload_and_a_missing_window_is_skipped) {
  std::filesystem::remove(pages[1].file);
  EXPECT_EQ(look().size(), 1u);
  // 0 stands for a file that is not there, so removing one is a change like any other.
  EXPECT_EQ(times[1], 0);
  EXPECT_EQ(desk().scripts("settings"), std::vector<std::string>{"location.reload()"});

  desk().destroy("settings");
  test::write_text(pages[1].file, "<p>again</p>");
  touch(pages[0].file, 5);
  // Both files changed, and each has its own wait, even the one whose window is gone.
  EXPECT_EQ(look().size(), 2u);
  EXPECT_NE(times[1], 0);
  EXPECT_EQ(desk().scripts("overlay"), std::vector<std::string>{"location.reload()"});
  // Still only the script from before the window was destroyed.
  EXPECT_EQ(desk().scripts("settings"), std::vector<std::string>{"location.reload()"});
  // The new time of settings.html was stored although no window could be reloaded; otherwise each
  // look would find the same change again.
  EXPECT_TRUE(look().empty());
}

}  // namespace
}  // namespace skryer
