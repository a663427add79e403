#pragma once
// Time as the program sees it: the system clock, the local calendar time and a
// monotonic clock. Tests install a settable clock.
#include <cstdint>

namespace skryer::platform {

struct LocalTime {
  int year = 1970;
  int month = 1;  // 1-12
  int day = 1;    // 1-31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int millisecond = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since 1970-01-01 UTC; negative for a clock set before 1970.
  virtual int64_t system_ms() = 0;
  // The local calendar time of the same instant.
  virtual LocalTime local_now() = 0;
  // Milliseconds of a clock that never goes back.
  virtual int64_t steady_ms() = 0;
};

// The clock in use: the system's unless a test installed another.
Clock& clock();

// Installs a clock (not owned; nullptr restores the system clock).
void install_clock(Clock* clock);

}  // namespace skryer::platform
