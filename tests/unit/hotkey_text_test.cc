/*
 * Pins down how a hotkey's text becomes a KeyCombo and how an action's name leads to its text
 * field in Hotkeys. Parsing is all or nothing: known names in any letter case give one canonical
 * combination, and a single unknown part gives an empty result. The action lookups are strict
 * instead, comparing names byte for byte and returning null for a name that is no action.
 */
#include "shell/hotkey_text.h"

#include <gtest/gtest.h>

namespace skryer {
namespace {

using platform::KeyCombo;

// Builds the expected value with Ctrl and Shift set and Alt clear.
KeyCombo ctrl_shift(std::string key) { return KeyCombo{true, true, false, std::move(key)}; }

TEST(HotkeyText, reads_the_defaults_every_key_family_glyphs_case_and_order) {
  struct Case {
    const char* text;
    KeyCombo combo;
  };
  // The expected keys are canonical names: "arrowup" and the arrow glyph both give "ArrowUp", "z"
  // gives "Z", and U+2212 gives the plain "-". Two texts for one combination therefore compare
  // equal once parsed.
  const Case cases[] = {
      // The defaults, glyphs included.
      {"Ctrl+Shift+H", ctrl_shift("H")},
      {"Ctrl+Shift+=", ctrl_shift("=")},
      {"Ctrl+Shift+\u2212", ctrl_shift("-")},
      {"Ctrl+Shift+\u2191", ctrl_shift("ArrowUp")},
      {"Ctrl+Shift+\u2193", ctrl_shift("ArrowDown")},
      {"Ctrl+Shift+F9", ctrl_shift("F9")},
      {"Ctrl+Shift+Q", ctrl_shift("Q")},
      // A glyph and its name are one combination; so are both minus signs.
      {"Ctrl+Shift+ArrowUp", ctrl_shift("ArrowUp")},
      {"Ctrl+Shift+\u2190", ctrl_shift("ArrowLeft")},
      {"Ctrl+Shift+\u2192", ctrl_shift("ArrowRight")},
      {"Ctrl+Shift+-", ctrl_shift("-")},
      // Letter case and order of the names do not matter.
      {"ctrl+shift+h", ctrl_shift("H")},
      {"SHIFT+CTRL+h", ctrl_shift("H")},
      {"cTrL+sHiFt+arrowup", ctrl_shift("ArrowUp")},
      {"Alt+F1", KeyCombo{false, false, true, "F1"}},
      {"Ctrl+Alt+Shift+F24", KeyCombo{true, true, true, "F24"}},
      // Every key family.
      {"Ctrl+A", KeyCombo{true, false, false, "A"}},
      {"Ctrl+z", KeyCombo{true, false, false, "Z"}},
      {"Ctrl+0", KeyCombo{true, false, false, "0"}},
      {"Ctrl+9", KeyCombo{true, false, false, "9"}},
      {"Ctrl+Num0", KeyCombo{true, false, false, "Num0"}},
      {"Ctrl+num9", KeyCombo{true, false, false, "Num9"}},
      {"Ctrl+f12", KeyCombo{true, false, false, "F12"}},
      {"Ctrl+,", KeyCombo{true, false, false, ","}},
      {"Ctrl+.", KeyCombo{true, false, false, "."}},
      {"Ctrl+;", KeyCombo{true, false, false, ";"}},
      {"Ctrl+'", KeyCombo{true, false, false, "'"}},
      {"Ctrl+[", KeyCombo{true, false, false, "["}},
      {"Ctrl+]", KeyCombo{true, false, false, "]"}},
      {"Ctrl+\\", KeyCombo{true, false, false, "\\"}},
      {"Ctrl+/", KeyCombo{true, false, false, "/"}},
      {"Ctrl+`", KeyCombo{true, false, false, "`"}},
      {"Ctrl+space", KeyCombo{true, false, false, "Space"}},
      {"Ctrl+Tab", KeyCombo{true, false, false, "Tab"}},
      {"Ctrl+ENTER", KeyCombo{true, false, false, "Enter"}},
      {"Ctrl+Backspace", KeyCombo{true, false, false, "Backspace"}},
      {"Ctrl+Delete", KeyCombo{true, false, false, "Delete"}},
      {"Ctrl+Insert", KeyCombo{true, false, false, "Insert"}},
      {"Ctrl+Home", KeyCombo{true, false, false, "Home"}},
      {"Ctrl+End", KeyCombo{true, false, false, "End"}},
      {"Ctrl+pageup", KeyCombo{true, false, false, "PageUp"}},
      {"Ctrl+PageDown", KeyCombo{true, false, false, "PageDown"}},
  };
  for (const auto& c : cases) {
    auto got = parse_hotkey_text(c.text);
    // Stops the test on a refused text, because the next line dereferences the result.
    ASSERT_TRUE(got) << c.text;
    EXPECT_EQ(*got, c.combo) << c.text;
  }
}

TEST(HotkeyText, refuses_texts_without_exactly_one_known_key_or_with_unknown_names) {
  // Plus is only a separator, so "Ctrl++" has no key. Function keys run from F1 to F24 and number
  // pad keys have one digit, which rules out F0, F25 and Num10. Spaces are not trimmed, and
  // "Minus" is no name although "-" is a key.
  const char* cases[] = {
      "",
      "Ctrl+",
      "Ctrl+Shift",
      "Ctrl++",
      "Ctrl+Shift+Й",
      "Hyper+X",
      "Ctrl+F0",
      "Ctrl+F25",
      "Ctrl+F013",
      "Ctrl+Num10",
      "Ctrl+H+J",
      "+H",
      "Ctrl+ H",
      "Ctrl+Shift+\u2191\u2191",
      "Ctrl+Shift+Minus",
      "Meta+H",
      "Ctrl+Shift+Escape",
  };
  for (const char* text : cases) EXPECT_FALSE(parse_hotkey_text(text)) << text;
}

TEST(HotkeyText, fields_by_action_name_and_the_disabled_list) {
  Hotkeys h;
  for (std::string_view action : kHotkeyActions) {
    // Each field gets its own action's name, so an action wired to the wrong field would show up
    // below as another action's text.
    std::string* field = hotkey_field_mut(h, action);
    ASSERT_NE(field, nullptr) << action;
    *field = std::string(action) + "!";
  }
  EXPECT_EQ(h.show, "show!");
  EXPECT_EQ(h.size_down, "size_down!");
  EXPECT_EQ(h.quit, "quit!");
  EXPECT_EQ(*hotkey_field(h, "off_up"), "off_up!");
  // "disabled" is a member of Hotkeys, but a list and not an action's text, so it gives null; case
  // and trailing spaces count too.
  for (const char* other : {"disabled", "Show", "", "show "}) EXPECT_EQ(hotkey_field(h, other), nullptr) << other;

  // Matching is exact: "Quit" in the list does not switch off "quit".
  const std::vector<std::string> disabled = {"show", "Quit"};
  EXPECT_FALSE(is_action_enabled(disabled, "show"));
  EXPECT_TRUE(is_action_enabled(disabled, "quit"));
  EXPECT_TRUE(is_action_enabled({}, "show"));
}

}  // namespace
}  // namespace skryer
