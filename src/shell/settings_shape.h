#pragma once
// Without a compositor the settings window's transparent margins (room for
// the card's shadow) would show black over the game, and so would the
// corners outside the card's rounding: the window is then cut to its card.
#include <vector>

#include "platform/desktop.h"

namespace skryer {
namespace platform {
class App;
}

// The card of a settings page sized `w` × `h` (its `resize`, margins
// included) in a window `window_height` tall, all in CSS pixels: rows of
// whole pixels that make the card's rounded rectangle. The card stands at
// the bottom of the page, 24 px from its sides and 44 px above its foot, so
// a window cut short at the top cuts the card there too.
std::vector<platform::Rect> settings_card_region(double w, double h, double window_height);

// The window has just been fitted to a page of `w` × `h` and is
// `window_height` tall: cut it to the card while nothing composites the
// screen. Main thread.
void shape_settings_window(platform::App& app, double w, double h, double window_height);

// A compositor started or stopped: the open window follows. Main thread.
void follow_settings_compositor(platform::App& app, bool composited);

}  // namespace skryer
