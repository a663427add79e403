#include "shell/ui_poller.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>

#include "app/app_state.h"
#include "app/background.h"
#include "http/server.h"
#include "journal/panic.h"
#include "platform/app.h"
#include "platform/desktop.h"
#include "screen/foreground.h"
#include "settings_page/page_commands.h"
#include "shell/edit_focus.h"
#include "shell/pushes.h"
#include "shell/shell_windows.h"

namespace skryer {
namespace {

void poll_foreground(platform::App& app, UiPollerState& state) {
  platform::Desktop& d = platform::desktop();
  auto window = d.foreground_window();
  state.window_in_front = window.has_value();
  if (!window || window == state.last_window) return;
  // The image query only runs when the window in front changes.
  bool game = foreground_is_game();
  bool self = !game && d.foreground_is_self();
  bool ours = game || self;
  state.last_window = window;
  state.self_in_front = self;
  if (!self) state.last_other = window;
  note_window_in_front(app, *window, self);
  bool changed = app_state(app).game_foreground.with([&](bool& v) { return std::exchange(v, ours) != ours; });
  if (changed) {
    platform::App* handle = &app;
    app.post_main([handle] { push_app_off(*handle); });
  }
}

void poll_release_clicks(platform::App& app, http::Server& server) {
  if (!server.release_clicks.exchange(false)) return;
  platform::App* handle = &app;
  app.post_main([handle] { set_click_through(*handle, true); });
}

void poll_page_commands(platform::App& app, http::Server& server) { hand_over_page_commands(app, server); }

// A window manager stacks a focused full-screen window above every window it
// keeps on top; the overlay stays out of its stacking and is put back over
// whatever program comes to the front, but under our own settings window and
// message boxes, which must take their clicks in edit mode too. One that
// restacks the program in front below ours when ours take the focus may put
// it over the overlay then: the overlay goes back over it. With no window in
// front there is nothing to stack against.
void poll_stacking(platform::App& app, const UiPollerState& state) {
  if (!state.window_in_front || !state.last_window || !app_state(app).visible.copy()) return;
  platform::Desktop& d = platform::desktop();
  const std::string overlay(kOverlayLabel);
  if (!d.window_exists(overlay)) return;
  std::optional<uint64_t> keep_over = state.self_in_front ? state.last_other : std::nullopt;
  (void)d.stack_by_foreground(overlay, !state.self_in_front, *state.last_window, keep_over);
}

void poll_cursor(platform::App& app, UiPollerState& state) {
  if (!app_state(app).visible.copy()) return;
  platform::Desktop& d = platform::desktop();
  const std::string overlay(kOverlayLabel);
  if (!d.window_exists(overlay)) return;
  auto at = d.cursor_and_corner(overlay);
  auto scale = d.window_scale(overlay);
  if (!at || !scale) return;
  int32_t x = cursor_in_window(at->cursor.first, at->corner.first, *scale);
  int32_t y = cursor_in_window(at->cursor.second, at->corner.second, *scale);
  if (x == state.last_x && y == state.last_y) return;
  d.eval_script(overlay, fmt::format("window.onCursor && window.onCursor({}, {})", x, y));
  state.last_x = x;
  state.last_y = y;
}

}  // namespace

int32_t cursor_in_window(double cursor, int32_t corner, double scale) {
  double v = std::round((cursor - static_cast<double>(corner)) / scale);
  if (std::isnan(v)) return 0;
  if (v <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (v >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(v);
}

void ui_poll_once(platform::App& app, UiPollerState& state) {
  poll_foreground(app, state);
  poll_stacking(app, state);
  if (auto server = app.managed<http::Server>()) {
    poll_release_clicks(app, *server);
    poll_page_commands(app, *server);
  }
  poll_cursor(app, state);
}

void start_ui_poller(platform::App& app) {
  platform::App* handle = &app;
  background_threads(app).start([handle](std::stop_token stop) {
    set_thread_name("ui-poller");
    run_thread_body("ui poller", [&] {
      UiPollerState state;
      while (sleep_unless_stopped(stop, std::chrono::milliseconds(kUiPollMs))) ui_poll_once(*handle, state);
    });
  });
}

int64_t page_file_time(const std::filesystem::path& file) {
  std::error_code ec;
  auto t = std::filesystem::last_write_time(file, ec);
  if (ec) return 0;
  auto since_epoch = std::chrono::file_clock::to_sys(t).time_since_epoch();
  return std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
}

void page_watch_once(const std::vector<PageWatch>& pages, std::vector<int64_t>& times,
                     const std::function<void()>& settle) {
  for (size_t i = 0; i < pages.size() && i < times.size(); ++i) {
    int64_t now = page_file_time(pages[i].file);
    if (now == times[i]) continue;
    times[i] = now;
    settle();
    platform::Desktop& d = platform::desktop();
    if (d.window_exists(pages[i].label)) d.eval_script(pages[i].label, "location.reload()");
  }
}

void start_page_watcher(platform::App& app, std::vector<PageWatch> pages) {
  background_threads(app).start([pages = std::move(pages)](std::stop_token stop) {
    set_thread_name("page-watcher");
    run_thread_body("page watcher", [&] {
      std::vector<int64_t> times;
      for (const auto& p : pages) times.push_back(page_file_time(p.file));
      while (sleep_unless_stopped(stop, std::chrono::milliseconds(kPageWatchMs))) {
        page_watch_once(pages, times, [&] { sleep_unless_stopped(stop, std::chrono::milliseconds(kPageSettleMs)); });
      }
    });
  });
}

}  // namespace skryer
