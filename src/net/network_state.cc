/*
 * Keeps one text for the whole process and tells a single listener when it changes. Comparing and
 * storing happen under one lock, so of several threads reporting the same text only one sees a
 * change.
 */
#include "net/network_state.h"

#include <memory>
#include <mutex>

#include "util/locked.h"

namespace skryer {
namespace {

Locked<std::string>& state() {
  static Locked<std::string> s;
  return s;
}

// Set once and never replaced: readers copy the pointer under the lock and
// call it outside.
Locked<std::shared_ptr<const std::function<void(bool)>>>& slot() {
  static Locked<std::shared_ptr<const std::function<void(bool)>>> s;
  return s;
}

}  // namespace

std::string network_state() { return state().copy(); }

bool set_network_state(std::string text) {
  // Taken before the text is moved away, because a moved-from string no longer tells whether it
  // was empty.
  bool ok = text.empty();
  bool changed = state().with([&](std::string& current) {
    if (current == text) return false;
    current = std::move(text);
    return true;
  });
  if (!changed) return false;
  auto callback = slot().copy();
  if (callback) (*callback)(ok);
  return true;
}

void set_network_state_callback(std::function<void(bool ok)> callback) {
  slot().with([&](auto& current) {
    if (!current) current = std::make_shared<const std::function<void(bool)>>(std::move(callback));
  });
}

}  // namespace skryer
