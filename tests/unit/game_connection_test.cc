/*
 * Runs the Dota connection check and the connect job against a fake desktop, a fake Steam system
 * and a Steam tree on disk. A test lays out accounts, launch options and the cfg, calls
 * check_dota_connection or connect_to_dota, or starts the job through start_connect_dota_once or a
 * link command, and then reads the outcome from connection_gaps, the log, the scripts sent to
 * windows and the message boxes. The log file, the memory of the first check and the job flag are
 * not members of the fixture. So log assertions compare a count taken before with one taken after,
 * and the fixture resets the other two.
 */
#include "steam/game_connection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "settings_page/page_commands.h"
#include "steam/connect_job.h"
#include "steam/gsi_config.h"
#include "steam_tree.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

// The two differ only by the option behind "-novid". The job must turn the first text into exactly
// the second, so existing launch options have to survive.
const std::string kAccountPlain = test::account_with_options("-novid");
const std::string kAccountWithOption = test::account_with_options("-novid -gamestateintegration");

const std::string kConnectedLine = "Dota connected: launch option and cfg are in place";
// Builds the line from the two counts alone: different accounts with equal counts give the same
// text, as in warn_line(2, 1) for 222 and 333 or for 111 and 333.
std::string warn_line(int accounts, int folders) {
  return "Dota not fully connected: " + std::to_string(accounts) + " Steam account(s) without the launch option, " +
         std::to_string(folders) + " Dota folder(s) without the cfg";
}

// The box texts are compared whole, after the "Skryer: " prefix is cut off. Tests that set no
// language expect these English ones.
constexpr std::string_view kBoxOkEn = "Done: Dota 2 is connected to the overlay for all Steam accounts on this PC.";
constexpr std::string_view kBoxSEn =
    "The launch option was not added: Steam is still open.\n\nAdd it manually: Steam → Library → Dota 2 → Properties "
    "→ Launch Options:\n-gamestateintegration";
constexpr std::string_view kBoxQEn =
    "For Dota 2 to send data to the overlay, -gamestateintegration must be added to the Dota launch options. Steam "
    "only allows changing them while it is closed.\n\nClose Steam, add the option and open Steam again?\n\nDon't want "
    "to close Steam now? Click “No”. You can add the option later with the “Connect” button or manually (Steam → "
    "Library → Dota 2 → Properties → Launch Options).";
constexpr std::string_view kBoxDEn =
    "Quit Dota 2 first: Steam applies the launch option only the next time the game starts.";
constexpr std::string_view kBoxNEn = "Dota 2 was not found in your Steam libraries.";
constexpr std::string_view kBoxWEn =
    "Could not write the config file to the Dota 2 folder. Close Dota 2 and try again.";

// Each test starts with an overlay window, a Steam folder without accounts and one game folder
// that has no cfg yet, so a check finds one missing cfg unless the test writes it.
class GameConnectionTest : public test::ShellTest {
 protected:
  GameConnectionTest() {
    // The first check logs its result even if nothing changed. Without this, a test whose counts
    // equal those of the test before it would see no line.
    forget_first_connection_check();
    (void)test::global_log_file();
    // The window has to exist for last_push to find the scripts sent to it.
    platform::WindowOptions overlay;
    overlay.label = "overlay";
    EXPECT_TRUE(desk().create_window(std::move(overlay)));
    steam_fake().set_folder(steam.root());
    game = steam.add_game(steam.root());
  }
  // A test that stops at a failed assertion could leave the flag set, and the next test's link
  // command would then start no job.
  ~GameConnectionTest() override { set_connect_job_running(false); }

  platform::FakeSteamSystem& steam_fake() { return fake.platform.steam_fake; }
  // How often the text stands in the log so far.
  size_t logged(const std::string& text) {
    // Reads the whole file anew, so lines from earlier tests count too. Callers take a number
    // before the action and expect it to grow by one.
    std::string log = test::read_text(test::global_log_file());
    size_t n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  std::vector<std::string> boxes() {
    std::vector<std::string> out;
    for (const std::string& b : desk().message_boxes()) {
      // The prefix is eight characters long, which is what substr(8) cuts. A mismatch is reported
      // but does not stop the loop, and a text shorter than eight characters would make substr
      // throw.
      EXPECT_EQ(b.rfind("Skryer: ", 0), 0u) << b;
      out.push_back(b.substr(8));
    }
    return out;
  }
  // Gives only the newest script, and an empty text when nothing was sent, so that a comparison
  // fails instead of back() reading an empty list.
  std::string last_push() {
    auto scripts = desk().scripts("overlay");
    return scripts.empty() ? "" : scripts.back();
  }
  void write_current_cfg() { test::write_text(gsi_config_path(game), gsi_config_text()); }
  bool wait_for_job_end() {
    // Looks every 10 ms for up to 500 rounds, about five seconds, so a job that hangs gives false
    // instead of blocking the run.
    for (int i = 0; i < 500 && connect_job_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return !connect_job_running();
  }

  // Built from dir of the base class, and before the constructor body runs, which already uses
  // steam.root().
  test::SteamTree steam{dir.path() / "Steam"};
  fs::path game;
};

TEST_F(GameConnectionTest, without_steam_there_is_no_gap_and_one_line) {
  // Without a Steam folder nothing can be missing, so the check reports the connected state
  // although no cfg was written.
  steam_fake().set_folder(std::nullopt);
  // Stale gaps from an earlier state: the check must replace them, not add to them.
  state->connection_gaps.set(ConnectionGaps{{"9"}, 2});
  size_t before = logged(kConnectedLine);
  check_dota_connection(*app);
  check_dota_connection(*app);
  EXPECT_EQ(logged(kConnectedLine), before + 1);
  auto gaps = state->connection_gaps.copy();
  EXPECT_TRUE(gaps.accounts.empty());
  EXPECT_EQ(gaps.cfg_missing, 0u);
  EXPECT_EQ(last_push(), "window.setDota && window.setDota({missing:false})");
}

TEST_F(GameConnectionTest, logs_at_the_first_check_and_on_every_change_of_a_count) {
  steam.add_account("111", kAccountWithOption);
  steam.add_account("222", kAccountPlain);
  // A damaged account file tells nothing of the option: not connected.
  steam.add_account("333", "broken {");
  // Sorted, so that the test does not depend on the order in which the accounts are found.
  auto sorted_accounts = [&] {
    auto accounts = state->connection_gaps.copy().accounts;
    std::sort(accounts.begin(), accounts.end());
    return accounts;
  };
  // Two accounts: 222 lacks the option and 333 cannot be read. One folder: the fixture's game has
  // no cfg.
  const std::string one = warn_line(2, 1);
  size_t before = logged(one);
  check_dota_connection(*app);
  EXPECT_EQ(logged(one), before + 1);
  EXPECT_EQ(sorted_accounts(), (std::vector<std::string>{"222", "333"}));
  EXPECT_EQ(state->connection_gaps.copy().cfg_missing, 1u);
  EXPECT_EQ(last_push(), "window.setDota && window.setDota({missing:true})");

  // The same counts for another account: no line, the new account stored.
  steam.add_account("111", kAccountPlain);
  // 111 lost the option and 222 gained it, so the counts stay at 2 and 1. Only the stored names
  // show the difference.
  steam.add_account("222", kAccountWithOption);
  check_dota_connection(*app);
  EXPECT_EQ(logged(one), before + 1);
  EXPECT_EQ(sorted_accounts(), (std::vector<std::string>{"111", "333"}));

  // The user removed the option from the other account too.
  steam.add_account("222", kAccountPlain);
  // Now 111, 222 and 333 all count, so the number rises from 2 to 3 and a new line is due.
  const std::string two = warn_line(3, 1);
  size_t two_before = logged(two);
  check_dota_connection(*app);
  EXPECT_EQ(logged(two), two_before + 1);

  // With every gap closed the change is logged once. The second check finds the same counts and
  // adds nothing.
  steam.add_account("111", kAccountWithOption);
  steam.add_account("222", kAccountWithOption);
  steam.add_account("333", kAccountWithOption);
  write_current_cfg();
  size_t ok_before = logged(kConnectedLine);
  check_dota_connection(*app);
  check_dota_connection(*app);
  EXPECT_EQ(logged(kConnectedLine), ok_before + 1);
  EXPECT_EQ(last_push(), "window.setDota && window.setDota({missing:false})");
}

TEST_F(GameConnectionTest, a_damaged_account_file_counts_as_not_connected_and_is_named) {
  write_current_cfg();
  const std::string intact = kAccountWithOption;
  struct Case {
    const char* name;
    std::string text;
  };
  // The text with a NUL inside needs its length of 29 (6 + 1 + 22), since a plain C string would
  // end after "-novid". The binary text is split after \x7f because a hex escape takes in every
  // hex digit that follows, and E is one.
  const Case cases[] = {
      {"cut short", intact.substr(0, intact.size() / 2)},
      {"NUL bytes after the text", intact + std::string(64, '\0')},
      {"NUL bytes inside a value", test::account_with_options(std::string("-novid\0 -gamestateintegration", 29))},
      {"binary that parses as flat pairs", "\x7f" "ELF \x01\x02 \xff\xfe \x10\x11"},
      {"empty", ""},
  };
  bool first = true;
  for (const Case& c : cases) {
    // Each round has the same counts, one account and no folder, so without this only the first
    // round would log.
    forget_first_connection_check();
    // An account of its own per case: the log folds a repeated line.
    fs::remove_all(steam.root() / "userdata");
    // An intact account stands beside the damaged one, so the expected list shows that only the
    // damaged one is counted.
    steam.add_account("111", kAccountWithOption);
    // c refers into the array, so the pointer difference is the index: the ids run from 2220 to
    // 2224.
    const std::string id = "222" + std::to_string(&c - cases);
    fs::path damaged = steam.add_account(id, c.text);
    // The closing line break makes sure that the path ends the line.
    const std::string named = "WARN  Steam account file damaged, counted as not connected: " + damaged.string() + "\n";
    size_t before = logged(named);
    size_t warn_before = logged(warn_line(1, 0));
    check_dota_connection(*app);
    EXPECT_EQ(state->connection_gaps.copy().accounts, std::vector<std::string>{id}) << c.name;
    // The counts line reads the same in each round, so only the first round is held to an exact
    // number.
    if (first) { EXPECT_EQ(logged(warn_line(1, 0)), warn_before + 1) << c.name; }
    EXPECT_EQ(logged(named), before + 1) << c.name;
    EXPECT_EQ(last_push(), "window.setDota && window.setDota({missing:true})") << c.name;
    first = false;
  }
}

TEST_F(GameConnectionTest, connect_job_shows_the_box_for_each_outcome) {
  struct Case {
    const char* name;
    bool game_runs;
    // 0 means Steam is not running. 3 lets Steam run for three looks and then end, so the question
    // comes up first and the wait after Yes succeeds.
    int steam_looks;  // -1: Steam stays open
    MessageAnswer answer;
    bool no_game_folder;
    bool cfg_blocked;
    std::vector<std::string_view> boxes;
    std::vector<MessageIcon> icons;
    // The codes in the table: 0 connected, 1 no game found, 2 option not added, 3 cfg not written.
    int result_code;  // -1: no result line
    // Separate from cfg_written, because the cfg is written even when the user keeps Steam open
    // and the option has to wait.
    bool option_added;
    bool cfg_written;
  };
  // The rows also fix the order of the steps. A running game ends the job before anything is
  // written, and a cfg that cannot be written ends it before the option is added, although Steam
  // is closed. Closing the question box counts as No.
  const Case cases[] = {
      {"game runs", true, 0, MessageAnswer::ok, false, false, {kBoxDEn}, {MessageIcon::warning}, -1, false, false},
      {"Steam closed", false, 0, MessageAnswer::ok, false, false, {kBoxOkEn}, {MessageIcon::info}, 0, true, true},
      {"Steam open, No",
       false,
       -1,
       MessageAnswer::no,
       false,
       false,
       {kBoxQEn, kBoxSEn},
       {MessageIcon::question, MessageIcon::info},
       2,
       false,
       true},
      {"Steam open, box closed",
       false,
       -1,
       MessageAnswer::closed,
       false,
       false,
       {kBoxQEn, kBoxSEn},
       {MessageIcon::question, MessageIcon::info},
       2,
       false,
       true},
      {"Steam open, Yes",
       false,
       3,
       MessageAnswer::yes,
       false,
       false,
       {kBoxQEn, kBoxOkEn},
       {MessageIcon::question, MessageIcon::info},
       0,
       true,
       true},
      {"Steam open, Yes, stays open",
       false,
       -1,
       MessageAnswer::yes,
       false,
       false,
       {kBoxQEn, kBoxSEn},
       {MessageIcon::question, MessageIcon::info},
       2,
       false,
       true},
      {"no game", false, 0, MessageAnswer::ok, true, false, {kBoxNEn}, {MessageIcon::warning}, 1, false, false},
      {"cfg not written", false, 0, MessageAnswer::ok, false, true, {kBoxWEn}, {MessageIcon::warning}, 3, false, false},
  };
  for (const Case& c : cases) {
    // Each case gets a fresh desktop and platform, so boxes and running programs of the case
    // before do not carry over. The Steam folder must therefore be set again.
    platform::ScopedFakeDesktop shown_here;
    platform::ScopedFakePlatform platform_here;
    auto& fake_steam = platform_here.platform.steam_fake;
    fake_steam.set_folder(steam.root());
    // The tree on disk is shared by all cases, so the games and accounts of the case before are
    // removed by hand.
    fs::remove_all(steam.root() / "steamapps/common");
    fs::remove_all(steam.root() / "userdata");
    if (!c.no_game_folder) game = steam.add_game(steam.root());
    // A plain file named cfg takes the place of the folder, so the config cannot be written
    // beneath it.
    if (c.cfg_blocked) test::write_text(game / "game/dota/cfg", "");
    steam.add_account("1", kAccountPlain);
    fake_steam.set_running("dota2", c.game_runs);
    if (c.steam_looks < 0) {
      fake_steam.set_running("steam", true);
    } else {
      fake_steam.run_for_looks("steam", c.steam_looks);
    }
    shown_here.desktop.next_answer = c.answer;
    const std::string result =
        c.result_code < 0 ? "" : "'Connect to Dota': result code " + std::to_string(c.result_code);
    // Without a result line the text is empty, and logged would find an empty text at every
    // position of the log.
    size_t results_before = c.result_code < 0 ? 0 : logged(result);

    set_connect_job_running(true);  // as start_connect_dota_once leaves it
    // Runs on this thread, so everything can be checked right after it returns, with no waiting.
    connect_to_dota(*app);

    EXPECT_FALSE(connect_job_running()) << c.name;
    std::vector<std::string> seen;
    for (const std::string& b : shown_here.desktop.message_boxes()) seen.push_back(b.substr(8));
    EXPECT_EQ(seen, std::vector<std::string>(c.boxes.begin(), c.boxes.end())) << c.name;
    std::vector<MessageIcon> icons;
    for (const auto& style : shown_here.desktop.message_styles()) {
      icons.push_back(style.icon);
      // Only the question offers Yes and No. Every other box has nothing but OK.
      EXPECT_EQ(style.buttons, style.icon == MessageIcon::question ? MessageButtons::yes_no : MessageButtons::ok);
    }
    EXPECT_EQ(icons, c.icons) << c.name;
    if (c.result_code >= 0) {
      EXPECT_EQ(logged(result), results_before + 1) << c.name;
    }
    // Compares the whole file, so nothing but the option may change, and without the option the
    // file must stay as it was.
    EXPECT_EQ(test::read_text(steam.account_file("1")), c.option_added ? kAccountWithOption : kAccountPlain) << c.name;
    if (!c.no_game_folder) {
      EXPECT_EQ(gsi_config_current(game), c.cfg_written) << c.name;
    }
    // The job ends with a check: the gaps reflect the disk.
    EXPECT_EQ(state->connection_gaps.copy().accounts.empty(), c.option_added) << c.name;
  }
}

TEST_F(GameConnectionTest, an_open_settings_window_learns_the_connection_at_each_check_and_when_the_job_ends) {
  steam.add_account("1", kAccountPlain);
  platform::WindowOptions settings;
  settings.label = "settings";
  ASSERT_TRUE(desk().create_window(std::move(settings)));
  auto last_state = [&] {
    auto scripts = desk().scripts("settings");
    return scripts.empty() ? std::string() : scripts.back();
  };
  check_dota_connection(*app);
  // The settings page gets the number of accounts but only a yes or no for the cfg.
  EXPECT_NE(last_state().find(R"("missing":{"accounts":1,"cfg":true})"), std::string::npos) << last_state();

  set_connect_job_running(true);  // as start_connect_dota_once leaves it
  connect_to_dota(*app);
  // The fixture's Steam is not running, so the job goes straight to the success box without a
  // question.
  EXPECT_EQ(boxes(), std::vector<std::string>{std::string(kBoxOkEn)});
  EXPECT_NE(last_state().find(R"("missing":{"accounts":0,"cfg":false})"), std::string::npos) << last_state();
}

TEST_F(GameConnectionTest, boxes_speak_the_settings_language) {
  struct Case {
    const char* lang;
    const char* text;
  };
  const Case cases[] = {
      {"ru", "Готово: Dota 2 подключена к оверлею для всех аккаунтов Steam на этом ПК."},
      {"en", "Done: Dota 2 is connected to the overlay for all Steam accounts on this PC."},
      {"zh", "完成：本机所有 Steam 账户的 Dota 2 都已连接到浮层。"},
  };
  for (const Case& c : cases) {
    platform::ScopedFakeDesktop shown_here;
    state->settings.with([&](Settings& s) { s.lang = c.lang; });
    // There are no accounts here, and from the second round on the cfg is already in place. Both
    // still end in the success box.
    connect_to_dota(*app);
    EXPECT_EQ(shown_here.desktop.message_boxes(), std::vector<std::string>{std::string("Skryer: ") + c.text});
  }
}

TEST_F(GameConnectionTest, link_starts_no_second_job_while_one_runs) {
  // With the game running a job ends at its first box and changes nothing on disk, which keeps the
  // runs short.
  steam_fake().set_running("dota2", true);
  set_connect_job_running(true);
  handle_page_command(*app, *json::parse(R"({"cmd":"link"})"));
  // A job looks for the game, so zero looks show that none began.
  EXPECT_EQ(steam_fake().looks("dota2"), 0);
  EXPECT_TRUE(boxes().empty());

  set_connect_job_running(false);
  handle_page_command(*app, *json::parse(R"({"cmd":"link"})"));
  // The link command runs the job on a thread of its own, so the boxes are complete only after the
  // flag has dropped.
  ASSERT_TRUE(wait_for_job_end());
  EXPECT_EQ(boxes(), std::vector<std::string>{std::string(kBoxDEn)});
  // The next link after the job works again.
  handle_page_command(*app, *json::parse(R"({"cmd":"link"})"));
  ASSERT_TRUE(wait_for_job_end());
  EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(GameConnectionTest, a_failing_job_clears_the_flag) {
  // Makes the job's look at the running programs throw, so that it ends by an exception.
  steam_fake().looks_throw = true;
  size_t before = logged("PANIC in thread 'connect-dota'");
  start_connect_dota_once(*app);
  ASSERT_TRUE(wait_for_job_end());
  // The flag may drop before the line reaches the log, so this waits up to two more seconds for
  // it.
  for (int i = 0; i < 200 && logged("PANIC in thread 'connect-dota'") == before; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(logged("PANIC in thread 'connect-dota'"), before + 1);
  steam_fake().looks_throw = false;
  // The failed run must not block the next one. The warning box shows that the second job really
  // ran.
  steam_fake().set_running("dota2", true);
  start_connect_dota_once(*app);
  ASSERT_TRUE(wait_for_job_end());
  EXPECT_EQ(boxes(), std::vector<std::string>{std::string(kBoxDEn)});
}

}  // namespace
}  // namespace skryer
