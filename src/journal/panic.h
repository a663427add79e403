#pragma once
// The fatal-failure handler: a thread that fails logs
// "PANIC in thread '{}': {}" before the earlier handler runs.
#include <exception>
#include <string>
#include <string_view>

namespace skryer {

// Installs the handler in front of the terminate handler installed before.
void install_panic_hook();

// Names the calling thread for the PANIC line ("main" for the main thread,
// "unnamed" when never named).
void set_thread_name(std::string name);
std::string current_thread_name();

// Logs the PANIC line for the calling thread: `where` is the place, `what` the
// failure's message.
void panic_hook(std::string_view where, std::string_view what);

// True while the calling thread is writing its PANIC line.
bool in_fatal_failure();

// Runs a thread body; anything it throws is logged as a PANIC and ends only
// this thread.
template <typename Fn>
void run_thread_body(const char* where, Fn&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    panic_hook(where, e.what());
  } catch (...) {
    panic_hook(where, "unknown exception");
  }
}

}  // namespace skryer
