/*
 * Keeps one OverlayShape per app, holding whether the screen is composited and the boxes last
 * reported, and derives the overlay window's shape from the two. Page reports change the boxes and
 * the desktop's handler changes the mode; each stores its value first and then calls apply, which
 * reads both. The boxes are remembered even while composited, so the window can be cut at once
 * when the compositor stops.
 */
#include "shell/overlay_shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "journal/journal.h"
#include "platform/app.h"
#include "shell/pushes.h"
#include "shell/settings_shape.h"
#include "shell/shell_windows.h"

namespace skryer {
namespace {

using platform::desktop;
using platform::Rect;

const std::string kShapedWindow(kOverlayLabel);

// Far beyond any screen, so a wild box cannot overflow the region's numbers.
constexpr double kFar = 1e6;

// Main thread only.
struct OverlayShape {
  bool composited = true;
  std::vector<Rect> boxes;
};

std::shared_ptr<OverlayShape> shape_of(platform::App& app) {
  auto s = app.managed<OverlayShape>();
  if (s) return s;
  app.manage(std::make_shared<OverlayShape>());
  return app.managed<OverlayShape>();
}

// No shape at all shows the whole window, whereas an empty list of boxes is still a shape, one
// that shows nothing.
void apply(const OverlayShape& s) {
  if (s.composited) {
    (void)desktop().set_window_shape(kShapedWindow, std::nullopt);
  } else {
    (void)desktop().set_window_shape(kShapedWindow, s.boxes);
  }
}

void push_mode(platform::App& app, bool composited) {
  eval_in_overlay(app, fmt::format("window.setComposited && window.setComposited({})", composited ? "true" : "false"));
}

void log_mode(bool composited) {
  log_info(composited ? "overlay: a compositor runs, the whole window shows and the game shows through it"
                      : "overlay: no compositor, the window shows only the boxes the panel draws");
}

}  // namespace

std::vector<Rect> overlay_boxes(const Json& boxes) {
  std::vector<Rect> out;
  if (!boxes.is_array()) return out;
  for (const Json& b : boxes) {
    if (!b.is_array() || b.size() != 4) continue;
    double v[4];
    bool good = true;
    for (size_t i = 0; i < 4; ++i) {
      // Once `good` is false nothing more is read, so a value of the wrong type is never
      // converted; v is used only if all four passed.
      good = good && b[i].is_number() && std::isfinite(b[i].get<double>());
      if (good) v[i] = std::clamp(b[i].get<double>(), -kFar, kFar);
    }
    if (!good || v[2] <= 0 || v[3] <= 0) continue;
    // Grown outward to whole pixels: a box never cuts into what it holds.
    double left = std::floor(v[0]), top = std::floor(v[1]);
    // [10.4, 20.6, 5, 5] spans 10.4 to 15.4 and 20.6 to 25.6, which gives x 10, y 20 and a size of
    // 6 by 6.
    double right = std::ceil(std::min(v[0] + v[2], kFar)), bottom = std::ceil(std::min(v[1] + v[3], kFar));
    // A box starting at kFar or beyond has its right edge capped to its left one and is dropped
    // here.
    if (right <= left || bottom <= top) continue;
    out.push_back(Rect{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int64_t>(right - left),
                       static_cast<int64_t>(bottom - top)});
  }
  return out;
}

void start_overlay_shape(platform::App& app) {
  auto s = shape_of(app);
  s->composited = desktop().screen_composited();
  if (!s->composited) {
    log_mode(false);
    apply(*s);
  }
  // The handler keeps this address, so the app must outlive it.
  platform::App* handle = &app;
  desktop().set_composited_handler([handle](bool composited) {
    auto s = shape_of(*handle);
    // A repeated report of the same mode is not logged or pushed again.
    if (s->composited == composited) return;
    s->composited = composited;
    log_mode(composited);
    push_mode(*handle, composited);
    apply(*s);
    follow_settings_compositor(*handle, composited);
  });
}

void restart_overlay_boxes(platform::App& app) {
  auto s = shape_of(app);
  if (!s->boxes.empty()) {
    // Emptied so that the new page's first report counts as a change and is applied, even if it
    // equals the old page's.
    s->boxes.clear();
    if (!s->composited) apply(*s);
  }
  push_mode(app, s->composited);
  eval_in_overlay(app, "window.reportBoxes && window.reportBoxes()");
}

void set_overlay_boxes(platform::App& app, const Json& boxes) {
  auto s = shape_of(app);
  std::vector<Rect> now = overlay_boxes(boxes);
  // An unchanged report costs no call to the desktop.
  if (now == s->boxes) return;
  s->boxes = std::move(now);
  if (!s->composited) apply(*s);
}

}  // namespace skryer
