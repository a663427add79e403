#pragma once
// The application's own threads that must end before the application does:
// the UI poller, the page watcher and the focus-loss waits. The entry point
// stops and joins them when the event loop has ended; tests do the same
// before their fakes go.
#include "util/thread_group.h"

namespace skryer {
namespace platform {
class App;
}

// The group registered with the application, made on first use. Any thread.
ThreadGroup& background_threads(platform::App& app);

}  // namespace skryer
