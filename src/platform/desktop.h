#pragma once
// What the program needs of the desktop beyond the event loop: its windows
// with web views (found by label), monitors, message boxes, the tray icon
// with its menu, global hotkeys and the foreground window.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "util/result.h"

namespace skryer::platform {

enum class WindowEvent { focused, unfocused, destroyed };

// The user's input that asked for a window, as the desktop told the program:
// the time of that input event on the display's clock, or the startup id a
// launcher gave a start (which carries that time). A window manager that
// keeps windows from taking the focus unasked lets one in by it. Empty: not
// known.
struct UserAction {
  uint32_t time = 0;
  std::string startup_id;
  bool operator==(const UserAction&) const = default;
};

struct WindowOptions {
  std::string label;
  std::string url;
  std::string title;
  // Inner size in logical pixels; 0 leaves the system's default.
  int width = 0;
  int height = 0;
  bool transparent = false;
  bool decorations = true;
  bool always_on_top = false;
  // Above every window, a focused full-screen one too: no window manager
  // stacks, frames or focuses it; stack_by_foreground keeps it over the
  // window in front.
  bool above_fullscreen = false;
  bool in_taskbar = true;
  bool resizable = true;
  bool minimizable = true;
  bool maximizable = true;  // also: may be made full-screen
  bool takes_focus = true;  // when first shown
  bool visible = true;
  // Runs on the main thread after each finished load of the page.
  std::function<void(const std::string& label)> on_page_load;
  // Runs on the main thread for the window's focus and destroy events.
  std::function<void(const std::string& label, WindowEvent event)> on_event;
};

// A rectangle in physical pixels.
struct Rect {
  int32_t x = 0;
  int32_t y = 0;
  int64_t width = 0;
  int64_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct CursorAndCorner {
  std::pair<double, double> cursor;
  std::pair<int32_t, int32_t> corner;
};

struct Monitor {
  Rect frame;
  Rect work_area;  // the screen minus panels and taskbars
  double scale = 1.0;
};

enum class MessageButtons { ok, ok_cancel, yes_no, yes_no_cancel, retry_cancel };
enum class MessageIcon { none, info, warning, error, question };
enum class MessageAnswer { ok, cancel, yes, no, retry, closed };

struct MessageStyle {
  MessageButtons buttons = MessageButtons::ok;
  MessageIcon icon = MessageIcon::none;
};

struct TrayMenuEntry {
  std::string id;  // empty: a separator
  std::string text;
};

struct TrayOptions {
  std::string id;
  std::string tooltip;
  std::vector<TrayMenuEntry> menu;
  // Runs on the main thread with the id of the chosen item and the click
  // that chose it.
  std::function<void(const std::string& item_id, const UserAction& click)> on_menu_item;
};

// A key combination: modifiers and one key by the program's key names
// ("H", "F9", "=", "Num0", "ArrowUp", "Space").
struct KeyCombo {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  std::string key;
  bool operator==(const KeyCombo&) const = default;
};

class Desktop {
 public:
  virtual ~Desktop() = default;

  // ---- windows: main thread unless told otherwise ----
  virtual Result<void> create_window(WindowOptions options) = 0;
  // Any thread.
  virtual bool window_exists(const std::string& label) = 0;
  virtual Result<void> focus_window(const std::string& label) = 0;
  // Shows the window if it is hidden and asks for the keyboard focus for it,
  // for the user's input that asked for the window.
  virtual Result<void> present_window(const std::string& label, const UserAction& action) = 0;
  // Closes as the user would; the destroyed event follows.
  virtual Result<void> close_window(const std::string& label) = 0;
  virtual Result<bool> window_visible(const std::string& label) = 0;
  virtual Result<void> show_window(const std::string& label) = 0;
  virtual Result<void> set_inner_size(const std::string& label, int64_t width, int64_t height, bool physical) = 0;
  virtual Result<void> set_position(const std::string& label, int32_t x, int32_t y) = 0;
  // Moves and sizes in one step, in physical pixels, without activating the
  // window or changing its stacking order.
  virtual Result<void> move_resize_quietly(const std::string& label, const Rect& rect) = 0;
  // Any thread. Scripts run in the page in call order; errors are dropped.
  virtual void eval_script(const std::string& label, std::string script) = 0;
  // Any thread. The window's page has finished loading, and no new load has
  // started since: a script sent now reaches the page's own functions.
  virtual bool page_loaded(const std::string& label) = 0;
  // While on, mouse input passes through the window to what lies below.
  virtual Result<void> set_click_through(const std::string& label, bool on) = 0;
  // The window's visible part: the union of `boxes`, in the window's logical
  // pixels (the CSS pixels of its page) at the size last asked for (where
  // move_resize_quietly cut the window's top to keep it on the screen, the
  // boxes move up with its content); nothing: the whole window.
  virtual Result<void> set_window_shape(const std::string& label, const std::optional<std::vector<Rect>>& boxes) = 0;
  // Whether a compositor blends the windows on the screen, so that a
  // transparent window shows what lies below it.
  virtual bool screen_composited() = 0;
  // Runs on the main thread whenever a compositor starts or stops.
  virtual void set_composited_handler(std::function<void(bool composited)> handler) = 0;
  // Any thread. Restacks a window made with `above_fullscreen` by the window
  // in front, `front` as foreground_window just told it: over it (`above`)
  // when that one stands above it; else right under it when the window
  // stands above that one, or right over `keep_over` (a window of another
  // program, as foreground_window told it) when that one stands above the
  // window; nothing otherwise.
  virtual Result<void> stack_by_foreground(const std::string& label, bool above, uint64_t front,
                                           std::optional<uint64_t> keep_over) = 0;
  // Gives a window the keyboard focus and puts it in front, as a pager asks
  // the window manager; `window` as foreground_window tells it.
  virtual Result<void> activate_window(uint64_t window) = 0;

  // ---- monitors: any thread (other threads read the copy the main thread
  // keeps); nothing when the system reports none ----
  virtual Result<std::optional<Monitor>> primary_monitor() = 0;
  virtual Result<std::optional<Monitor>> window_monitor(const std::string& label) = 0;

  // Any thread; blocks until the box is closed. Caption `title`, on top of
  // every window, no owner.
  virtual MessageAnswer message_box(const std::string& title, const std::string& text, MessageStyle style) = 0;

  // ---- tray: main thread ----
  // Returns one handle per menu item that is not a separator, in menu order.
  virtual Result<std::vector<uint64_t>> build_tray(TrayOptions options) = 0;
  virtual Result<void> set_tray_item_text(uint64_t item, const std::string& text) = 0;

  // ---- global hotkeys: main thread; the handler runs there too ----
  // Fails when another program, or this one, holds the combination.
  virtual Result<void> register_hotkey(const KeyCombo& combo) = 0;
  virtual Result<void> unregister_hotkey(const KeyCombo& combo) = 0;
  virtual void set_hotkey_handler(std::function<void(const KeyCombo& combo, bool pressed)> handler) = 0;

  // ---- the window in front and the cursor: any thread; nothing when the
  // system does not tell ----
  // Whether the window in front belongs to this process.
  virtual bool foreground_is_self() = 0;
  // The window in front, as a handle that stays the same while it is in front.
  // A window that no longer exists is none; another program's window that
  // later gets the same system id gets another handle.
  virtual std::optional<uint64_t> foreground_window() = 0;
  // The full path of the program image that runs the window in front.
  virtual std::optional<std::string> foreground_image_path() = 0;
  // The cursor on the screen and a window's outer top-left corner, both in
  // physical pixels, read in one exchange with the system (the poller asks
  // twenty times a second); nothing when either is unknown.
  virtual std::optional<CursorAndCorner> cursor_and_corner(const std::string& label) = 0;
  // Physical pixels per logical pixel of a window.
  virtual std::optional<double> window_scale(const std::string& label) = 0;
};

// The desktop in use; until one is installed, one that has no windows,
// no monitors and refuses everything.
Desktop& desktop();

// Installs a desktop (not owned; nullptr restores the empty one).
void install_desktop(Desktop* desktop);

}  // namespace skryer::platform
