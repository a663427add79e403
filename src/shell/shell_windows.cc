#include "shell/shell_windows.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "app/background.h"
#include "journal/panic.h"
#include "online/update_args.h"
#include "platform/app.h"
#include "platform/clock.h"
#include "settings_page/settings_page.h"
#include "shell/overlay_shape.h"
#include "shell/pushes.h"
#include "shell/settings_shape.h"
#include "steam/connect_job.h"

namespace skryer {
namespace {

using platform::desktop;

const std::string kOverlay(kOverlayLabel);
const std::string kSettings(kSettingsLabel);

// Counts the settings windows opened. A window that is closed by other means
// loses the focus just before it goes; the focus-loss close that follows must
// neither note a close nor close a window opened since.
std::atomic<uint64_t> g_settings_generation{0};
// Counts the settings window's focus events: a focus loss is followed up only
// until the next one.
std::atomic<uint64_t> g_settings_focus_events{0};

// The user's action that opened the settings window, for the window's first
// showing. Main thread only.
platform::UserAction g_settings_opened_for;

// A window of another program has the focus (not ours, and not nobody's).
bool another_program_in_front() { return desktop().foreground_window() && !desktop().foreground_is_self(); }

// Nearest whole number, halves away from zero, saturated to 32 bits; a
// non-number gives 0.
int32_t whole32(double v) {
  if (std::isnan(v)) return 0;
  double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

int32_t saturate32(int64_t v) {
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(v);
}

int64_t clamp_size(int64_t v) { return std::clamp<int64_t>(v, 0, 4294967295LL); }

std::optional<platform::Monitor> monitor_for_settings() {
  auto on = desktop().window_monitor(kSettings);
  if (on && *on) return **on;
  auto primary = desktop().primary_monitor();
  if (primary && *primary) return **primary;
  return std::nullopt;
}

}  // namespace

Result<void> create_overlay_window(platform::App& app) {
  platform::WindowOptions options;
  options.label = kOverlay;
  options.url = std::string(kOverlayUrl);
  options.title = "Skryer";
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.above_fullscreen = true;
  options.in_taskbar = false;
  options.resizable = false;
  options.takes_focus = false;
  options.visible = true;
  platform::App* handle = &app;
  options.on_page_load = [handle](const std::string&) { on_overlay_page_load(*handle); };
  if (auto made = desktop().create_window(std::move(options)); !made) return made;

  auto monitor = desktop().primary_monitor();
  if (!monitor) return make_error(monitor.error());
  if (*monitor) {
    const platform::Rect& f = (*monitor)->frame;
    (void)desktop().set_position(kOverlay, f.x, f.y);
    (void)desktop().set_inner_size(kOverlay, clamp_size(f.width), clamp_size(f.height), true);
  }
  if (auto through = desktop().set_click_through(kOverlay, true); !through) return through;
  start_overlay_shape(app);
  return {};
}

void on_overlay_page_load(platform::App& app) {
  push_overlay_settings(app);
  restart_overlay_boxes(app);
}

namespace {

// Closes the settings window once another program has the focus, looking now
// and then every kFocusWatchMs. Ends without closing it at the window's next
// focus event (`focus_events` counts them), once it is closed or replaced, or
// at stop.
void close_once_another_program_in_front(std::stop_token stop, platform::App* handle, uint64_t generation,
                                         uint64_t focus_events) {
  do {
    if (g_settings_focus_events.load() != focus_events || g_settings_generation.load() != generation ||
        !desktop().window_exists(kSettings))
      return;
    if (connect_job_running() || !another_program_in_front()) continue;
    handle->post_main([handle, generation] { note_settings_closed(*handle, generation); });
    return;
  } while (sleep_unless_stopped(stop, std::chrono::milliseconds(kFocusWatchMs)));
}

// A window manager may keep the window from the focus all the same (one
// that guards against windows taking it unasked, when the user's action is
// not known): another program that stays in front then counts as the focus
// lost. The window's next focus event ends the watch.
void watch_for_the_focus(platform::App& app) {
  platform::App* handle = &app;
  uint64_t generation = g_settings_generation.load();
  uint64_t focus_events = g_settings_focus_events.load();
  background_threads(app).start([handle, generation, focus_events](std::stop_token stop) {
    set_thread_name("settings-focus");
    run_thread_body("settings focus wait", [&] {
      if (!sleep_unless_stopped(stop, std::chrono::milliseconds(kFocusRefusedMs))) return;
      close_once_another_program_in_front(stop, handle, generation, focus_events);
    });
  });
}

void present_settings_window(platform::App& app, const platform::UserAction& action) {
  (void)desktop().present_window(kSettings, action);
  watch_for_the_focus(app);
}

}  // namespace

void open_settings_window(platform::App& app, const platform::UserAction& action) {
  if (desktop().window_exists(kSettings)) {
    present_settings_window(app, action);
    return;
  }
  AppState& state = app_state(app);
  std::optional<int64_t> closed_at = state.settings_closed_at.copy();
  if (closed_at && platform::clock().steady_ms() - *closed_at < kSettingsReopenMs) return;

  platform::WindowOptions options;
  options.label = kSettings;
  options.url = std::string(kSettingsUrl);
  options.title = "Skryer — настройки";
  options.width = 388;
  options.height = 600;
  options.transparent = true;
  options.decorations = false;
  options.always_on_top = true;
  options.in_taskbar = false;
  options.resizable = false;
  options.minimizable = false;
  options.maximizable = false;
  options.takes_focus = true;
  options.visible = false;
  platform::App* handle = &app;
  options.on_page_load = [handle](const std::string&) { push_settings_page_state(*handle); };
  options.on_event = [handle](const std::string&, platform::WindowEvent e) { on_settings_window_event(*handle, e); };
  if (!desktop().create_window(std::move(options))) return;
  ++g_settings_generation;
  g_settings_opened_for = action;
  push_preview(app, true);
}

double settings_window_scale(std::optional<double> dpr, double monitor_scale) {
  if (dpr && std::isfinite(*dpr) && *dpr >= 0.5 && *dpr <= 8.0) return *dpr;
  return monitor_scale;
}

SettingsPlacement settings_window_placement(const platform::Rect& work, double s, double w, double h) {
  const double x = work.x, y = work.y, wa = static_cast<double>(work.width), ha = static_cast<double>(work.height);
  SettingsPlacement p;
  p.left = whole32(x + wa - w * s + 16 * s);
  int32_t top0 = whole32(y + ha - h * s + 36 * s);
  p.width = whole32(w * s);
  p.height = whole32(h * s);
  int32_t pad = whole32(16 * s);
  int32_t limit = saturate32(static_cast<int64_t>(work.y) - pad);
  p.top = std::max(top0, limit);
  if (top0 < limit) p.height = saturate32(static_cast<int64_t>(p.height) - (static_cast<int64_t>(limit) - top0));
  return p;
}

void fit_settings_window(platform::App& app, double w, double h, std::optional<double> dpr) {
  if (!desktop().window_exists(kSettings)) return;
  std::optional<platform::Monitor> monitor = monitor_for_settings();
  if (!monitor) {
    (void)desktop().set_inner_size(kSettings, whole32(w), whole32(h), false);
    shape_settings_window(app, w, h, h);
  } else {
    double s = settings_window_scale(dpr, monitor->scale);
    SettingsPlacement p = settings_window_placement(monitor->work_area, s, w, h);
    platform::Rect rect{p.left, p.top, p.width, p.height};
    if (!desktop().move_resize_quietly(kSettings, rect)) {
      (void)desktop().set_inner_size(kSettings, std::max(1, p.width), std::max(1, p.height), true);
      (void)desktop().set_position(kSettings, p.left, p.top);
    }
    shape_settings_window(app, w, h, s > 0 ? p.height / s : h);
  }
  auto visible = desktop().window_visible(kSettings);
  if (visible && !*visible) present_settings_window(app, std::exchange(g_settings_opened_for, {}));
}

void note_settings_closed(platform::App& app, uint64_t generation) {
  if (generation != g_settings_generation.load() || !desktop().window_exists(kSettings)) return;
  app_state(app).settings_closed_at.set(platform::clock().steady_ms());
  (void)desktop().close_window(kSettings);
}

void on_settings_window_event(platform::App& app, platform::WindowEvent event) {
  switch (event) {
    case platform::WindowEvent::destroyed:
      push_preview(app, false);
      app_state(app).updated_from.set(std::nullopt);
      break;
    case platform::WindowEvent::unfocused: {
      platform::App* handle = &app;
      uint64_t generation = g_settings_generation.load();
      uint64_t event_number = ++g_settings_focus_events;
      background_threads(app).start([handle, generation, event_number](std::stop_token stop) {
        set_thread_name("settings-focus");
        run_thread_body("settings focus loss", [&] {
          if (!sleep_unless_stopped(stop, std::chrono::milliseconds(kFocusLossWaitMs))) return;
          if (!connect_job_running() && !desktop().foreground_is_self()) {
            handle->post_main([handle, generation] { note_settings_closed(*handle, generation); });
            return;
          }
          // Our own message box or window has the focus, or the connect job
          // runs: the window stays open until another program takes the
          // focus. No focus event of the window need come first: a closed
          // box may hand the focus to nobody.
          close_once_another_program_in_front(stop, handle, generation, event_number);
        });
      });
      break;
    }
    case platform::WindowEvent::focused:
      ++g_settings_focus_events;
      break;
  }
}

void on_second_instance(platform::App& app, const std::vector<std::string>& args, const std::string&,
                        const std::string& startup_id) {
  if (auto version = updated_from_arg(args)) app_state(app).updated_from.set(std::move(version));
  platform::App* handle = &app;
  platform::UserAction start;
  start.startup_id = startup_id;
  app.post_main([handle, start] { open_settings_window(*handle, start); });
}

platform::MessageAnswer show_message_box(const std::string& text, platform::MessageStyle style) {
  return desktop().message_box("Skryer", text, style);
}

}  // namespace skryer
