#pragma once
// A clock that tests set and advance by hand; thread-safe.
#include <mutex>

#include "platform/clock.h"

namespace skryer::platform {

class FakeClock final : public Clock {
 public:
  // Sets local time and the matching system time (the fake has no time zone:
  // local time equals UTC) and leaves the steady clock where it is.
  void set_local(int year, int month, int day, int hour, int minute, int second, int ms = 0);
  void set_system_ms(int64_t ms);
  // Moves all three clocks forward.
  void advance_ms(int64_t ms);
  // Moves only the steady clock (or back, for a negative value).
  void advance_steady_ms(int64_t ms);

  int64_t system_ms() override;
  LocalTime local_now() override;
  int64_t steady_ms() override;

 private:
  std::mutex mutex_;
  int64_t system_ms_ = 1700000000000;
  int64_t steady_ms_ = 1000000;
};

// Installs a FakeClock for the lifetime of the object.
class ScopedFakeClock {
 public:
  ScopedFakeClock() { install_clock(&clock); }
  ~ScopedFakeClock() { install_clock(nullptr); }
  FakeClock clock;
};

}  // namespace skryer::platform
