/*
 * Reads the system's clocks and lets another clock take their place through one atomic pointer,
 * where null means the system clock. The release store in install_clock pairs with the acquire
 * load in clock(), so a thread that gets a new clock also sees what was written to it before.
 */
#include "platform/clock.h"

#include <time.h>

#include <atomic>
#include <chrono>

namespace skryer::platform {
namespace {

class SystemClock final : public Clock {
 public:
  int64_t system_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  LocalTime local_now() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    tm parts{};
    localtime_r(&ts.tv_sec, &parts);
    LocalTime t;
    // tm counts years from 1900 and months from 0: 124 and 0 become 2024 and 1.
    t.year = parts.tm_year + 1900;
    t.month = parts.tm_mon + 1;
    t.day = parts.tm_mday;
    t.hour = parts.tm_hour;
    t.minute = parts.tm_min;
    t.second = parts.tm_sec;
    t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
    return t;
  }
  int64_t steady_ms() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
  }
};

SystemClock g_system_clock;
std::atomic<Clock*> g_clock{nullptr};

}  // namespace

Clock& clock() {
  Clock* c = g_clock.load(std::memory_order_acquire);
  return c ? *c : g_system_clock;
}

void install_clock(Clock* c) { g_clock.store(c, std::memory_order_release); }

}  // namespace skryer::platform
