// Global hotkeys as key grabs on the X root window. Each combination is
// grabbed with every mix of Caps Lock and Num Lock, so that it works whatever
// those locks say; BadAccess means another client holds it.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdkx.h>

#include <cctype>
#include <cstring>
#include <optional>
#include <string>

#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {
namespace {

// GDK's own connection, so the grabbed keys' events arrive in the queue that filter() watches.
Display* x_display() { return GDK_DISPLAY_XDISPLAY(gdk_display_get_default()); }

std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Single characters are settled first, so "f" is the letter while "f5" reaches the function-key
// branch. Longer names are compared in lower case; an unknown name gives nothing.
std::optional<KeySym> keysym_of(const std::string& key) {
  if (key.size() == 1) {
    unsigned char c = static_cast<unsigned char>(key[0]);
    if (std::isalpha(c)) return XK_a + (std::tolower(c) - 'a');
    if (std::isdigit(c)) return XK_0 + (c - '0');
    static constexpr struct {
      char c;
      KeySym sym;
    } kPunct[] = {{'=', XK_equal},      {'-', XK_minus},       {',', XK_comma},       {'.', XK_period},
                  {';', XK_semicolon},  {'\'', XK_apostrophe}, {'[', XK_bracketleft}, {']', XK_bracketright},
                  {'\\', XK_backslash}, {'/', XK_slash},       {'`', XK_grave}};
    for (const auto& p : kPunct)
      if (p.c == key[0]) return p.sym;
    return std::nullopt;
  }
  std::string k = lower(key);
  // The keypad keysyms are consecutive: "num7" gives XK_KP_0 + 7.
  if (k.size() == 4 && k.rfind("num", 0) == 0 && std::isdigit(static_cast<unsigned char>(k[3])))
    return XK_KP_0 + (k[3] - '0');
  // For "f12", n goes 1, then 12, and the result is XK_F1 + 11; "f0" and "f25" are refused.
  // Returning early is fine because no name in the table below is this short and starts with f.
  if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
    int n = 0;
    for (size_t i = 1; i < k.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(k[i]))) return std::nullopt;
      n = n * 10 + (k[i] - '0');
    }
    if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    return std::nullopt;
  }
  static constexpr struct {
    const char* name;
    KeySym sym;
  } kNamed[] = {{"space", XK_space},    {"tab", XK_Tab},         {"enter", XK_Return}, {"backspace", XK_BackSpace},
                {"delete", XK_Delete},  {"insert", XK_Insert},   {"home", XK_Home},    {"end", XK_End},
                {"pageup", XK_Prior},   {"pagedown", XK_Next},   {"arrowup", XK_Up},   {"arrowdown", XK_Down},
                {"arrowleft", XK_Left}, {"arrowright", XK_Right}, {"escape", XK_Escape}};
  for (const auto& n : kNamed)
    if (k == n.name) return n.sym;
  return std::nullopt;
}

// filter() masks the event state with these same three bits, so a modifier added here must be
// added there too, or its presses will never match.
unsigned int modifiers_of(const KeyCombo& c) {
  return (c.ctrl ? ControlMask : 0) | (c.shift ? ShiftMask : 0) | (c.alt ? Mod1Mask : 0);
}

// The map is eight rows of max_keypermod keycodes, one row per modifier bit: with 4 per row, a
// match in slot 17 is row 4, so the mask is 1 << 4. Empty slots hold 0, hence no search when Num
// Lock has no keycode. Mod2Mask stands when nothing is found.
unsigned int find_num_lock_mask(Display* d) {
  unsigned int mask = Mod2Mask;
  XModifierKeymap* map = XGetModifierMapping(d);
  if (!map) return mask;
  KeyCode num = XKeysymToKeycode(d, XK_Num_Lock);
  for (int m = 0; m < 8 && num; ++m)
    for (int k = 0; k < map->max_keypermod; ++k)
      if (map->modifiermap[m * map->max_keypermod + k] == num) mask = 1u << m;
  XFreeModifiermap(map);
  return mask;
}

}  // namespace

// GDK keeps this raw pointer, so the object must stay at its address until the destructor removes
// the filter with the same function and data.
X11Hotkeys::X11Hotkeys() : num_lock_mask_(find_num_lock_mask(x_display())) {
  gdk_window_add_filter(gdk_get_default_root_window(), &X11Hotkeys::filter, this);
}

X11Hotkeys::~X11Hotkeys() { gdk_window_remove_filter(gdk_get_default_root_window(), &X11Hotkeys::filter, this); }

// A grab matches the exact modifier state. With Num Lock on Mod2Mask (16), the variants are 0, 2,
// 16 and 18.
std::vector<unsigned int> X11Hotkeys::lock_variants() const {
  return {0, LockMask, num_lock_mask_, LockMask | num_lock_mask_};
}

Result<void> X11Hotkeys::grab(const KeyCombo& combo) {
  for (const auto& h : held_)
    if (h.combo == combo) return make_error("сочетание уже зарегистрировано");
  auto sym = keysym_of(combo.key);
  if (!sym) return make_error(fmt::format("неизвестная клавиша «{}»", combo.key));
  Display* d = x_display();
  KeyCode code = XKeysymToKeycode(d, *sym);
  // Keycode 0 must not go further: XGrabKey reads it as AnyKey and would take the whole keyboard.
  if (code == 0) return make_error(fmt::format("клавиши «{}» нет на клавиатуре", combo.key));
  unsigned int mods = modifiers_of(combo);
  Window root = DefaultRootWindow(d);
  GdkDisplay* gd = gdk_display_get_default();
  gdk_x11_display_error_trap_push(gd);
  for (unsigned int v : lock_variants()) XGrabKey(d, code, mods | v, root, False, GrabModeAsync, GrabModeAsync);
  // XGrabKey has no reply, so a refusal comes later as an error event; the sync brings it in while
  // the trap is still set.
  XSync(d, False);
  int error = gdk_x11_display_error_trap_pop(gd);
  if (error != 0) {
    // Release the variants that did succeed.
    gdk_x11_display_error_trap_push(gd);
    for (unsigned int v : lock_variants()) XUngrabKey(d, code, mods | v, root);
    XSync(d, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
    if (error == BadAccess) return make_error("сочетание занято другой программой");
    return make_error(fmt::format("ошибка X11 {} при регистрации сочетания", error));
  }
  // Recorded only once all four variants are held. The keycode is stored so that ungrab() releases
  // the key that was grabbed, even if the keyboard layout has changed since.
  held_.push_back(Held{combo, code, mods});
  return {};
}

Result<void> X11Hotkeys::ungrab(const KeyCombo& combo) {
  for (auto it = held_.begin(); it != held_.end(); ++it) {
    if (!(it->combo == combo)) continue;
    Display* d = x_display();
    GdkDisplay* gd = gdk_display_get_default();
    gdk_x11_display_error_trap_push(gd);
    for (unsigned int v : lock_variants()) XUngrabKey(d, it->keycode, it->modifiers | v, DefaultRootWindow(d));
    XSync(d, False);
    gdk_x11_display_error_trap_pop_ignored(gd);
    held_.erase(it);
    return {};
  }
  return make_error("сочетание не зарегистрировано");
}

// Matched events are removed before GDK can deliver them to a widget; all others pass on
// untouched.
GdkFilterReturn X11Hotkeys::filter(GdkXEvent* xevent, GdkEvent*, gpointer data) {
  auto* self = static_cast<X11Hotkeys*>(data);
  auto* e = static_cast<XEvent*>(xevent);
  if (e->type != KeyPress && e->type != KeyRelease) return GDK_FILTER_CONTINUE;
  // Drops the lock bits that the grab variants let in: Ctrl with Num Lock on Mod2Mask arrives as 4
  // | 16 = 20 and becomes 4, equal to the stored modifiers.
  unsigned int state = e->xkey.state & (ControlMask | ShiftMask | Mod1Mask);
  const int code = static_cast<int>(e->xkey.keycode);
  if (e->type == KeyPress) {
    for (auto& h : self->held_) {
      if (code == h.keycode && state == h.modifiers) {
        h.down = true;
        if (self->handler_) self->handler_(h.combo, true);
        return GDK_FILTER_REMOVE;
      }
    }
  } else {
    // The modifiers are often let go first, so a release counts by its key.
    for (auto& h : self->held_) {
      // Without the down flag, letting go of the same key after an unrelated press would be
      // reported as a hotkey release.
      if (code == h.keycode && h.down) {
        h.down = false;
        if (self->handler_) self->handler_(h.combo, false);
        return GDK_FILTER_REMOVE;
      }
    }
  }
  return GDK_FILTER_CONTINUE;
}

}  // namespace skryer::platform::gtk
