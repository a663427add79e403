/*
 * Feeds JSON commands, as the settings page would send them, to the command handler and checks
 * their effect on settings, windows and overlay scripts. The fixture opens both windows first and
 * then clears the recorded calls, so each test sees only what its own commands cause. Effects are
 * read from the shared state, the settings file and the fake desktop's records. The last test
 * covers the trimming of report comments on its own.
 */
#include "settings_page/page_commands.h"

#include <gtest/gtest.h>

#include <fstream>

#include "http/server.h"
#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::WindowOptions;

class PageCommandsTest : public test::ShellTest {
 protected:
  PageCommandsTest() {
    WindowOptions overlay;
    overlay.label = "overlay";
    EXPECT_TRUE(desk().create_window(std::move(overlay)));
    open_settings_window(*app);
    // Opening the windows leaves calls and scripts of its own. Without the clearing, the exact
    // lists compared below would include them.
    desk().clear_calls();
    desk().clear_scripts();
  }
  void run(const std::string& text) {
    auto parsed = json::parse(text);
    // A failed ASSERT leaves only this helper, not the test that called it.
    ASSERT_TRUE(parsed) << text;
    handle_page_command(*app, *parsed);
  }
  bool settings_written() { return std::filesystem::exists(state->settings_path); }
  // Everything a command can change, to see that one changed nothing.
  std::string snapshot() {
    // Whether the file exists is part of the text, so a command that saves unchanged values is
    // noticed as well.
    return settings_to_json(state->settings.copy()) + (state->visible.copy() ? " shown" : " hidden") +
           (state->click_through.copy() ? " through" : " takes") + (settings_written() ? " written" : "");
  }
};

TEST_F(PageCommandsTest, malformed_unknown_and_wrong_typed_commands_change_nothing) {
  // Names must match exactly, so "Show" and "show " are unknown. Resize needs both sizes as
  // numbers. "show" with true is well formed but changes nothing, because the overlay is visible
  // from the start.
  const char* cases[] = {
      R"([{"cmd":"show"}])",
      R"("show")",
      R"(null)",
      R"({"on":true})",
      R"({"cmd":5,"on":false})",
      R"({"cmd":"Show","on":false})",
      R"({"cmd":"show "})",
      R"({"cmd":"nothing"})",
      R"({"cmd":""})",
      R"({"cmd":"resize","w":340})",
      R"({"cmd":"resize","w":340,"h":"500"})",
      R"({"cmd":"lang","lang":"de"})",
      R"({"cmd":"lang","lang":""})",
      R"({"cmd":"lang","lang":7})",
      R"({"cmd":"lang"})",
      R"({"cmd":"show","on":true})",
      R"({"cmd":"hotkey","name":"show"})",
      R"({"cmd":"hotkey_enabled","name":1,"on":true})",
  };
  const std::string before = snapshot();
  for (const char* c : cases) {
    run(c);
    EXPECT_EQ(snapshot(), before) << c;
    EXPECT_TRUE(desk().calls().empty()) << c;
    EXPECT_TRUE(desk().scripts("overlay").empty()) << c;
    // Work queued for the loop would take effect only after these checks, so the queue must be
    // empty too.
    EXPECT_EQ(loop().pending(), 0u) << c;
  }
}

TEST_F(PageCommandsTest, resize_fits_the_settings_window_with_the_ratio_only_when_given) {
  // The bottom edge stays put when the height changes: 476 + 600 and 576 + 500 are both 1076. The
  // ratio "2" is a string and is ignored, so the second size is used as given. The numeric 2 in
  // the third command turns 194x250 into 388x500.
  run(R"({"cmd":"resize","w":388,"h":600})");
  run(R"({"cmd":"resize","w":388,"h":500,"dpr":"2"})");
  run(R"({"cmd":"resize","w":194,"h":250,"dpr":2})");
  EXPECT_EQ(desk().calls(), (std::vector<std::string>{"move_resize settings 1548,476 388x600", "present settings",
                                                      "move_resize settings 1548,576 388x500",
                                                      "move_resize settings 1564,612 388x500"}));
}

TEST_F(PageCommandsTest, show_compares_with_visible_and_reads_a_non_boolean_on_as_false) {
  run(R"({"cmd":"show","on":"yes"})");
  EXPECT_FALSE(state->visible.copy());
  EXPECT_EQ(desk().scripts("overlay").size(), 5u);  // the settings push
  // The overlay is already hidden, so the repeat pushes nothing and the script count stays at 5.
  run(R"({"cmd":"show","on":"yes"})");
  EXPECT_FALSE(state->visible.copy());
  EXPECT_EQ(desk().scripts("overlay").size(), 5u);
  run(R"({"cmd":"show","on":true})");
  EXPECT_TRUE(state->visible.copy());
}

TEST_F(PageCommandsTest, edit_mode_takes_clicks_and_focuses_the_settings_window) {
  run(R"({"cmd":"edit","on":true})");
  EXPECT_FALSE(state->click_through.copy());
  // The order matters: the overlay starts to take clicks, then the focus goes to the settings
  // window. Leaving edit mode below moves no focus.
  EXPECT_EQ(desk().calls(), (std::vector<std::string>{"click_through overlay off", "focus settings"}));
  desk().clear_calls();
  // A missing "on" reads as false, so this ends edit mode.
  run(R"({"cmd":"edit"})");
  EXPECT_TRUE(state->click_through.copy());
  EXPECT_EQ(desk().calls(), std::vector<std::string>{"click_through overlay on"});
  EXPECT_EQ(desk().scripts("overlay"), (std::vector<std::string>{"window.setEditMode && window.setEditMode(true)",
                                                                 "window.setEditMode && window.setEditMode(false)"}));
}

TEST_F(PageCommandsTest, lang_stores_a_known_code_saves_and_pushes) {
  run(R"({"cmd":"lang","lang":"zh"})");
  EXPECT_EQ(state->settings.copy().lang, "zh");
  ASSERT_TRUE(settings_written());
  EXPECT_NE(test::read_text(state->settings_path).find(R"("lang": "zh")"), std::string::npos);
  auto scripts = desk().scripts("overlay");
  ASSERT_FALSE(scripts.empty());
  // A search from the back limited to position 0 succeeds only if the script begins with this
  // text.
  EXPECT_EQ(scripts[0].rfind("window.setLang && window.setLang('zh');", 0), 0u);
}

TEST_F(PageCommandsTest, layout_stores_only_right_typed_keys_then_normalises_and_saves) {
  // Numbers out of range are pulled in: scale 7 becomes 2.5 and peek_radius 500 becomes 300, while
  // volume 33.333 is rounded to 33. The strings for top and sound are skipped, so 185 and true
  // remain. The lang key is not part of this command and stays empty.
  run(R"({"cmd":"layout","scale":7,"top":"x","sound":"no","volume":33.333,"side":"right","peek":false,)"
      R"("peek_radius":500,"only_in_game":false,"lang":"zh"})");
  Settings s = state->settings.copy();
  EXPECT_EQ(s.scale, 2.5);
  EXPECT_EQ(s.top, 185.0);
  EXPECT_TRUE(s.sound);
  EXPECT_EQ(s.volume, 33.0);
  EXPECT_EQ(s.side, "right");
  EXPECT_FALSE(s.peek);
  EXPECT_EQ(s.peek_radius, 300.0);
  EXPECT_FALSE(s.only_in_game);
  EXPECT_EQ(s.lang, "");
  ASSERT_TRUE(settings_written());
  EXPECT_NE(test::read_text(state->settings_path).find(R"("scale": 2.5)"), std::string::npos);
  auto scripts = desk().scripts("overlay");
  ASSERT_FALSE(scripts.empty());
  // The overlay receives the values after normalising, not the ones the page sent.
  EXPECT_NE(scripts[0].find(R"("side":"right","scale":2.5,"top":185.0,"sound":true,"volume":33.0)"), std::string::npos)
      << scripts[0];

  run(R"({"cmd":"layout","side":"middle"})");  // stored as given
  EXPECT_EQ(state->settings.copy().side, "middle");
}

TEST_F(PageCommandsTest, auto_switches_the_start_entry_and_ignores_its_error) {
  auto& autostart = fake.platform.autostart_fake;
  run(R"({"cmd":"auto","on":true})");
  EXPECT_TRUE(autostart.enabled);
  // The number 1 is not a boolean, so it reads as false and switches the entry off.
  run(R"({"cmd":"auto","on":1})");
  EXPECT_FALSE(autostart.enabled);
  autostart.fails = true;
  run(R"({"cmd":"auto","on":true})");
  EXPECT_FALSE(autostart.enabled);
}

TEST_F(PageCommandsTest, window_and_program_commands) {
  run(R"({"cmd":"chime"})");
  run(R"({"cmd":"reload"})");
  EXPECT_EQ(desk().scripts("overlay"),
            (std::vector<std::string>{"window.testChime && window.testChime()", "location.reload()"}));
  run(R"({"cmd":"close"})");
  EXPECT_FALSE(desk().window_exists("settings"));
  EXPECT_EQ(desk().calls(), std::vector<std::string>{"close settings"});
  desk().clear_calls();
  // With the window already gone, a second close does nothing.
  run(R"({"cmd":"close"})");
  EXPECT_TRUE(desk().calls().empty());

  // Drops what the earlier commands recorded, so the list compared next holds the quit alone.
  fake.platform.log.clear();
  run(R"({"cmd":"quit"})");
  EXPECT_EQ(fake.platform.log.calls(), std::vector<std::string>{"app.quit"});
}

TEST_F(PageCommandsTest, unlink_writes_its_log_line) {
  auto log = test::global_log_file();
  auto count = [&] {
    size_t n = 0;
    // Goes through every file in the log folder, so the line is found even if the log has moved on
    // to another file.
    for (const auto& entry : std::filesystem::directory_iterator(log.parent_path())) {
      std::string text = test::read_text(entry.path());
      for (size_t at = text.find("signed out of the site"); at != std::string::npos;
           at = text.find("signed out of the site", at + 1)) {
        ++n;
      }
    }
    return n;
  };
  // The folder also holds lines from other tests, so only the difference counts.
  size_t before = count();
  run(R"({"cmd":"unlink"})");
  EXPECT_EQ(count(), before + 1);
}

TEST(ReportComment, trims_and_keeps_the_first_2000_characters) {
  EXPECT_EQ(report_comment("  \t hello \n"), "hello");
  EXPECT_EQ(report_comment(""), "");
  EXPECT_EQ(report_comment(std::string(2500, 'a')), std::string(2000, 'a'));
  std::string cyrillic;
  for (int i = 0; i < 2001; ++i) cyrillic += "ж";
  // The limit counts characters, not bytes: the letter takes two bytes in UTF-8, so 2000 of the
  // 2001 letters are 4000 bytes. The leading blank is trimmed before the cut, otherwise it would
  // use up one of the 2000.
  EXPECT_EQ(report_comment(" " + cyrillic), cyrillic.substr(0, 4000));
}

}  // namespace
}  // namespace skryer
