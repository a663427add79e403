#pragma once
// The GTK realisation of the event loop and of the desktop (private to this
// folder).
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/app.h"
#include "platform/desktop.h"

namespace skryer::platform::gtk {

// The main loop. post_main appends to a locked queue that one idle source
// drains, first in, first out.
class GtkApp final : public App {
 public:
  GtkApp();
  ~GtkApp() override;
  int run(const std::function<void(RunEvent)>& on_event) override;
  void quit(int code) override;
  void post_main(std::function<void()> task) override;
  std::optional<MonitorInfo> primary_monitor() override;

  bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }
  // As quit, on the main thread, ahead of the tasks already queued.
  void quit_now(int code);

 private:
  static gboolean drain(gpointer self);

  std::thread::id main_thread_;
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool scheduled_ = false;  // the idle source is attached
  int exit_code_ = 0;
};

// Global key grabs on the X root window.
class X11Hotkeys {
 public:
  X11Hotkeys();
  ~X11Hotkeys();
  Result<void> grab(const KeyCombo& combo);
  Result<void> ungrab(const KeyCombo& combo);
  void set_handler(std::function<void(const KeyCombo&, bool)> handler) { handler_ = std::move(handler); }

 private:
  struct Held {
    KeyCombo combo;
    int keycode;
    unsigned int modifiers;
    bool down = false;  // pressed and not yet released
  };
  static GdkFilterReturn filter(GdkXEvent* xevent, GdkEvent* event, gpointer self);
  std::vector<unsigned int> lock_variants() const;

  std::vector<Held> held_;
  std::function<void(const KeyCombo&, bool)> handler_;
  unsigned int num_lock_mask_;
};

class GtkDesktop final : public Desktop {
 public:
  explicit GtkDesktop(GtkApp& app);
  ~GtkDesktop() override;

  Result<void> create_window(WindowOptions options) override;
  bool window_exists(const std::string& label) override;
  bool page_loaded(const std::string& label) override;
  Result<void> focus_window(const std::string& label) override;
  Result<void> present_window(const std::string& label, const UserAction& action) override;
  Result<void> close_window(const std::string& label) override;
  Result<bool> window_visible(const std::string& label) override;
  Result<void> show_window(const std::string& label) override;
  Result<void> set_inner_size(const std::string& label, int64_t width, int64_t height, bool physical) override;
  Result<void> set_position(const std::string& label, int32_t x, int32_t y) override;
  Result<void> move_resize_quietly(const std::string& label, const Rect& rect) override;
  void eval_script(const std::string& label, std::string script) override;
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

  Result<void> register_hotkey(const KeyCombo& combo) override { return hotkeys_.grab(combo); }
  Result<void> unregister_hotkey(const KeyCombo& combo) override { return hotkeys_.ungrab(combo); }
  void set_hotkey_handler(std::function<void(const KeyCombo&, bool)> handler) override {
    hotkeys_.set_handler(std::move(handler));
  }

  bool foreground_is_self() override;
  std::optional<uint64_t> foreground_window() override;
  std::optional<std::string> foreground_image_path() override;
  std::optional<CursorAndCorner> cursor_and_corner(const std::string& label) override;
  std::optional<double> window_scale(const std::string& label) override;

  // Re-reads the primary monitor into the copy other threads see.
  std::optional<Monitor> refresh_primary();

 private:
  struct Window {
    GtkDesktop* owner = nullptr;
    WindowOptions options;
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // The last place asked for, in logical pixels: a window manager may push
    // a window it maps onto the screen, so the place is asked for again then.
    std::optional<std::pair<int, int>> place;
    // Logical pixels the last quiet move and resize cut off the window's top
    // to keep it on the screen.
    int cut_top = 0;
  };
  Window* find(const std::string& label);
  static void on_destroy(GtkWidget* widget, gpointer data);
  static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer data);
  static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data);
  static gboolean on_draw_clear(GtkWidget* widget, cairo_t* cr, gpointer data);
  static gboolean on_map(GtkWidget* widget, GdkEvent* event, gpointer data);
  static void on_composited_changed(GdkScreen* screen, gpointer self);
  static gboolean poll_redirected(gpointer self);
  static gboolean compositor_settled(gpointer self);
  bool windows_redirected();
  void report_composited(bool composited);
  void stop_compositor_wait();
  void size_inner(Window& w, int width, int height);
  static void restrict_functions(Window& w);

  GtkApp& app_;
  std::map<std::string, std::unique_ptr<Window>> windows_;  // main thread only
  std::mutex labels_mutex_;
  std::set<std::string> labels_;  // what other threads see of windows_
  std::set<std::string> loaded_;  // windows whose page has finished loading
  // The X window and scale of each realised window, for other threads.
  std::map<std::string, std::pair<uint32_t, int>> x_windows_;
  std::optional<std::pair<uint32_t, int>> x_window(const std::string& label);
  void note_x_window(const std::string& label, GtkWidget* window);
  std::mutex monitor_mutex_;
  std::optional<Monitor> primary_copy_;

  X11Hotkeys hotkeys_;
  struct Tray {
    GObject* indicator = nullptr;
    GtkWidget* menu = nullptr;
    std::vector<GtkWidget*> items;  // by handle - 1
    std::function<void(const std::string&, const UserAction&)> on_menu_item;
    // The time of the click a tray host told with the menu event that
    // activates an item; 0 until one comes.
    uint32_t click_time = 0;
  };
  std::unique_ptr<Tray> tray_;
  static void on_tray_item(GtkMenuItem* item, gpointer tray);
  // A tray host's event on an item of the menu it shows for us.
  static gboolean on_tray_item_event(GObject* item, const char* name, GVariant* value, guint time, gpointer tray);
  // Main thread only: the handler, the state it was last told, and the
  // wait for a compositor that has started to take the windows over.
  std::function<void(bool)> composited_handler_;
  bool composited_ = false;
  bool composited_known_ = false;
  static constexpr int kRedirectPollMs = 20;
  static constexpr int kRedirectWaitMs = 10000;
  static constexpr int kCompositorSettleMs = 1000;
  guint compositor_wait_ = 0;
  int compositor_waited_ms_ = 0;
};

// Helpers shared by the files of this folder.
Monitor monitor_from_gdk(GdkMonitor* monitor);
MessageAnswer run_message_box(const std::string& title, const std::string& text, MessageStyle style);
void show_message_box_async(const std::string& title, const std::string& text, MessageStyle style,
                            std::function<void(MessageAnswer)> done);
bool x11_foreground_is_self();
// Whether the web views may play sound without a user gesture.
bool autoplay_without_gesture();
// Removes the icon file the tray wrote, and its folder when that is left
// empty. Main thread.
void remove_tray_icon_file();

}  // namespace skryer::platform::gtk
