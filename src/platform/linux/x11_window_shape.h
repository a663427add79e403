#pragma once
// X11 requests on a GTK window that GDK itself does not make (private to
// this folder).
#include <gdk/gdk.h>

#include <optional>
#include <vector>

#include "platform/desktop.h"

namespace skryer::platform::gtk {

// Cuts the window to the union of `boxes` (logical pixels), or makes it
// whole again. GDK is not told: for GDK the window stays whole, so that it
// never clips a repaint to the cut (the X server does that).
void set_bounding_shape(GdkWindow* window, const std::optional<std::vector<Rect>>& boxes);

// Whether a compositor has redirected the window (its frame, for one a
// window manager frames), so that it draws the window instead of the X
// server putting its pixels on the screen as they are.
bool is_redirected(GdkWindow* window);

}  // namespace skryer::platform::gtk
