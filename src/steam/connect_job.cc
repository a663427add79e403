/*
 * Holds one process-wide atomic flag; a claim swaps in true and succeeds only if it was false.
 */
#include "steam/connect_job.h"

#include <atomic>

namespace skryer {
namespace {
std::atomic<bool> g_running{false};
}

bool connect_job_running() { return g_running.load(); }
void set_connect_job_running(bool running) { g_running.store(running); }
bool claim_connect_job() { return !g_running.exchange(true); }

}  // namespace skryer
