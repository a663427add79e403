// Windows with web views: a GtkWindow holding one WebKitWebView.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <gdk/gdkx.h>

#include "platform/linux/gtk_desktop.h"
#include "platform/linux/x11_window_shape.h"

namespace skryer::platform::gtk {
namespace {

Error no_window(const std::string& label) { return make_error(fmt::format("нет окна «{}»", label)); }

int scale_of(GtkWidget* widget) {
  int s = gtk_widget_get_scale_factor(widget);
  return s > 0 ? s : 1;
}

int logical(int64_t physical, int scale) {
  double v = std::round(static_cast<double>(physical) / scale);
  if (v < -1e9) return -1000000000;
  if (v > 1e9) return 1000000000;
  return static_cast<int>(v);
}

void on_script_done(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (value) g_object_unref(value);
  if (error) g_error_free(error);
}

WebKitWebView* make_view(bool transparent) {
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  bool free_play = autoplay_without_gesture();
  webkit_settings_set_media_playback_requires_user_gesture(settings, free_play ? FALSE : TRUE);
  WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies(
      "autoplay", free_play ? WEBKIT_AUTOPLAY_ALLOW : WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr);
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "settings", settings, "website-policies", policies, nullptr));
  g_object_unref(settings);
  g_object_unref(policies);
  if (transparent) {
    GdkRGBA clear = {0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  return view;
}

// The web view's accelerated drawing (its default) lays its frame into a
// repaint by filling the repaint's clip as seen upside down, so a repaint of
// part of the view paints only where that part meets its mirror image about
// the view's middle, and the rest stays blank. WebKit itself repaints the
// whole view for each new frame; the X server's exposures and everything
// else that repaints part of the window are made whole too.
void repaint_whole(GdkWindow* window, cairo_region_t* region) {
  cairo_rectangle_int_t all{0, 0, gdk_window_get_width(window), gdk_window_get_height(window)};
  cairo_region_union_rectangle(region, &all);
}

}  // namespace

bool autoplay_without_gesture() {
  const char* args = std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  return args && std::strstr(args, "--autoplay-policy=no-user-gesture-required") != nullptr;
}

GtkDesktop::Window* GtkDesktop::find(const std::string& label) {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

Result<void> GtkDesktop::create_window(WindowOptions options) {
  if (find(options.label)) return make_error(fmt::format("окно «{}» уже есть", options.label));
  auto w = std::make_unique<Window>();
  w->owner = this;
  w->options = std::move(options);
  const WindowOptions& s = w->options;

  // A popup is an override-redirect window: the window manager never
  // restacks it below a focused full-screen window, nor frames or focuses it.
  GtkWidget* window = gtk_window_new(s.above_fullscreen ? GTK_WINDOW_POPUP : GTK_WINDOW_TOPLEVEL);
  if (!window) return make_error("не удалось создать окно");
  GtkWindow* gw = GTK_WINDOW(window);
  gtk_window_set_title(gw, s.title.c_str());
  gtk_window_set_decorated(gw, s.decorations);
  gtk_window_set_keep_above(gw, s.always_on_top);
  gtk_window_set_skip_taskbar_hint(gw, !s.in_taskbar);
  gtk_window_set_skip_pager_hint(gw, !s.in_taskbar);
  gtk_window_set_focus_on_map(gw, s.takes_focus);
  // Window managers offer a toolbar window no minimised, maximised or
  // full-screen state (some ignore the functions hint below for the first
  // two).
  if (!s.minimizable && !s.maximizable) gtk_window_set_type_hint(gw, GDK_WINDOW_TYPE_HINT_TOOLBAR);
  if (s.width > 0 && s.height > 0) gtk_window_set_default_size(gw, s.width, s.height);
  if (s.transparent) {
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
      gtk_widget_set_visual(window, rgba);
    gtk_widget_set_app_paintable(window, TRUE);
    g_signal_connect(window, "draw", G_CALLBACK(&GtkDesktop::on_draw_clear), nullptr);
  }

  w->window = window;
  w->view = make_view(s.transparent);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(w->view));
  if (s.width > 0 && s.height > 0) size_inner(*w, s.width, s.height);

  Window* raw = w.get();
  g_signal_connect(window, "destroy", G_CALLBACK(&GtkDesktop::on_destroy), raw);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(&GtkDesktop::on_focus_in), raw);
  g_signal_connect(window, "focus-out-event", G_CALLBACK(&GtkDesktop::on_focus_out), raw);
  g_signal_connect(w->view, "load-changed", G_CALLBACK(&GtkDesktop::on_load_changed), raw);
  g_signal_connect(window, "map-event", G_CALLBACK(&GtkDesktop::on_map), raw);

  const std::string label = s.label;
  const std::string url = s.url;
  const bool visible = s.visible;
  windows_[label] = std::move(w);
  {
    std::lock_guard<std::mutex> g(labels_mutex_);
    labels_.insert(label);
  }
  gtk_widget_show(GTK_WIDGET(raw->view));
  // A hidden window is realised anyway, so that its page is laid out at the
  // window's size before it is first shown.
  gtk_widget_realize(window);
  if (s.transparent) gdk_window_set_invalidate_handler(gtk_widget_get_window(window), &repaint_whole);
  restrict_functions(*raw);
  if (visible) gtk_widget_show(window);
  note_x_window(label, window);
  webkit_web_view_load_uri(raw->view, url.c_str());
  return {};
}

void GtkDesktop::on_destroy(GtkWidget*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  GtkDesktop* self = w->owner;
  // The record goes away below; nothing the dying widgets emit may reach it.
  g_signal_handlers_disconnect_by_data(w->window, w);
  g_signal_handlers_disconnect_by_data(w->view, w);
  std::string label = w->options.label;
  auto on_event = std::move(w->options.on_event);
  auto it = self->windows_.find(label);
  std::unique_ptr<Window> keep;
  if (it != self->windows_.end()) {
    keep = std::move(it->second);
    self->windows_.erase(it);
  }
  {
    std::lock_guard<std::mutex> g(self->labels_mutex_);
    self->labels_.erase(label);
    self->loaded_.erase(label);
    self->x_windows_.erase(label);
  }
  if (on_event) on_event(label, WindowEvent::destroyed);
}

gboolean GtkDesktop::on_focus_in(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->options.on_event) w->options.on_event(w->options.label, WindowEvent::focused);
  return FALSE;
}

gboolean GtkDesktop::on_focus_out(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->options.on_event) w->options.on_event(w->options.label, WindowEvent::unfocused);
  return FALSE;
}

void GtkDesktop::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (event != WEBKIT_LOAD_STARTED && event != WEBKIT_LOAD_FINISHED) return;
  {
    // Marked before the hook runs, so that a push from another thread that
    // finds the page not loaded yet is made again by the hook.
    std::lock_guard<std::mutex> g(w->owner->labels_mutex_);
    if (event == WEBKIT_LOAD_FINISHED) {
      w->owner->loaded_.insert(w->options.label);
    } else {
      w->owner->loaded_.erase(w->options.label);
    }
  }
  if (event == WEBKIT_LOAD_FINISHED && w->options.on_page_load) w->options.on_page_load(w->options.label);
}

void GtkDesktop::note_x_window(const std::string& label, GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (!gdk_window || !GDK_IS_X11_WINDOW(gdk_window)) return;
  auto xid = static_cast<uint32_t>(gdk_x11_window_get_xid(gdk_window));
  std::lock_guard<std::mutex> g(labels_mutex_);
  x_windows_[label] = {xid, scale_of(window)};
}

std::optional<std::pair<uint32_t, int>> GtkDesktop::x_window(const std::string& label) {
  std::lock_guard<std::mutex> g(labels_mutex_);
  auto it = x_windows_.find(label);
  if (it == x_windows_.end()) return std::nullopt;
  return it->second;
}

gboolean GtkDesktop::on_map(GtkWidget*, GdkEvent*, gpointer data) {
  auto* w = static_cast<Window*>(data);
  if (w->place) gtk_window_move(GTK_WINDOW(w->window), w->place->first, w->place->second);
  return FALSE;
}

// A window that the user may not resize keeps GTK's resizing and pins its
// size through the window-manager hints instead: a non-resizable GtkWindow
// never shrinks below what its web view once had.
void GtkDesktop::size_inner(Window& w, int width, int height) {
  if (!w.options.resizable) {
    GdkGeometry hints{};
    hints.min_width = hints.max_width = width;
    hints.min_height = hints.max_height = height;
    gtk_window_set_geometry_hints(GTK_WINDOW(w.window), nullptr, &hints,
                                  GdkWindowHints(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
  }
  gtk_window_resize(GTK_WINDOW(w.window), width, height);
}

// What the window manager may offer for the window, as its functions hint.
void GtkDesktop::restrict_functions(Window& w) {
  const WindowOptions& s = w.options;
  if (s.above_fullscreen || (s.resizable && s.minimizable && s.maximizable)) return;
  GdkWindow* gdk_window = gtk_widget_get_window(w.window);
  if (!gdk_window) return;
  int functions = GDK_FUNC_MOVE | GDK_FUNC_CLOSE;
  if (s.resizable) functions |= GDK_FUNC_RESIZE;
  if (s.minimizable) functions |= GDK_FUNC_MINIMIZE;
  if (s.maximizable) functions |= GDK_FUNC_MAXIMIZE;
  gdk_window_set_functions(gdk_window, GdkWMFunction(functions));
}

// Clears the window to full transparency before the web view draws.
gboolean GtkDesktop::on_draw_clear(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

bool GtkDesktop::window_exists(const std::string& label) {
  std::lock_guard<std::mutex> g(labels_mutex_);
  return labels_.count(label) > 0;
}

bool GtkDesktop::page_loaded(const std::string& label) {
  std::lock_guard<std::mutex> g(labels_mutex_);
  return loaded_.count(label) > 0;
}

Result<void> GtkDesktop::focus_window(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  gtk_window_present(GTK_WINDOW(w->window));
  return {};
}

namespace {

// The time a startup id carries after its last "_TIME"; 0 when none.
uint32_t startup_time(const std::string& id) {
  size_t at = id.rfind("_TIME");
  if (at == std::string::npos) return 0;
  uint64_t time = 0;
  size_t digits = 0;
  for (size_t i = at + 5; i < id.size() && id[i] >= '0' && id[i] <= '9' && digits < 10; ++i, ++digits)
    time = time * 10 + static_cast<uint64_t>(id[i] - '0');
  return digits > 0 && time <= UINT32_MAX ? static_cast<uint32_t>(time) : 0;
}

}  // namespace

// A window manager that keeps windows from taking the focus unasked compares
// the time of the user's input that asked for a window with that of the input
// the window in front last had; without it, GTK names the last input this
// program had, which may lie before the user went on to another program.
Result<void> GtkDesktop::present_window(const std::string& label, const UserAction& action) {
  Window* w = find(label);
  if (!w) return no_window(label);
  GtkWindow* gw = GTK_WINDOW(w->window);
  uint32_t time = action.time;
  if (!action.startup_id.empty()) {
    if (time == 0) time = startup_time(action.startup_id);
    // A launcher's own id (not one made up to carry a time) is named on the
    // window, which ends the launcher's progress once the window shows.
    if (action.startup_id.rfind("_TIME", 0) != 0) gtk_window_set_startup_id(gw, action.startup_id.c_str());
  }
  GdkWindow* gdk_window = gtk_widget_get_window(w->window);
  if (time != 0 && gdk_window && GDK_IS_X11_WINDOW(gdk_window)) gdk_x11_window_set_user_time(gdk_window, time);
  if (!gtk_widget_get_visible(w->window)) gtk_widget_show(w->window);
  gtk_window_present_with_time(gw, time != 0 ? time : GDK_CURRENT_TIME);
  return {};
}

Result<void> GtkDesktop::close_window(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  gtk_widget_destroy(w->window);
  return {};
}

Result<bool> GtkDesktop::window_visible(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  return static_cast<bool>(gtk_widget_get_visible(w->window));
}

Result<void> GtkDesktop::show_window(const std::string& label) {
  Window* w = find(label);
  if (!w) return no_window(label);
  gtk_widget_show(w->window);
  return {};
}

Result<void> GtkDesktop::set_inner_size(const std::string& label, int64_t width, int64_t height, bool physical) {
  Window* w = find(label);
  if (!w) return no_window(label);
  int s = physical ? scale_of(w->window) : 1;
  size_inner(*w, std::max(1, logical(width, s)), std::max(1, logical(height, s)));
  return {};
}

Result<void> GtkDesktop::set_position(const std::string& label, int32_t x, int32_t y) {
  Window* w = find(label);
  if (!w) return no_window(label);
  int s = scale_of(w->window);
  w->place = std::make_pair(logical(x, s), logical(y, s));
  gtk_window_move(GTK_WINDOW(w->window), w->place->first, w->place->second);
  return {};
}

// GTK sends the move and the resize in one configure request and never
// raises or focuses the window for it.
Result<void> GtkDesktop::move_resize_quietly(const std::string& label, const Rect& rect) {
  Window* w = find(label);
  if (!w) return no_window(label);
  if (!gtk_widget_get_realized(w->window)) return make_error("окно ещё не создано системой");
  int s = scale_of(w->window);
  int y = logical(rect.y, s);
  int height = logical(rect.height, s);
  // Window managers keep a shown window's top edge on the screen when it
  // asks to move: one asked for above it is cut at the top instead, so that
  // its bottom stays put. (A window being mapped goes where it asks.)
  GdkWindow* gdk_window = gtk_widget_get_window(w->window);
  GdkMonitor* m = nullptr;
  if (gtk_widget_get_visible(w->window))
    m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_window), gdk_window);
  w->cut_top = 0;
  if (m) {
    GdkRectangle screen;
    gdk_monitor_get_geometry(m, &screen);
    if (y < screen.y) {
      w->cut_top = std::min(height, screen.y - y);
      height -= screen.y - y;
      y = screen.y;
    }
  }
  w->place = std::make_pair(logical(rect.x, s), y);
  gtk_window_move(GTK_WINDOW(w->window), w->place->first, w->place->second);
  size_inner(*w, std::max(1, logical(rect.width, s)), std::max(1, height));
  return {};
}

void GtkDesktop::eval_script(const std::string& label, std::string script) {
  // Always through the main-thread queue, so scripts from every thread keep
  // the order of the calls.
  app_.post_main([this, label, script = std::move(script)] {
    Window* w = find(label);
    if (!w) return;
    webkit_web_view_evaluate_javascript(w->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                        nullptr, &on_script_done, nullptr);
  });
}

Result<void> GtkDesktop::set_click_through(const std::string& label, bool on) {
  Window* w = find(label);
  if (!w) return no_window(label);
  if (on) {
    cairo_region_t* empty = cairo_region_create();
    gtk_widget_input_shape_combine_region(w->window, empty);
    cairo_region_destroy(empty);
  } else {
    gtk_widget_input_shape_combine_region(w->window, nullptr);
  }
  return {};
}

// The X Shape extension cuts the window to the boxes: outside them the
// screen shows what lies below, also when nothing composites the window. GDK
// is not told of the cut, so its repaints stay whole (see repaint_whole).
Result<void> GtkDesktop::set_window_shape(const std::string& label, const std::optional<std::vector<Rect>>& boxes) {
  Window* w = find(label);
  if (!w) return no_window(label);
  if (!boxes || w->cut_top == 0) {
    set_bounding_shape(gtk_widget_get_window(w->window), boxes);
    return {};
  }
  // The page's foot stayed where it was asked for: what it draws moved up.
  std::vector<Rect> moved = *boxes;
  for (Rect& b : moved) b.y -= w->cut_top;
  set_bounding_shape(gtk_widget_get_window(w->window), moved);
  return {};
}

// A compositor blends our windows once it has redirected them and painted
// the screen itself: it takes the screen's compositor selection before
// either, and for a moment after redirecting it still leaves the screen as
// it was. A transparent window uncut in that gap shows black over the whole
// screen, so the change is told only once the windows have been redirected
// for a while.
bool GtkDesktop::windows_redirected() {
  bool any = false;
  for (const auto& [label, w] : windows_) {
    if (!gtk_widget_get_mapped(w->window)) continue;
    any = true;
    if (is_redirected(gtk_widget_get_window(w->window))) return true;
  }
  return !any;
}

// What the handler was last told; the first call reads it off the screen.
bool GtkDesktop::screen_composited() {
  if (!composited_known_) {
    composited_ = gdk_screen_is_composited(gdk_screen_get_default()) && windows_redirected();
    composited_known_ = true;
  }
  return composited_;
}

void GtkDesktop::set_composited_handler(std::function<void(bool)> handler) { composited_handler_ = std::move(handler); }

void GtkDesktop::stop_compositor_wait() {
  if (compositor_wait_) g_source_remove(compositor_wait_);
  compositor_wait_ = 0;
}

void GtkDesktop::report_composited(bool composited) {
  stop_compositor_wait();
  if (composited_known_ && composited == composited_) return;
  composited_known_ = true;
  composited_ = composited;
  if (composited_handler_) composited_handler_(composited);
}

// Every kRedirectPollMs until the windows are redirected (for at most
// kRedirectWaitMs: a compositor that takes them over later is not waited
// for), then kCompositorSettleMs more.
gboolean GtkDesktop::poll_redirected(gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  if (!d->windows_redirected()) {
    d->compositor_waited_ms_ += kRedirectPollMs;
    if (d->compositor_waited_ms_ < kRedirectWaitMs) return G_SOURCE_CONTINUE;
    d->compositor_wait_ = 0;
    return G_SOURCE_REMOVE;
  }
  d->compositor_wait_ = g_timeout_add(kCompositorSettleMs, &GtkDesktop::compositor_settled, d);
  return G_SOURCE_REMOVE;
}

gboolean GtkDesktop::compositor_settled(gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  d->compositor_wait_ = 0;
  d->report_composited(gdk_screen_is_composited(gdk_screen_get_default()) && d->windows_redirected());
  return G_SOURCE_REMOVE;
}

void GtkDesktop::on_composited_changed(GdkScreen* screen, gpointer self) {
  auto* d = static_cast<GtkDesktop*>(self);
  if (!gdk_screen_is_composited(screen)) {
    // The compositor is gone and the windows are on the screen as they are.
    d->report_composited(false);
    return;
  }
  d->stop_compositor_wait();
  d->compositor_waited_ms_ = 0;
  d->compositor_wait_ = g_timeout_add(kRedirectPollMs, &GtkDesktop::poll_redirected, d);
}

}  // namespace skryer::platform::gtk
