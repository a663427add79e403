/*
 * Drives the registering and handling of global hotkeys on a fake desktop. register_hotkeys turns
 * the texts in the settings into key combinations and replaces a text it cannot use with the
 * default or with nothing; on_global_hotkey turns a press back into an action. The tests compare
 * the settings in memory, the settings file, the log, the scripts sent to the overlay page and the
 * number of saves. Presses go straight to the handler, so the tests of pressing need no
 * registration first.
 */
#include "shell/shell_hotkeys.h"

#include <gtest/gtest.h>

#include "shell/hotkey_text.h"
#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::KeyCombo;

// The first two flags are Ctrl and Shift, the third is Alt, so cs("J") stands for Ctrl+Shift+J.
KeyCombo cs(std::string key) { return KeyCombo{true, true, false, std::move(key)}; }

class HotkeysTest : public test::ShellTest {
 protected:
  HotkeysTest() {
    log_file = test::global_log_file();
    // Read the credential store as a start does: from then on every save
    // with no token removes the credential, which counts the saves.
    (void)load_settings(dir.path() / "none.json", *state->credentials);
    // Drops the calls made by the load itself, so that saves() starts from zero.
    fake.platform.log.clear();
    // Scripts are recorded per window, so the overlay must exist before a test can look at what
    // was pushed to its page.
    platform::WindowOptions overlay;
    overlay.label = "overlay";
    EXPECT_TRUE(desk().create_window(std::move(overlay)));
  }
  // How often the log holds the line so far.
  size_t logged(const std::string& line) {
    std::string text = test::read_text(log_file);
    size_t n = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
    return n;
  }
  size_t saves() {
    // Credential calls are made in the background, so the count is taken once that work is idle.
    // It grows over the whole test, which is why the table tests compare it with the value before
    // their step.
    EXPECT_TRUE(state->credentials->wait_idle(std::chrono::seconds(60)));
    size_t n = 0;
    for (const auto& c : fake.platform.log.calls()) n += c == "credentials.remove";
    return n;
  }
  void press(const KeyCombo& combo) { on_global_hotkey(*app, combo, true); }
  Settings settings() { return state->settings.copy(); }
  std::vector<KeyCombo> registered() {
    std::vector<KeyCombo> out;
    for (const auto& h : state->registered_hotkeys.copy()) out.push_back(key_combo(h));
    return out;
  }

  std::filesystem::path log_file;
};

TEST_F(HotkeysTest, every_enabled_action_registers_its_text_and_nothing_is_saved) {
  state->settings.with([](Settings& s) {
    s.hotkeys.show = "alt+F2";
    s.hotkeys.disabled = {"quit"};
  });
  register_hotkeys(*app);
  // Six of the seven actions, in the order they are registered: show first with its Alt text, and
  // quit left out because it is disabled.
  const std::vector<KeyCombo> want = {
      KeyCombo{false, false, true, "F2"}, cs("="), cs("-"), cs("ArrowUp"), cs("ArrowDown"), cs("F9")};
  EXPECT_EQ(desk().hotkeys(), want);
  EXPECT_EQ(registered(), want);
  auto entries = state->registered_hotkeys.copy();
  EXPECT_EQ(entries[0].modifiers, kModAlt);
  EXPECT_EQ(entries[1].modifiers, kModCtrl | kModShift);
  EXPECT_EQ(entries[0].key, "F2");
  EXPECT_NE(entries[0].id, entries[1].id);
  // A usable text keeps its own spelling; it is not rewritten as "Alt+F2".
  EXPECT_EQ(settings().hotkeys.show, "alt+F2");
  EXPECT_EQ(saves(), 0u);
  EXPECT_FALSE(std::filesystem::exists(state->settings_path));

  // Registered anew: the old ones go first, so nothing counts as taken by us.
  register_hotkeys(*app);
  EXPECT_EQ(desk().hotkeys(), want);
  EXPECT_EQ(registered(), want);
  EXPECT_EQ(saves(), 0u);
}

TEST_F(HotkeysTest, a_text_that_cannot_be_used_falls_back_to_the_default_or_to_nothing_with_one_warning) {
  struct Case {
    const char* current;
    std::vector<KeyCombo> taken;
    const char* now;      // the text afterwards
    const char* warning;  // nothing when empty
  };
  // Row by row: the default is free; the default is taken too, so the text ends empty; a letter
  // that is no usable key counts as taken; an empty text gets the default back; an empty text
  // stays empty while the default is taken, so nothing changed and nothing is saved; a taken
  // default does not matter while the own text works.
  const Case cases[] = {
      {"Ctrl+Shift+J",
       {cs("J")},
       "Ctrl+Shift+H",
       "hotkey 'show': Ctrl+Shift+J is taken by another program, now 'Ctrl+Shift+H'"},
      {"Ctrl+Shift+K",
       {cs("K"), cs("H")},
       "",
       "hotkey 'show': Ctrl+Shift+K is taken by another program, now 'not set'"},
      {"Ctrl+Shift+Й",
       {},
       "Ctrl+Shift+H",
       "hotkey 'show': Ctrl+Shift+Й is taken by another program, now 'Ctrl+Shift+H'"},
      {"", {}, "Ctrl+Shift+H", "hotkey 'show':  is taken by another program, now 'Ctrl+Shift+H'"},
      {"", {cs("H")}, "", ""},
      {"Ctrl+Shift+Y", {cs("H")}, "Ctrl+Shift+Y", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.current);
    // The row before may have rewritten the text, so each one starts from the defaults.
    state->settings.set(default_settings());
    state->settings.with([&](Settings& s) { s.hotkeys.show = c.current; });
    desk().taken = c.taken;
    desk().clear_scripts();
    size_t saved_before = saves();
    size_t warned_before = *c.warning ? logged(c.warning) : 0;

    register_hotkeys(*app);
    // The pages are told through the main loop, so it must run before the scripts are read.
    loop().drain();

    EXPECT_EQ(settings().hotkeys.show, c.now);
    auto parsed = parse_hotkey_text(c.now);
    auto regs = registered();
    // With the defaults all seven actions register; an empty show text leaves six.
    EXPECT_EQ(regs.size(), parsed ? 7u : 6u);
    if (parsed) {
      EXPECT_EQ(regs.front(), *parsed);
    }
    if (*c.warning) {
      EXPECT_EQ(logged(c.warning), warned_before + 1);
      // One save, then the pages learn the new text.
      EXPECT_EQ(saves(), saved_before + 1);
      // The file is written with a space after the colon, the script below without one, so the two
      // searches differ.
      EXPECT_NE(test::read_text(state->settings_path).find(std::string("\"show\": \"") + c.now + "\""),
                std::string::npos);
      auto scripts = desk().scripts("overlay");
      // One change of the settings pushes five scripts, and the first of them carries the
      // settings.
      ASSERT_EQ(scripts.size(), 5u);
      EXPECT_NE(scripts[0].find(std::string("\"show\":\"") + c.now + "\""), std::string::npos);
    } else {
      EXPECT_EQ(saves(), saved_before);
      EXPECT_TRUE(desk().scripts("overlay").empty());
    }
  }
}

TEST_F(HotkeysTest, a_disabled_action_is_neither_registered_nor_touched) {
  state->settings.with([](Settings& s) {
    s.hotkeys.show = "no such text";
    s.hotkeys.disabled = {"show"};
  });
  register_hotkeys(*app);
  EXPECT_EQ(settings().hotkeys.show, "no such text");
  // Ctrl+Shift+H is the default of show, so finding it here would mean that the disabled action
  // had fallen back.
  for (const auto& combo : desk().hotkeys()) EXPECT_NE(combo, cs("H"));
  EXPECT_EQ(desk().hotkeys().size(), 6u);
  EXPECT_EQ(saves(), 0u);
}

TEST_F(HotkeysTest, two_actions_with_one_text_and_the_fixed_combinations_fall_back) {
  // The fixed combinations must be held first; only then does quit find Ctrl+Shift+L taken.
  register_fixed_hotkeys(*app);
  state->settings.with([](Settings& s) {
    s.hotkeys.show = "Ctrl+Shift+U";
    // The same combination as show in other letter case: the clash is between combinations, not
    // between spellings.
    s.hotkeys.size_up = "ctrl+shift+u";
    s.hotkeys.quit = "Ctrl+Shift+L";
  });
  register_hotkeys(*app);
  Settings s = settings();
  EXPECT_EQ(s.hotkeys.show, "Ctrl+Shift+U");
  EXPECT_EQ(s.hotkeys.size_up, "Ctrl+Shift+=");
  EXPECT_EQ(s.hotkeys.quit, "Ctrl+Shift+Q");
  EXPECT_EQ(logged("hotkey 'size_up': ctrl+shift+u is taken by another program, now 'Ctrl+Shift+='"), 1u);
  EXPECT_EQ(logged("hotkey 'quit': Ctrl+Shift+L is taken by another program, now 'Ctrl+Shift+Q'"), 1u);
  // Two texts were replaced, but both go out in a single save.
  EXPECT_EQ(saves(), 1u);
  // Three fixed combinations and seven actions.
  EXPECT_EQ(desk().hotkeys().size(), 10u);
}

TEST_F(HotkeysTest, a_release_does_nothing_and_the_first_enabled_match_wins) {
  on_global_hotkey(*app, cs("H"), false);
  EXPECT_TRUE(state->visible.copy());

  // Two actions on one text (a hand-edited file): the first in order wins.
  state->settings.with([](Settings& s) { s.hotkeys.size_up = "Ctrl+Shift+H"; });
  press(cs("H"));
  EXPECT_FALSE(state->visible.copy());
  // The press hid the overlay and went no further, so size_up did not move the scale.
  EXPECT_EQ(settings().scale, 1.0);

  // With show disabled the search passes on to size_up, and the scale goes from 1.0 to 1.05.
  state->settings.with([](Settings& s) { s.hotkeys.disabled = {"show"}; });
  press(cs("H"));
  EXPECT_FALSE(state->visible.copy());
  EXPECT_EQ(settings().scale, 1.05);

  // A glyph text matches the press of its named key.
  press(cs("ArrowDown"));
  EXPECT_EQ(settings().top, 195.0);
  // Ctrl+H without Shift matches nothing: the modifiers must be the same too.
  press(KeyCombo{true, false, false, "H"});
  EXPECT_EQ(settings().scale, 1.05);
}

TEST_F(HotkeysTest, size_and_offset_keys_stay_in_bounds_and_save) {
  struct Case {
    KeyCombo combo;
    double scale, top;
    double want_scale, want_top;
  };
  // The scale moves by 0.05 within 0.5 to 2.5, the offset by 10 within 0 to 1000. The offset ends
  // on a whole number: 185.4 - 10 = 175.4 gives 175. The last row shows that one press bounds both
  // values: -40 + 10 = -30 becomes 0, and the scale of 7 becomes 2.5 though the key is for the
  // offset.
  const Case cases[] = {
      {cs("="), 2.5, 185, 2.5, 185},     {cs("-"), 0.5, 185, 0.5, 185},     {cs("="), 1.0, 185, 1.05, 185},
      {cs("-"), 1.0, 185, 0.95, 185},    {cs("ArrowUp"), 1, 5, 1, 0},       {cs("ArrowDown"), 1, 995, 1, 1000},
      {cs("ArrowUp"), 1, 185.4, 1, 175}, {cs("ArrowDown"), 7, -40, 2.5, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.combo.key + " " + std::to_string(c.scale) + " " + std::to_string(c.top));
    state->settings.with([&](Settings& s) {
      s.scale = c.scale;
      s.top = c.top;
    });
    size_t before = saves();
    desk().clear_scripts();
    press(c.combo);
    Settings s = settings();
    EXPECT_EQ(s.scale, c.want_scale);
    EXPECT_EQ(s.top, c.want_top);
    // A press at the limit, such as 2.5 staying 2.5, is saved as well.
    EXPECT_EQ(saves(), before + 1);
    auto on_disk = parse_settings(test::read_text(state->settings_path));
    ASSERT_TRUE(on_disk);
    EXPECT_EQ(on_disk->scale, c.want_scale);
    EXPECT_EQ(on_disk->top, c.want_top);
    EXPECT_EQ(desk().scripts("overlay").size(), 5u);
  }
}

TEST_F(HotkeysTest, interactive_flips_click_through_and_quit_ends_with_zero) {
  press(cs("F9"));
  EXPECT_FALSE(state->click_through.copy());
  EXPECT_FALSE(desk().window("overlay")->click_through);
  press(cs("F9"));
  EXPECT_TRUE(state->click_through.copy());
  EXPECT_TRUE(desk().window("overlay")->click_through);

  press(cs("Q"));
  // The loop starts after the press, so the wish to quit must have been kept until then for run to
  // return 0.
  EXPECT_EQ(loop().run([](platform::RunEvent) {}), 0);
}

TEST_F(HotkeysTest, the_fixed_combinations_run_their_page_scripts_unless_an_action_holds_them) {
  press(cs("R"));
  press(cs("E"));
  press(cs("L"));
  // Alt makes it another combination, and the next press is bound to nothing, so five presses give
  // three scripts.
  press(KeyCombo{true, true, true, "L"});
  press(cs("K"));
  const std::vector<std::string> want = {"window.markRoshanDead && window.markRoshanDead()",
                                         "window.clearRoshan && window.clearRoshan()", "location.reload()"};
  EXPECT_EQ(desk().scripts("overlay"), want);

  state->settings.with([](Settings& s) { s.hotkeys.interactive = "Ctrl+Shift+R"; });
  desk().clear_scripts();
  press(cs("R"));
  EXPECT_FALSE(state->click_through.copy());
  // The action may push scripts of its own, so the test searches them all for the fixed one
  // instead of expecting none.
  for (const auto& script : desk().scripts("overlay")) EXPECT_EQ(script.find("markRoshanDead"), std::string::npos);
}

}  // namespace
}  // namespace skryer
