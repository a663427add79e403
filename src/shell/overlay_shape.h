#pragma once
// Without a compositor a transparent window shows black wherever its page
// draws nothing, and hides the game. So the overlay window is then cut to the
// boxes its page draws; with a compositor the whole window shows, as the
// page's transparency already lets the game through.
#include <vector>

#include "json/json.h"
#include "platform/desktop.h"

namespace skryer {
namespace platform {
class App;
}

// Follows the screen's compositor for the overlay window from now on: a
// start without one is logged and the window cut to the page's boxes (none
// yet), and each later change switches the window, is logged and is told
// to the page. Main thread, once the overlay window exists.
void start_overlay_shape(platform::App& app);

// A newly loaded page draws nothing yet: forgets the boxes, tells the page
// whether the screen is composited and asks it for its boxes. Main thread.
void restart_overlay_boxes(platform::App& app);

// The page command `shape`: `boxes`, the boxes the overlay page draws now.
// Main thread.
void set_overlay_boxes(platform::App& app, const Json& boxes);

// The boxes of a `shape` command, each [x, y, width, height] in CSS pixels,
// grown to whole pixels; an entry that is not four finite numbers with a
// positive size is left out.
std::vector<platform::Rect> overlay_boxes(const Json& boxes);

}  // namespace skryer
