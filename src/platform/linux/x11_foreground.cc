// The window in front, its program and the cursor, through an X connection
// of the calling thread's own (kept for the thread's life): _NET_ACTIVE_WINDOW
// on the root window, that window's _NET_WM_PID, then /proc/<pid>/exe.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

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

// The window in front and its owner's process id (0 when it names none).
struct Front {
  xcb_window_t window = XCB_WINDOW_NONE;
  uint32_t pid = 0;
};

// A window manager may leave _NET_ACTIVE_WINDOW on a window that is gone
// (openbox does), and the server hands that id to the next client: the window
// counts only while it exists, and is told apart by its owner each time.
std::optional<Front> front_window(ThreadConnection& conn) {
  xcb_connection_t* c = conn.get();
  auto active = cardinal(c, conn.root(), conn.atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
  if (!active || *active == XCB_WINDOW_NONE) return std::nullopt;
  Front front{*active, 0};
  xcb_atom_t pid_atom = conn.atom("_NET_WM_PID");
  if (pid_atom == XCB_ATOM_NONE) {
    // No client has named its process yet; the window need only exist.
    auto cookie = xcb_get_window_attributes(c, front.window);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(c, cookie, nullptr);
    if (!attributes) return std::nullopt;
    free(attributes);
    return front;
  }
  // A window that is gone answers with an error, not with an empty property.
  auto cookie = xcb_get_property(c, 0, front.window, pid_atom, XCB_ATOM_CARDINAL, 0, 1);
  xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
  if (!reply) return std::nullopt;
  if (reply->format == 32 && xcb_get_property_value_length(reply) >= 4) {
    front.pid = *static_cast<uint32_t*>(xcb_get_property_value(reply));
  }
  free(reply);
  return front;
}

// The handle of the window in front: its id, and its owner above it, so that
// another program's window under a reused id is a window of its own.
uint64_t handle_of(const Front& front) { return (uint64_t(front.pid) << 32) | front.window; }
Front front_of(uint64_t handle) {
  return Front{static_cast<xcb_window_t>(handle & 0xffffffffu), uint32_t(handle >> 32)};
}

std::optional<pid_t> foreground_pid() {
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  auto front = front_window(*conn);
  if (!front || front->pid == 0) return std::nullopt;
  return static_cast<pid_t>(front->pid);
}

// The child of the root window that holds a window (its frame, under a
// reparenting window manager); the last ones found are kept unless `fresh`,
// as the windows in front change far less often than they are asked for.
std::optional<xcb_window_t> top_level_of(xcb_connection_t* c, xcb_window_t root, const Front& front, bool fresh) {
  thread_local std::vector<std::pair<uint64_t, xcb_window_t>> known;
  auto it = std::find_if(known.begin(), known.end(), [&](const auto& k) { return k.first == handle_of(front); });
  if (it != known.end()) {
    if (!fresh) return it->second;
    known.erase(it);
  }
  xcb_window_t at = front.window;
  for (int depth = 0; depth < 16; ++depth) {
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, at), nullptr);
    if (!tree) return std::nullopt;
    xcb_window_t parent = tree->parent;
    free(tree);
    if (parent == root) {
      if (known.size() >= 4) known.erase(known.begin());
      known.emplace_back(handle_of(front), at);
      return at;
    }
    if (parent == XCB_WINDOW_NONE) return std::nullopt;
    at = parent;
  }
  return std::nullopt;
}

}  // namespace

Result<void> GtkDesktop::stack_by_foreground(const std::string& label, bool above, uint64_t front_handle,
                                             std::optional<uint64_t> keep_over) {
  auto known = x_window(label);
  if (!known) return make_error("окно ещё не создано системой");
  ThreadConnection* conn = thread_connection();
  if (!conn) return make_error("нет связи с X-сервером");
  // The caller has just read the window in front: asking again would cost
  // two more round trips to the server every cycle.
  Front active = front_of(front_handle);
  if (active.window == XCB_WINDOW_NONE || active.window == known->first) return {};
  std::optional<Front> kept;
  if (keep_over && !above) kept = front_of(*keep_over);
  if (kept && (kept->window == XCB_WINDOW_NONE || kept->window == known->first)) kept.reset();
  xcb_connection_t* c = conn->get();
  std::optional<xcb_window_t> front, kept_frame;
  int own = -1, other = -1, kept_at = -1;
  // A second look finds the frames anew when a window was framed again.
  for (bool fresh : {false, true}) {
    front = top_level_of(c, conn->root(), active, fresh);
    if (!front) return {};
    // A window of the other program that is gone leaves the rest as it is.
    kept_frame = kept ? top_level_of(c, conn->root(), *kept, fresh) : std::nullopt;
    // The root's children come bottom to top.
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(c, xcb_query_tree(c, conn->root()), nullptr);
    if (!tree) return make_error("порядок окон неизвестен");
    const xcb_window_t* children = xcb_query_tree_children(tree);
    int n = xcb_query_tree_children_length(tree);
    own = other = kept_at = -1;
    for (int i = 0; i < n; ++i) {
      if (children[i] == known->first) own = i;
      if (children[i] == *front) other = i;
      if (kept_frame && children[i] == *kept_frame) kept_at = i;
    }
    free(tree);
    if (other >= 0 && (!kept_frame || kept_at >= 0)) break;
  }
  if (own < 0 || other < 0) return {};
  if (above) {
    if (other < own) return {};
    uint32_t top = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, known->first, XCB_CONFIG_WINDOW_STACK_MODE, &top);
  } else if (other < own) {
    uint32_t under[] = {*front, XCB_STACK_MODE_BELOW};
    xcb_configure_window(c, known->first, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, under);
  } else if (kept_at > own && kept_at < other) {
    // A window manager that restacks the windows it manages when the focus
    // moves to one of ours may have put the other program's over the window.
    uint32_t over[] = {*kept_frame, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, known->first, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, over);
  } else {
    return {};
  }
  xcb_flush(c);
  return {};
}

Result<void> GtkDesktop::activate_window(uint64_t window) {
  ThreadConnection* conn = thread_connection();
  if (!conn) return make_error("нет связи с X-сервером");
  xcb_atom_t active = conn->atom("_NET_ACTIVE_WINDOW");
  if (active == XCB_ATOM_NONE) return make_error("диспетчер окон не меняет активное окно");
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = static_cast<xcb_window_t>(window & 0xffffffffu);
  event.type = active;
  // Source 2, a pager: the user's own choice, which focus-stealing
  // prevention lets through.
  event.data.data32[0] = 2;
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(conn->get(), 0, conn->root(),
                 XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                 reinterpret_cast<const char*>(&event));
  xcb_flush(conn->get());
  return {};
}

bool x11_foreground_is_self() {
  auto pid = foreground_pid();
  return pid && *pid == getpid();
}

bool GtkDesktop::foreground_is_self() { return x11_foreground_is_self(); }

std::optional<uint64_t> GtkDesktop::foreground_window() {
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  auto front = front_window(*conn);
  if (!front) return std::nullopt;
  return handle_of(*front);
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

std::optional<CursorAndCorner> GtkDesktop::cursor_and_corner(const std::string& label) {
  auto known = x_window(label);
  if (!known) return std::nullopt;
  ThreadConnection* conn = thread_connection();
  if (!conn) return std::nullopt;
  // Asked of the window, the pointer comes both on the screen and from the
  // window's corner: the difference is the corner. The overlay has no frame,
  // so its client corner is its outer corner.
  auto cookie = xcb_query_pointer(conn->get(), known->first);
  xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(conn->get(), cookie, nullptr);
  std::optional<CursorAndCorner> at;
  if (reply && reply->same_screen) {
    at = CursorAndCorner{{double(reply->root_x), double(reply->root_y)},
                         {int32_t(reply->root_x) - reply->win_x, int32_t(reply->root_y) - reply->win_y}};
  }
  free(reply);
  return at;
}

std::optional<double> GtkDesktop::window_scale(const std::string& label) {
  auto known = x_window(label);
  if (!known) return std::nullopt;
  return static_cast<double>(known->second);
}

}  // namespace skryer::platform::gtk
