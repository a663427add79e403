/*
 * Logs a fatal failure as one ERROR journal line carrying the thread's name. Uncaught exceptions
 * arrive through the terminate handler, which then ends the process; direct callers of panic_hook
 * get control back. Name and panic flag are per thread.
 */
#include "journal/panic.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "journal/journal.h"

namespace skryer {
namespace {

thread_local std::string t_name;
thread_local bool t_in_panic = false;
std::terminate_handler g_previous = nullptr;

bool is_main_thread() { return static_cast<pid_t>(::syscall(SYS_gettid)) == ::getpid(); }

[[noreturn]] void on_terminate() {
  std::string what = "terminate called without an active exception";
  if (auto e = std::current_exception()) {
    try {
      // An exception_ptr gives no direct access to its object, so it is rethrown to reach the
      // message.
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      what = ex.what();
    } catch (...) {
      what = "unknown exception";
    }
  }
  panic_hook("uncaught exception", what);
  if (g_previous) g_previous();
  // Also reached when the earlier handler returns.
  std::abort();
}

}  // namespace

void install_panic_hook() {
  std::terminate_handler previous = std::set_terminate(on_terminate);
  // A second install gets on_terminate back; saving it would make the handler call itself
  // endlessly.
  if (previous != on_terminate) g_previous = previous;
}

void set_thread_name(std::string name) {
  // The system keeps 15 bytes of it, for debuggers; the log keeps it whole.
  std::string short_name = name.substr(0, 15);
  // A longer name would be refused with ERANGE, not cut.
  pthread_setname_np(pthread_self(), short_name.c_str());
  t_name = std::move(name);
}

std::string current_thread_name() {
  if (!t_name.empty()) return t_name;
  return is_main_thread() ? "main" : "unnamed";
}

void panic_hook(std::string_view where, std::string_view what) {
  t_in_panic = true;
  journal_write("ERROR", fmt::format("PANIC in thread '{}': {}: {}", current_thread_name(), where, what));
  t_in_panic = false;
}

bool in_fatal_failure() { return t_in_panic; }

}  // namespace skryer
