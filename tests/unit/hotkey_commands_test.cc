/*
 * Drives rebinding and switching of hotkeys against a fake desktop, and checks that the settings
 * in memory, the settings file and the combinations the desktop holds agree afterwards. Commands
 * enter by direct call or as JSON through handle_page_command. A refusal shows only as text in
 * state->hotkey_error, while an accepted change reaches the settings, the file, the desktop and
 * the overlay's scripts. The fixture registers the app's hotkeys before each test, so a trial
 * registration can collide with the app's own holds.
 */
#include "shell/hotkey_commands.h"

#include <gtest/gtest.h>

#include "settings_page/page_commands.h"
#include "shell/shell_hotkeys.h"
#include "shell/tray.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::KeyCombo;

// The flags run Ctrl, Shift, Alt: the Ctrl+Alt+Left combination further down is {true, false,
// true}.
KeyCombo ctrl_shift_combo(std::string key) { return KeyCombo{true, true, false, std::move(key)}; }

class HotkeyCommandsTest : public test::ShellTest {
 protected:
  HotkeyCommandsTest() {
    platform::WindowOptions overlay;
    overlay.label = "overlay";
    // The window must exist before a rebind, because the rebind test reads the script that was
    // sent to the label "overlay".
    EXPECT_TRUE(desk().create_window(std::move(overlay)));
    EXPECT_TRUE(build_tray(*app));
    register_fixed_hotkeys(*app);
    register_hotkeys(*app);
    // Drain before clearing: scripts that the setup causes must be gone, so that scripts[0] in a
    // test belongs to that test's own command.
    loop().drain();
    desk().clear_scripts();
  }
  Settings settings() { return state->settings.copy(); }
  // Tells only that the file exists, so it can prove that nothing was saved but not that a second
  // save took place.
  bool written() { return std::filesystem::exists(state->settings_path); }
  void command(const Json& value) { handle_page_command(*app, value); }
};

TEST_F(HotkeyCommandsTest, refusals_come_in_the_order_of_the_checks_and_change_no_setting) {
  desk().taken = {ctrl_shift_combo("T")};
  // Edits the settings directly, so no rebind or registration command runs. The action "show" is
  // off here, yet its text still blocks the same text for "size_up" in the first row.
  state->settings.with([](Settings& s) {
    s.hotkeys.show = "Ctrl+Shift+T";  // held by another program, so not registered
    s.hotkeys.disabled = {"show"};
  });
  struct Case {
    const char* action;
    std::string keys;
    const char* message;
  };
  // The checks run in this order: text equal to another action's, text that does not parse,
  // reserved combination, trial registration. "Ctrl+Shift+T" stops at the first check because it
  // equals the text of "show"; "ctrl+shift+t" differs in bytes, parses, is not reserved, and fails
  // only when the desktop refuses it. Reserved combinations are compared after parsing, so case
  // and modifier order do not get past them.
  const Case cases[] = {
      // Byte-equal to another action's text, enabled or not, before anything else.
      {"size_up", "Ctrl+Shift+T", "Это сочетание уже используется"},
      {"size_up", "Ctrl+Shift+F9", "Это сочетание уже используется"},
      {"size_up", "Ctrl+Shift+\u2191", "Это сочетание уже используется"},
      {"size_up", "Ctrl+Shift+", "Такое сочетание не поддерживается"},
      {"size_up", "Hyper+X", "Такое сочетание не поддерживается"},
      {"size_up", std::string(4000, 'x'), "Такое сочетание не поддерживается"},
      {"size_up", "Ctrl+Shift+R", "Занято: Рошан или перезагрузка оверлея"},
      {"size_up", "ctrl+shift+r", "Занято: Рошан или перезагрузка оверлея"},
      {"size_up", "Shift+Ctrl+R", "Занято: Рошан или перезагрузка оверлея"},
      {"show", "Shift+Ctrl+E", "Занято: Рошан или перезагрузка оверлея"},
      // The same combination as another action's, written differently: the
      // trial registration meets our own hold.
      {"size_up", "ctrl+shift+f9", "Сочетание занято другой программой"},
      {"size_up", "Shift+Ctrl+ArrowUp", "Сочетание занято другой программой"},
      // The action's own combination, written differently.
      {"size_up", "ctrl+shift+=", "Сочетание занято другой программой"},
      // Held by another program.
      {"size_up", "ctrl+shift+t", "Сочетание занято другой программой"},
  };
  // Taken after the direct edit above, so the baseline includes the changed "show" and its
  // disabled entry.
  const std::string before = settings_to_json(settings());
  const auto held = desk().hotkeys();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keys.substr(0, 40));
    // Neighbouring rows expect the same message; without this reset a row could pass on the text
    // its predecessor left.
    state->hotkey_error.set("");
    rebind_hotkey(*app, c.action, c.keys);
    EXPECT_EQ(state->hotkey_error.copy(), c.message);
    EXPECT_EQ(settings_to_json(settings()), before);
  }
  EXPECT_FALSE(written());
  // The trial registrations left nothing behind.
  EXPECT_EQ(desk().hotkeys(), held);
}

TEST_F(HotkeyCommandsTest, a_name_that_is_no_action_does_nothing_at_all) {
  // A marker that shows an unknown action neither sets a new error nor clears the old one.
  state->hotkey_error.set("earlier");
  // Names match byte for byte, and "disabled" is a field of the hotkey settings but no action.
  for (const char* name : {"", "Show", "disabled", "size-up"}) {
    rebind_hotkey(*app, name, "Ctrl+Shift+P");
    set_hotkey_enabled(*app, name, false);
  }
  // A command without "name" ends the same way as one with an unknown name.
  command(Json{{"cmd", "hotkey"}, {"keys", "Ctrl+Shift+P"}});
  command(Json{{"cmd", "hotkey_enabled"}, {"on", false}});
  EXPECT_EQ(state->hotkey_error.copy(), "earlier");
  EXPECT_EQ(settings_to_json(settings()), settings_to_json(default_settings()));
  EXPECT_FALSE(written());
}

TEST_F(HotkeyCommandsTest, a_rebind_stores_the_text_as_sent_registers_anew_and_keeps_the_error) {
  // An accepted rebind leaves an older refusal in place; only a later refusal overwrites it.
  state->hotkey_error.set("Сочетание занято другой программой");
  command(Json{{"cmd", "hotkey"}, {"name", "show"}, {"keys", "ctrl+ALT+\u2190"}});
  EXPECT_EQ(settings().hotkeys.show, "ctrl+ALT+\u2190");
  EXPECT_EQ(state->hotkey_error.copy(), "Сочетание занято другой программой");
  auto on_disk = parse_settings(test::read_text(state->settings_path));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->hotkeys.show, "ctrl+ALT+\u2190");
  auto held = desk().hotkeys();
  EXPECT_NE(std::find(held.begin(), held.end(), KeyCombo{true, false, true, "ArrowLeft"}), held.end());
  EXPECT_EQ(std::find(held.begin(), held.end(), ctrl_shift_combo("H")), held.end());
  // Three fixed combinations plus seven actions. If the old Ctrl+Shift+H were not given back there
  // would be eleven.
  EXPECT_EQ(held.size(), 3u + 7u);
  auto scripts = desk().scripts("overlay");
  ASSERT_FALSE(scripts.empty());
  EXPECT_NE(scripts[0].find("\"show\":\"ctrl+ALT+\u2190\""), std::string::npos);

  // Ctrl+Shift+H is free again for another action.
  rebind_hotkey(*app, "quit", "Ctrl+Shift+H");
  EXPECT_EQ(settings().hotkeys.quit, "Ctrl+Shift+H");
}

// The first refusal is "already in use", the second "reserved", so the final text proves the
// replacement.
TEST_F(HotkeyCommandsTest, a_second_refusal_replaces_the_first) {
  rebind_hotkey(*app, "quit", "Ctrl+Shift+F9");
  rebind_hotkey(*app, "quit", "Ctrl+Shift+L");
  EXPECT_EQ(state->hotkey_error.copy(), "Занято: Рошан или перезагрузка оверлея");
}

TEST_F(HotkeyCommandsTest, switching_off_keeps_the_name_once_and_frees_the_combination) {
  set_hotkey_enabled(*app, "show", false);
  // The repeated call must not add a second "show"; the list keeps the order in which actions were
  // switched off.
  set_hotkey_enabled(*app, "show", false);
  set_hotkey_enabled(*app, "quit", false);
  EXPECT_EQ(settings().hotkeys.disabled, (std::vector<std::string>{"show", "quit"}));
  auto held = desk().hotkeys();
  EXPECT_EQ(std::find(held.begin(), held.end(), ctrl_shift_combo("H")), held.end());
  EXPECT_EQ(std::find(held.begin(), held.end(), ctrl_shift_combo("Q")), held.end());
  // Switching off leaves the text alone, which lets a later switch-on register the same
  // combination.
  EXPECT_EQ(settings().hotkeys.show, "Ctrl+Shift+H");
  auto on_disk = parse_settings(test::read_text(state->settings_path));
  ASSERT_TRUE(on_disk);
  EXPECT_EQ(on_disk->hotkeys.disabled, (std::vector<std::string>{"show", "quit"}));

  // Through the page command; a missing or non-boolean `on` reads as off.
  command(Json{{"cmd", "hotkey_enabled"}, {"name", "show"}, {"on", true}});
  EXPECT_EQ(settings().hotkeys.disabled, (std::vector<std::string>{"quit"}));
  held = desk().hotkeys();
  EXPECT_NE(std::find(held.begin(), held.end(), ctrl_shift_combo("H")), held.end());
  command(Json{{"cmd", "hotkey_enabled"}, {"name", "show"}, {"on", "yes"}});
  EXPECT_EQ(settings().hotkeys.disabled, (std::vector<std::string>{"quit", "show"}));
  // Plants a duplicate that the commands themselves do not create: switching on must remove each
  // "quit", not just the first.
  state->settings.with([](Settings& s) { s.hotkeys.disabled = {"quit", "quit", "show"}; });
  set_hotkey_enabled(*app, "quit", true);
  EXPECT_EQ(settings().hotkeys.disabled, (std::vector<std::string>{"show"}));
}

}  // namespace
}  // namespace skryer
