// Monitors as GDK reports them, in physical pixels. GDK gives logical
// pixels and a whole-number scale.
#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {

// Turns GDK's monitor rectangles into physical pixels and keeps a copy of the primary monitor for
// other threads. On the main thread primary_monitor asks GDK afresh through refresh_primary;
// elsewhere it returns the copy, which is as old as the last refresh and empty before the first.
// window_monitor has no such copy and refuses other threads.
Monitor monitor_from_gdk(GdkMonitor* monitor) {
  int scale = gdk_monitor_get_scale_factor(monitor);
  if (scale < 1) scale = 1;
  GdkRectangle frame, work;
  gdk_monitor_get_geometry(monitor, &frame);
  gdk_monitor_get_workarea(monitor, &work);
  auto physical = [scale](const GdkRectangle& r) {
    // At scale 2, a logical 1920x1080 frame at x 1920 becomes 3840x2160 at x 3840.
    return Rect{static_cast<int32_t>(r.x * scale), static_cast<int32_t>(r.y * scale),
                static_cast<int64_t>(r.width) * scale, static_cast<int64_t>(r.height) * scale};
  };
  return Monitor{physical(frame), physical(work), static_cast<double>(scale)};
}

std::optional<Monitor> GtkDesktop::refresh_primary() {
  std::optional<Monitor> found;
  if (GdkDisplay* display = gdk_display_get_default()) {
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // Without a primary set (a bare X server), the one holding (0, 0).
    if (!m) m = gdk_display_get_monitor_at_point(display, 0, 0);
    if (m) found = monitor_from_gdk(m);
  }
  // Locked only for the store, after GDK has answered; finding no monitor clears the older copy
  // too.
  std::lock_guard<std::mutex> g(monitor_mutex_);
  primary_copy_ = found;
  return found;
}

Result<std::optional<Monitor>> GtkDesktop::primary_monitor() {
  if (app_.on_main_thread()) return refresh_primary();
  std::lock_guard<std::mutex> g(monitor_mutex_);
  return primary_copy_;
}

Result<std::optional<Monitor>> GtkDesktop::window_monitor(const std::string& label) {
  if (!app_.on_main_thread()) return make_error("монитор окна узнаётся только в главном потоке");
  Window* w = find(label);
  if (!w) return make_error("нет окна");
  GdkWindow* native = gtk_widget_get_window(w->window);
  if (!native) return make_error("окно ещё не создано системой");
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(w->window), native);
  // No monitor is a success with an empty value, unlike an unknown label or an unrealised window.
  if (!m) return std::optional<Monitor>();
  return std::optional<Monitor>(monitor_from_gdk(m));
}

}  // namespace skryer::platform::gtk
