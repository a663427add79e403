#pragma once
// The update check: asks the online service for its latest release and keeps
// a newer one in the update state, for the settings page to offer.
#include "util/thread_group.h"

namespace skryer {
namespace platform {
class App;
}

// Starts a check on a thread of its own unless a check or an installation
// runs. Any thread.
void start_update_check(platform::App& app);

// The check's body: one request, its outcome stored and logged, then the
// settings page refreshed.
void check_for_update(platform::App& app);

// The threads of the update check and installation. Nothing waits for them
// while the program runs (an install ends the program from its own thread);
// tests stop and join them before their fakes go.
ThreadGroup& update_jobs(platform::App& app);

}  // namespace skryer
