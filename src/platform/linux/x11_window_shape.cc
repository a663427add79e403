// A window's bounding shape and whether a compositor has taken it over, both
// asked of the X server directly.
#include "platform/linux/x11_window_shape.h"

#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <limits>

namespace skryer::platform::gtk {
namespace {

int16_t clamp16(int64_t v) {
  return static_cast<int16_t>(std::clamp<int64_t>(v, std::numeric_limits<int16_t>::min(),
                                                  std::numeric_limits<int16_t>::max()));
}

uint16_t clamp_u16(int64_t v) { return static_cast<uint16_t>(std::clamp<int64_t>(v, 0, 65535)); }

// The window's ancestor that is a child of the root: the one a compositor
// redirects (a window manager's frame for a managed window).
::Window top_level_of(Display* display, ::Window window) {
  for (;;) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, window, &root, &parent, &children, &count)) return 0;
    if (children) XFree(children);
    if (parent == root || parent == 0) return window;
    window = parent;
  }
}

}  // namespace

void set_bounding_shape(GdkWindow* window, const std::optional<std::vector<Rect>>& boxes) {
  if (!window || !GDK_IS_X11_WINDOW(window)) return;
  Display* display = GDK_WINDOW_XDISPLAY(window);
  ::Window xid = GDK_WINDOW_XID(window);
  if (!boxes) {
    // What the cut hid is shown before the window repaints it: cleared to
    // transparent by the X server first, not left as it was (black, or old
    // pixels). GDK keeps no background of its own for a transparent window
    // and may reset this one, so it is set again at every uncut.
    XSetWindowBackground(display, xid, 0);
    XShapeCombineMask(display, xid, ShapeBounding, 0, 0, 0, ShapeSet);
    return;
  }
  // The boxes are in the window's logical pixels; the X server counts
  // device pixels.
  int scale = std::max(1, gdk_window_get_scale_factor(window));
  std::vector<XRectangle> rects;
  rects.reserve(boxes->size());
  for (const Rect& b : *boxes) {
    if (b.width <= 0 || b.height <= 0) continue;
    rects.push_back(XRectangle{clamp16(int64_t{b.x} * scale), clamp16(int64_t{b.y} * scale),
                               clamp_u16(b.width * scale), clamp_u16(b.height * scale)});
  }
  XShapeCombineRectangles(display, xid, ShapeBounding, 0, 0, rects.data(), static_cast<int>(rects.size()), ShapeSet,
                          Unsorted);
}

bool is_redirected(GdkWindow* window) {
  if (!window || !GDK_IS_X11_WINDOW(window) || !gdk_window_is_viewable(window)) return false;
  GdkDisplay* gdk_display = gdk_window_get_display(window);
  Display* display = GDK_WINDOW_XDISPLAY(window);
  int event_base = 0, error_base = 0;
  if (!XCompositeQueryExtension(display, &event_base, &error_base)) return false;
  // Only a redirected window has a pixmap of its own to name.
  gdk_x11_display_error_trap_push(gdk_display);
  ::Window top = top_level_of(display, GDK_WINDOW_XID(window));
  Pixmap pixmap = top ? XCompositeNameWindowPixmap(display, top) : 0;
  XSync(display, False);
  bool named = gdk_x11_display_error_trap_pop(gdk_display) == 0 && pixmap != 0;
  if (named) {
    XFreePixmap(display, pixmap);
    XFlush(display);
  }
  return named;
}

}  // namespace skryer::platform::gtk
