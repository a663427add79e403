#include "util/save_gate.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace skryer {
namespace {

struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  int in_flight = 0;
  bool ended = false;
  std::thread::id ending;
};

Gate& gate() {
  // Never destroyed: savers may still wait in it while the process exits.
  static Gate* g = new Gate;
  return *g;
}

}  // namespace

SaveInFlight::SaveInFlight() {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  // The process ends under this wait.
  g.changed.wait(lock, [&] { return !g.ended || g.ending == std::this_thread::get_id(); });
  ++g.in_flight;
}

SaveInFlight::~SaveInFlight() {
  Gate& g = gate();
  {
    std::lock_guard lock(g.mutex);
    --g.in_flight;
  }
  g.changed.notify_all();
}

bool end_saves(std::chrono::milliseconds limit) {
  Gate& g = gate();
  std::unique_lock lock(g.mutex);
  g.ended = true;
  g.ending = std::this_thread::get_id();
  return g.changed.wait_for(lock, limit, [&] { return g.in_flight == 0; });
}

}  // namespace skryer
