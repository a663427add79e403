/*
 * Cuts the settings window to its card while no compositor runs and makes it whole again when one
 * does. A fit stores the page's size and a compositor change stores the mode; both then go through
 * apply_settings_cut, which acts on what is stored. A mode change before the first fit is
 * therefore only remembered. The region itself is pure arithmetic: single-pixel rows for the
 * rounded corners and one rectangle between them.
 */
#include "shell/settings_shape.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>

#include "platform/app.h"
#include "shell/shell_windows.h"

namespace skryer {
namespace {

using platform::desktop;
using platform::Rect;

// The page's room around the card and the card's corner radius.
constexpr double kSide = 24;
constexpr double kFoot = 44;
constexpr double kCorner = 14;

const std::string kSettingsWindow(kSettingsLabel);

// Main thread only: what the window was last fitted to, and whether it is
// cut now.
struct SettingsShape {
  // Empty until the mode is first needed or reported; the desktop is asked once, and later changes
  // arrive through follow_settings_compositor.
  std::optional<bool> composited;
  double w = 0, h = 0, window_height = 0;
  bool fitted = false;
  bool cut = false;
};

std::shared_ptr<SettingsShape> settings_shape_of(platform::App& app) {
  auto s = app.managed<SettingsShape>();
  if (s) return s;
  app.manage(std::make_shared<SettingsShape>());
  return app.managed<SettingsShape>();
}

bool settings_composited_now(SettingsShape& s) {
  if (!s.composited) s.composited = desktop().screen_composited();
  return *s.composited;
}

void apply_settings_cut(SettingsShape& s) {
  if (!desktop().window_exists(kSettingsWindow)) {
    s.cut = false;  // the next window starts whole
    return;
  }
  if (!s.fitted) return;
  if (!settings_composited_now(s)) {
    s.cut = true;
    (void)desktop().set_window_shape(kSettingsWindow, settings_card_region(s.w, s.h, s.window_height));
  } else if (s.cut) {
    // The shape is lifted only if this code had set one, so an uncut window is left alone.
    s.cut = false;
    (void)desktop().set_window_shape(kSettingsWindow, std::nullopt);
  }
}

}  // namespace

std::vector<Rect> settings_card_region(double w, double h, double window_height) {
  std::vector<Rect> rows;
  // Rounding a value that is not finite to an integer has no defined result, so such sizes give no
  // rows.
  if (!std::isfinite(w) || !std::isfinite(h) || !std::isfinite(window_height)) return rows;
  const int left = static_cast<int>(std::lround(kSide));
  const int right = static_cast<int>(std::lround(w - kSide));
  const int bottom = static_cast<int>(std::lround(window_height - kFoot));
  // A page 448 by 344 in a window 344 tall gives left 24, right 424, top 24 and bottom 300. In a
  // window 300 tall the top becomes -20, above the window's edge.
  const int top = static_cast<int>(std::lround(window_height - (h - kSide)));
  if (right <= left || bottom <= top) return rows;
  // Half the card's width and height cap the radius, so opposite corners cannot overlap in a tiny
  // card.
  const int r = static_cast<int>(std::min<double>({kCorner, (right - left) / 2.0, (bottom - top) / 2.0}));
  // Each row of a corner is inset by where the arc crosses the row's middle.
  auto inset = [r](int row) {
    // With r = 14, row 0 has dy = 13.5 and is inset by floor(14 - 3.7) = 10 pixels; row 13 is
    // inset by 0.
    double dy = r - (row + 0.5);
    return static_cast<int>(std::floor(r - std::sqrt(std::max(0.0, double(r) * r - dy * dy))));
  };
  const int first = std::max(top, 0);
  for (int row = 0; row < r; ++row) {
    int in = inset(row);
    // One inset serves two rows, mirrored at the top and bottom; rows above the window are
    // skipped.
    for (int y : {top + row, bottom - 1 - row}) {
      if (y >= first) rows.push_back(Rect{left + in, y, right - left - 2 * in, 1});
    }
  }
  int middle_top = std::max(top + r, first);
  // With top -20 and bottom 256 the middle starts at 0 and is 242 tall. When the corners fill the
  // card, there is no middle.
  if (bottom - r > middle_top) rows.push_back(Rect{left, middle_top, right - left, bottom - r - middle_top});
  return rows;
}

void shape_settings_window(platform::App& app, double w, double h, double window_height) {
  auto s = settings_shape_of(app);
  s->w = w;
  s->h = h;
  s->window_height = window_height;
  s->fitted = true;
  apply_settings_cut(*s);
}

void follow_settings_compositor(platform::App& app, bool composited) {
  auto s = settings_shape_of(app);
  s->composited = composited;
  apply_settings_cut(*s);
}

}  // namespace skryer
