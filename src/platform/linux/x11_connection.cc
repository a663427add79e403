/*
 * Opens an XCB connection per thread and hands it out only while it works: thread_connection()
 * tests it through get() on each call and rebuilds the whole object, atom cache included, once it
 * has failed.
 */
#include "platform/linux/x11_connection.h"

#include <cstdlib>
#include <cstring>
#include <optional>

namespace skryer::platform::gtk {

ThreadConnection::ThreadConnection() {
  int screen_number = 0;
  c_ = xcb_connect(nullptr, &screen_number);
  // xcb_connect returns an object even when it fails, so the error query decides; screen_ then
  // stays null.
  if (!c_ || xcb_connection_has_error(c_)) return;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (it.rem) screen_ = it.data;
}

ThreadConnection::~ThreadConnection() {
  if (c_) xcb_disconnect(c_);
}

xcb_connection_t* ThreadConnection::get() {
  if (!c_ || xcb_connection_has_error(c_) || !screen_) return nullptr;
  return c_;
}

// Call this only after get() has returned a connection, since c_ goes to xcb unchecked.
xcb_atom_t ThreadConnection::atom(const char* name) {
  if (auto known = atoms_.find(name); known != atoms_.end()) return known->second;
  auto cookie = xcb_intern_atom(c_, 1, static_cast<uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
  xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  if (a != XCB_ATOM_NONE) atoms_.emplace(name, a);
  return a;
}

ThreadConnection* thread_connection() {
  thread_local std::optional<ThreadConnection> conn;
  if (!conn || !conn->get()) conn.emplace();
  return conn->get() ? &*conn : nullptr;
}

}  // namespace skryer::platform::gtk
