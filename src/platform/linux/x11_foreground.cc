// The window in front, through a connection of the calling thread's own:
// _NET_ACTIVE_WINDOW on the root window, then that window's _NET_WM_PID.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstring>
#include <optional>

#include "platform/linux/gtk_desktop.h"

namespace skryer::platform::gtk {
namespace {

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
  xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return a;
}

std::optional<uint32_t> cardinal(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
  if (property == XCB_ATOM_NONE) return std::nullopt;
  auto cookie = xcb_get_property(c, 0, window, property, type, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  std::optional<uint32_t> value;
  if (reply && reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    value = *static_cast<uint32_t*>(xcb_get_property_value(reply));
  }
  free(reply);
  return value;
}

}  // namespace

bool x11_foreground_is_self() {
  int screen_number = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screen_number);
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return false;
  }
  bool self = false;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (it.rem) {
    auto active = cardinal(c, it.data->root, atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    if (active && *active != XCB_WINDOW_NONE) {
      auto pid = cardinal(c, *active, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL);
      self = pid && static_cast<pid_t>(*pid) == getpid();
    }
  }
  xcb_disconnect(c);
  return self;
}

bool GtkDesktop::foreground_is_self() { return x11_foreground_is_self(); }

}  // namespace skryer::platform::gtk
