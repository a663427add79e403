/*
 * Keeps the desktop the program talks to and answers for it while none is installed. Calls that
 * return a Result fail with one shared error, plain queries answer no or unknown, and scripts and
 * handlers are dropped, so callers need no null test. desktop() reads an atomic pointer on each
 * call; a caller that keeps the reference goes on using the old desktop after install_desktop.
 */
#include "platform/desktop.h"

#include <atomic>

namespace skryer::platform {
namespace {

// The error converts to a failed Result of whatever value type a method returns, so one text
// serves the window, monitor, tray and hotkey calls.
Error none() { return make_error("нет рабочего стола"); }

class NoDesktop final : public Desktop {
 public:
  Result<void> create_window(WindowOptions) override { return none(); }
  bool window_exists(const std::string&) override { return false; }
  Result<void> focus_window(const std::string&) override { return none(); }
  Result<void> present_window(const std::string&, const UserAction&) override { return none(); }
  Result<void> close_window(const std::string&) override { return none(); }
  Result<bool> window_visible(const std::string&) override { return none(); }
  Result<void> show_window(const std::string&) override { return none(); }
  Result<void> set_inner_size(const std::string&, int64_t, int64_t, bool) override { return none(); }
  Result<void> set_position(const std::string&, int32_t, int32_t) override { return none(); }
  Result<void> move_resize_quietly(const std::string&, const Rect&) override { return none(); }
  void eval_script(const std::string&, std::string) override {}
  bool page_loaded(const std::string&) override { return false; }
  Result<void> set_click_through(const std::string&, bool) override { return none(); }
  Result<void> set_window_shape(const std::string&, const std::optional<std::vector<Rect>>&) override { return none(); }
  bool screen_composited() override { return false; }
  // The handler is dropped and never runs, in line with a screen that always reports no
  // compositor.
  void set_composited_handler(std::function<void(bool)>) override {}
  Result<void> stack_by_foreground(const std::string&, bool, uint64_t, std::optional<uint64_t>) override {
    return none();
  }
  Result<void> activate_window(uint64_t) override { return none(); }
  // An error and not an empty value, so a caller can tell a missing desktop from one that knows no
  // monitor.
  Result<std::optional<Monitor>> primary_monitor() override { return none(); }
  Result<std::optional<Monitor>> window_monitor(const std::string&) override { return none(); }
  // Returns at once without waiting for anyone; `closed` is the answer that stands for no button.
  MessageAnswer message_box(const std::string&, const std::string&, MessageStyle) override {
    return MessageAnswer::closed;
  }
  Result<std::vector<uint64_t>> build_tray(TrayOptions) override { return none(); }
  Result<void> set_tray_item_text(uint64_t, const std::string&) override { return none(); }
  Result<void> register_hotkey(const KeyCombo&) override { return none(); }
  Result<void> unregister_hotkey(const KeyCombo&) override { return none(); }
  void set_hotkey_handler(std::function<void(const KeyCombo&, bool)>) override {}
  bool foreground_is_self() override { return false; }
  std::optional<uint64_t> foreground_window() override { return std::nullopt; }
  std::optional<std::string> foreground_image_path() override { return std::nullopt; }
  std::optional<CursorAndCorner> cursor_and_corner(const std::string&) override { return std::nullopt; }
  std::optional<double> window_scale(const std::string&) override { return std::nullopt; }
};

NoDesktop g_none;
std::atomic<Desktop*> g_desktop{nullptr};

}  // namespace

Desktop& desktop() {
  Desktop* d = g_desktop.load(std::memory_order_acquire);
  return d ? *d : g_none;
}

void install_desktop(Desktop* d) { g_desktop.store(d, std::memory_order_release); }

}  // namespace skryer::platform
