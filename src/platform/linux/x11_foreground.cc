// The window in front, its program and the cursor, through an X connection
// of the calling thread's own (kept for the thread's life): _NET_ACTIVE_WINDOW
// on the root window, that window's _NET_WM_PID, then /proc/<pid>/exe.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>

#include "platform/linux/gtk_desktop.h"
#include "platform/linux/x11_connection.h"

namespace skryer::platform::gtk {
namespace {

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

std::optional<uint32_t> active_window(ThreadConnection& conn) {
  auto active = cardinal(conn.get(), conn.root(), conn.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  return active;
}

std::optional<pid_t> foreground_pid() {
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  auto active = active_window(*conn);
  if (!active) return std::nullopt;
  auto pid = cardinal(conn->get(), *active, conn->atom("_NET_WM_PID"), XCB_ATOM_CARDINAL);
  if (!pid || *pid == 0) return std::nullopt;
  return static_cast<pid_t>(*pid);
}

}  // namespace

bool x11_foreground_is_self() {
  auto pid = foreground_pid();
  return pid && *pid == getpid();
}

bool GtkDesktop::foreground_is_self() { return x11_foreground_is_self(); }

std::optional<uint64_t> GtkDesktop::foreground_window() {
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  return active_window(*conn);
}

std::optional<std::string> GtkDesktop::foreground_image_path() {
  auto pid = foreground_pid();
  if (!pid) return std::nullopt;
  // Another user's process does not show its image: no answer then.
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(*pid) + "/exe", ec);
  if (ec) return std::nullopt;
  return target.string();
}

std::optional<std::pair<double, double>> GtkDesktop::cursor_position() {
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(conn->get(), xcb_query_pointer(conn->get(), conn->root()), nullptr);
  std::optional<std::pair<double, double>> at;
  if (reply && reply->same_screen) at = std::make_pair(double(reply->root_x), double(reply->root_y));
  free(reply);
  return at;
}

std::optional<std::pair<int32_t, int32_t>> GtkDesktop::window_outer_position(const std::string& label) {
  auto known = x_window(label);
  if (!known) return std::nullopt;
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  // The overlay has no frame, so its client corner is its outer corner.
  auto cookie = xcb_translate_coordinates(conn->get(), known->first, conn->root(), 0, 0);
  xcb_translate_coordinates_reply_t* reply = xcb_translate_coordinates_reply(conn->get(), cookie, nullptr);
  std::optional<std::pair<int32_t, int32_t>> corner;
  if (reply) corner = std::make_pair(int32_t(reply->dst_x), int32_t(reply->dst_y));
  free(reply);
  return corner;
}

std::optional<double> GtkDesktop::window_scale(const std::string& label) {
  auto known = x_window(label);
  if (!known) return std::nullopt;
  return static_cast<double>(known->second);
}

}  // namespace skryer::platform::gtk
