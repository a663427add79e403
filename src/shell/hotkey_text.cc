/*
 * Turns a combination's text into a KeyCombo and maps action names to their fields in Hotkeys.
 * Parsing first rewrites special glyphs, then splits at every "+", reads all parts but the last as
 * modifiers and gives the last to key_name. One unknown part refuses the whole text, so callers
 * never get half a combination. The result holds canonical key names, so texts differing only in
 * letter case or modifier order parse alike.
 */
#include "shell/hotkey_text.h"

#include <algorithm>

namespace skryer {
namespace {

// Changes ASCII letters only and leaves other bytes as they are, whatever the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The search resumes behind the inserted text, so a replacement is never itself searched; `from`
// must not be empty.
void replace_every(std::string& text, std::string_view from, std::string_view to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// The canonical name of a key, matched without regard to letter case.
std::optional<std::string> key_name(std::string_view text) {
  if (text.size() == 1) {
    char c = text[0];
    if (c >= 'a' && c <= 'z') return std::string(1, static_cast<char>(c - 'a' + 'A'));
    if ((c >= 'A' && c <= 'Z') || is_ascii_digit(c)) return std::string(1, c);
    // "+" is missing from this set because it separates the parts and cannot name a key.
    if (std::string_view("=-,.;'[]\\/`").find(c) != std::string_view::npos) return std::string(1, c);
    return std::nullopt;
  }
  const std::string k = lower(text);
  if (k.size() == 4 && k.rfind("num", 0) == 0 && is_ascii_digit(k[3])) return "Num" + k.substr(3);
  // At most two digits reach stoi, so it cannot overflow. A leading zero is refused: "f12" gives
  // "F12", while "F05" and "F25" give nothing.
  if ((k.size() == 2 || k.size() == 3) && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), is_ascii_digit) && k[1] != '0') {
    int n = std::stoi(k.substr(1));
    if (n >= 1 && n <= 24) return "F" + k.substr(1);
    return std::nullopt;
  }
  static constexpr std::string_view kNamed[] = {"Space",   "Tab",       "Enter",     "Backspace", "Delete",
                                                "Insert",  "Home",      "End",       "PageUp",    "PageDown",
                                                "ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"};
  for (std::string_view name : kNamed)
    if (k == lower(name)) return std::string(name);
  return std::nullopt;
}

}  // namespace

std::optional<platform::KeyCombo> parse_hotkey_text(std::string_view input) {
  if (input.empty()) return std::nullopt;
  std::string text(input);
  // This has to come before key_name: a glyph takes several bytes in UTF-8 and would miss the
  // one-character test, whereas the "-" put in for U+2212 passes it.
  replace_every(text, "\u2191", "ArrowUp");
  replace_every(text, "\u2193", "ArrowDown");
  replace_every(text, "\u2190", "ArrowLeft");
  replace_every(text, "\u2192", "ArrowRight");
  replace_every(text, "\u2212", "-");

  // The parts are views into `text`, which must stay unchanged from here on.
  std::vector<std::string_view> parts;
  std::string_view rest(text);
  // "Ctrl++" splits into "Ctrl", "" and "", and the empty second part is then refused as a
  // modifier.
  for (size_t plus = rest.find('+'); plus != std::string_view::npos; plus = rest.find('+')) {
    parts.push_back(rest.substr(0, plus));
    rest.remove_prefix(plus + 1);
  }
  parts.push_back(rest);

  platform::KeyCombo combo;
  // A lone "H" skips this loop and parses without modifiers; a repeated modifier just sets its
  // flag again.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    const std::string m = lower(parts[i]);
    if (m == "ctrl") {
      combo.ctrl = true;
    } else if (m == "shift") {
      combo.shift = true;
    } else if (m == "alt") {
      combo.alt = true;
    } else {
      return std::nullopt;
    }
  }
  auto key = key_name(parts.back());
  if (!key) return std::nullopt;
  combo.key = std::move(*key);
  return combo;
}

const std::string* hotkey_field(const Hotkeys& h, std::string_view action) {
  // The cast is sound because hotkey_field_mut only takes an address, and the pointer goes back
  // out as const.
  return hotkey_field_mut(const_cast<Hotkeys&>(h), action);
}

std::string* hotkey_field_mut(Hotkeys& h, std::string_view action) {
  if (action == "show") return &h.show;
  if (action == "size_up") return &h.size_up;
  if (action == "size_down") return &h.size_down;
  if (action == "off_up") return &h.off_up;
  if (action == "off_down") return &h.off_down;
  if (action == "interactive") return &h.interactive;
  if (action == "quit") return &h.quit;
  return nullptr;
}

bool is_action_enabled(const std::vector<std::string>& disabled, std::string_view action) {
  return std::find(disabled.begin(), disabled.end(), action) == disabled.end();
}

}  // namespace skryer
