#pragma once
// Short-lived background threads of the online jobs (pairing, sign-in check,
// party sharing, uploads, the report), each body run inside run_thread_body.
// A job that uses the application runs in the application's thread group,
// which is joined before the application goes; one that holds only shares
// and copies runs detached. Both are counted, so a test can wait for them.
#include <functional>
#include <string>

#include "util/result.h"
#include "util/thread_group.h"

namespace skryer {

// Starts `body` on a new detached thread named `name`. The error is the
// system's text when no thread can be started; `body` then never runs.
Result<void> start_job_thread(std::string name, std::function<void()> body);

// The same as a member of `group`; it fails also once the group stops.
Result<void> start_job_thread(ThreadGroup& group, std::string name, std::function<void()> body);

// Waits until every job thread started so far has ended.
void wait_for_job_threads();

// Makes every later start fail as the system would, until called with false.
void fail_job_threads_for_tests(bool fail);

}  // namespace skryer
