#pragma once
// An X connection of the calling thread's own, kept for the thread's life, so
// that worker threads never share Xlib or GDK state with the main loop.
#include <xcb/xcb.h>

#include <string>
#include <unordered_map>

namespace skryer::platform::gtk {

class ThreadConnection {
 public:
  ThreadConnection();
  ~ThreadConnection();
  ThreadConnection(const ThreadConnection&) = delete;
  ThreadConnection& operator=(const ThreadConnection&) = delete;

  // Nothing while the connection is broken.
  xcb_connection_t* get();
  xcb_window_t root() const { return screen_ ? screen_->root : xcb_window_t(XCB_WINDOW_NONE); }
  // The default screen of the display (its root window, visual and depth).
  const xcb_screen_t* screen() const { return screen_; }
  // XCB_ATOM_NONE while no client has made the name an atom.
  xcb_atom_t atom(const char* name);

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  // An atom lives as long as the server, so each name is asked once; names
  // not yet made are asked again, since a window manager may start later.
  std::unordered_map<std::string, xcb_atom_t> atoms_;
};

// The calling thread's connection, opened anew when the last one broke;
// nothing while the display cannot be reached.
ThreadConnection* thread_connection();

}  // namespace skryer::platform::gtk
