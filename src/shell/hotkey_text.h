#pragma once
// The text form of a key combination ("Ctrl+Shift+H"), as settings.json
// stores it and the settings page sends it, and the actions that carry one.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/settings.h"
#include "platform/desktop.h"

namespace skryer {

// The configurable actions in their fixed order, which decides every search.
inline constexpr std::array<std::string_view, 7> kHotkeyActions = {"show",     "size_up",     "size_down", "off_up",
                                                                   "off_down", "interactive", "quit"};

// Modifier names joined to a key name by "+", in any order and letter case.
// The arrow glyphs and the minus sign U+2212 read as "ArrowUp" and the like
// and "-". Nothing for an empty text or one that does not parse. The key of
// the result has its canonical name ("H", "F9", "Num0", "ArrowUp").
std::optional<platform::KeyCombo> parse_hotkey_text(std::string_view text);

// The action's text field; nothing for a name that is not an action.
const std::string* hotkey_field(const Hotkeys& hotkeys, std::string_view action);
std::string* hotkey_field_mut(Hotkeys& hotkeys, std::string_view action);

// False when the disabled list holds exactly this name.
bool is_action_enabled(const std::vector<std::string>& disabled, std::string_view action);

}  // namespace skryer
