#pragma once
// Short-lived background threads of the online jobs (pairing, sign-in check,
// party sharing, uploads, the report), detached, each body run inside
// run_thread_body. They are counted, so a test can wait for them to end.
#include <functional>
#include <string>

#include "util/result.h"

namespace skryer {

// Starts `body` on a new detached thread named `name`. The error is the
// system's text when no thread can be started; `body` then never runs.
Result<void> start_job_thread(std::string name, std::function<void()> body);

// Waits until every job thread started so far has ended.
void wait_for_job_threads();

// Makes every later start fail as the system would, until called with false.
void fail_job_threads_for_tests(bool fail);

}  // namespace skryer
