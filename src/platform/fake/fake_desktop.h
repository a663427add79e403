#pragma once
// An in-memory desktop for tests: every request is recorded,
// every answer can be set, and windows get their events by hand.
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/desktop.h"

namespace skryer::platform {

struct FakeWindow {
  WindowOptions options;
  bool visible = false;
  bool click_through = false;
  int focus_requests = 0;
  bool page_loaded = false;
  std::optional<std::vector<Rect>> shape;  // nothing: the whole window shows
};

class FakeDesktop final : public Desktop {
 public:
  Result<void> create_window(WindowOptions options) override;
  bool window_exists(const std::string& label) override;
  Result<void> focus_window(const std::string& label) override;
  Result<void> present_window(const std::string& label, const UserAction& action) override;
  Result<void> close_window(const std::string& label) override;
  Result<bool> window_visible(const std::string& label) override;
  Result<void> show_window(const std::string& label) override;
  Result<void> set_inner_size(const std::string& label, int64_t width, int64_t height, bool physical) override;
  Result<void> set_position(const std::string& label, int32_t x, int32_t y) override;
  Result<void> move_resize_quietly(const std::string& label, const Rect& rect) override;
  void eval_script(const std::string& label, std::string script) override;
  bool page_loaded(const std::string& label) override;
  Result<void> set_click_through(const std::string& label, bool on) override;
  Result<void> set_window_shape(const std::string& label, const std::optional<std::vector<Rect>>& boxes) override;
  bool screen_composited() override;
  void set_composited_handler(std::function<void(bool)> handler) override;
  Result<void> stack_by_foreground(const std::string& label, bool above, uint64_t front,
                                   std::optional<uint64_t> keep_over) override;
  Result<void> activate_window(uint64_t window) override;
  Result<std::optional<Monitor>> primary_monitor() override;
  Result<std::optional<Monitor>> window_monitor(const std::string& label) override;
  MessageAnswer message_box(const std::string& title, const std::string& text, MessageStyle style) override;
  Result<std::vector<uint64_t>> build_tray(TrayOptions options) override;
  Result<void> set_tray_item_text(uint64_t item, const std::string& text) override;
  Result<void> register_hotkey(const KeyCombo& combo) override;
  Result<void> unregister_hotkey(const KeyCombo& combo) override;
  void set_hotkey_handler(std::function<void(const KeyCombo&, bool)> handler) override;
  bool foreground_is_self() override {
    ++self_looks;
    return self_in_front.load();
  }
  std::optional<uint64_t> foreground_window() override;
  std::optional<std::string> foreground_image_path() override;
  std::optional<CursorAndCorner> cursor_and_corner(const std::string& label) override;
  std::optional<double> window_scale(const std::string& label) override;

  // ---- what tests set ----
  std::optional<Monitor> primary;
  std::optional<Monitor> window_screen;  // the monitor any window is on
  bool fail_create = false;
  bool fail_primary = false;
  bool fail_window_monitor = false;
  bool fail_move_resize = false;
  bool fail_click_through = false;
  // A compositor starts or stops: the handler runs on the calling thread.
  void set_composited(bool on);
  std::vector<KeyCombo> taken;  // combinations other programs hold
  MessageAnswer next_answer = MessageAnswer::ok;
  std::atomic<bool> self_in_front{false};
  // How often the program asked whether its own window is in front.
  std::atomic<int> self_looks{0};
  // A new window's page counts as loaded at once; with this off only after
  // finish_load, as a real web view's.
  bool pages_load_at_once = true;
  // The window in front and its program, the cursor, and the outer corner
  // and scale of every window that exists (nothing: the system does not tell).
  void set_foreground(std::optional<uint64_t> window, std::optional<std::string> image_path);
  void set_cursor(std::optional<std::pair<double, double>> at);
  void set_window_place(std::optional<std::pair<int32_t, int32_t>> corner, std::optional<double> scale);
  // How often the image path of the window in front was asked for.
  int image_queries();
  // How often a window was restacked over, and under, the one in front; the
  // windows activated, in order (activation also puts the window in front).
  int raises();
  int lowerings();
  // The window each lowering was to keep the window over, in order.
  std::vector<std::optional<uint64_t>> kept_over();
  std::vector<uint64_t> activations();

  // ---- what tests read and do ----
  // Window requests in order ("create settings", "show settings", ...).
  std::vector<std::string> calls();
  void clear_calls();
  // Scripts sent to the window with this label, in call order, across the
  // lives of windows with that label.
  std::vector<std::string> scripts(const std::string& label);
  void clear_scripts();
  std::optional<FakeWindow> window(const std::string& label);
  // Runs the page-load hook, or the event listener, of a window.
  void finish_load(const std::string& label);
  // A new load of the window's page begins (a reload): until finish_load
  // the page is not loaded.
  void start_load(const std::string& label);
  void send_event(const std::string& label, WindowEvent event);
  // The window manager closing the window.
  void destroy(const std::string& label);
  std::optional<TrayOptions> tray();
  // Item texts by item id.
  std::map<std::string, std::string> tray_texts();
  bool fail_tray = false;
  std::vector<KeyCombo> hotkeys();
  std::vector<std::string> message_boxes();
  // The user's action of each present request, in order.
  std::vector<UserAction> presents();
  // The buttons and icon of each box, in the same order.
  std::vector<MessageStyle> message_styles();

 private:
  void note(std::string call);

  std::mutex mutex_;
  std::map<std::string, FakeWindow> windows_;
  std::vector<std::string> calls_;
  std::map<std::string, std::vector<std::string>> scripts_;
  std::optional<TrayOptions> tray_;
  std::map<std::string, std::string> tray_texts_;
  std::vector<std::string> tray_ids_;  // by handle - 1
  std::vector<KeyCombo> hotkeys_;
  std::function<void(const KeyCombo&, bool)> hotkey_handler_;
  bool composited_ = true;
  std::function<void(bool)> composited_handler_;
  std::vector<std::string> boxes_;
  std::vector<MessageStyle> box_styles_;
  std::optional<uint64_t> foreground_;
  std::optional<std::string> foreground_image_;
  int image_queries_ = 0;
  int raises_ = 0;
  int lowerings_ = 0;
  std::vector<std::optional<uint64_t>> kept_over_;
  std::vector<UserAction> presents_;
  std::vector<uint64_t> activations_;
  std::optional<std::pair<double, double>> cursor_;
  std::optional<std::pair<int32_t, int32_t>> corner_{std::make_pair(0, 0)};
  std::optional<double> scale_{1.0};
};

// Installs a fake desktop for the lifetime of the object.
class ScopedFakeDesktop {
 public:
  ScopedFakeDesktop() { install_desktop(&desktop); }
  ~ScopedFakeDesktop() { install_desktop(nullptr); }
  FakeDesktop desktop;
};

}  // namespace skryer::platform
