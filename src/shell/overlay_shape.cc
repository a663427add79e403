#include "shell/overlay_shape.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "journal/journal.h"
#include "platform/app.h"
#include "shell/pushes.h"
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
  // Whether the page told its boxes since it loaded: what it drew before
  // that is not known, so the first answer draws the page afresh.
  bool told = false;
};

std::shared_ptr<OverlayShape> shape_of(platform::App& app) {
  auto s = app.managed<OverlayShape>();
  if (s) return s;
  app.manage(std::make_shared<OverlayShape>());
  return app.managed<OverlayShape>();
}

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

// Whether a part the page drew is no longer drawn: a box not held by a new
// one. A pixel's wobble (the panel scaled anew) does not count.
bool drawn_part_gone(const std::vector<Rect>& before, const std::vector<Rect>& now) {
  constexpr int64_t kWobble = 2;
  for (const Rect& o : before) {
    bool held = false;
    for (const Rect& n : now) {
      held = held || (o.x >= n.x - kWobble && o.y >= n.y - kWobble && o.x + o.width <= n.x + n.width + kWobble &&
                      o.y + o.height <= n.y + n.height + kWobble);
    }
    if (!held) return true;
  }
  return false;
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
      good = good && b[i].is_number() && std::isfinite(b[i].get<double>());
      if (good) v[i] = std::clamp(b[i].get<double>(), -kFar, kFar);
    }
    if (!good || v[2] <= 0 || v[3] <= 0) continue;
    // Grown outward to whole pixels: a box never cuts into what it holds.
    double left = std::floor(v[0]), top = std::floor(v[1]);
    double right = std::ceil(std::min(v[0] + v[2], kFar)), bottom = std::ceil(std::min(v[1] + v[3], kFar));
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
  platform::App* handle = &app;
  desktop().set_composited_handler([handle](bool composited) {
    auto s = shape_of(*handle);
    if (s->composited == composited) return;
    s->composited = composited;
    log_mode(composited);
    push_mode(*handle, composited);
    apply(*s);
    // The opaque cards drawn without a compositor would stay behind the
    // see-through ones.
    if (composited) (void)desktop().redraw_window(kShapedWindow);
  });
}

void restart_overlay_boxes(platform::App& app) {
  auto s = shape_of(app);
  s->told = false;
  if (!s->boxes.empty()) {
    s->boxes.clear();
    if (!s->composited) apply(*s);
  }
  push_mode(app, s->composited);
  eval_in_overlay(app, "window.reportBoxes && window.reportBoxes()");
}

void set_overlay_boxes(platform::App& app, const Json& boxes) {
  auto s = shape_of(app);
  std::vector<Rect> now = overlay_boxes(boxes);
  bool first = !s->told;
  s->told = true;
  if (now == s->boxes && !first) return;
  bool gone = first || drawn_part_gone(s->boxes, now);
  s->boxes = std::move(now);
  if (!s->composited) apply(*s);
  // What the page no longer draws would stay on the screen.
  if (gone) (void)desktop().redraw_window(kShapedWindow);
}

}  // namespace skryer
