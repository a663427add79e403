/*
 * Keeps two millisecond counters, system and steady, behind one mutex, and changes them only when
 * a caller asks. Local time is no third counter: each read works it out from the system one with
 * the calendar helpers below, so the two always agree.
 */
#include "platform/fake/fake_clock.h"

namespace skryer::platform {
namespace {

// Days from civil (proleptic Gregorian), and back.
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so a leap day falls at the end: 1970-01-01 becomes year 1969,
  // day 306, and the result is 0.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void civil_from_days(int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t yy = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

}  // namespace

void FakeClock::set_local(int year, int month, int day, int hour, int minute, int second, int ms) {
  std::lock_guard<std::mutex> g(mutex_);
  int64_t days = days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // Fields are not range-checked; hour 24 simply carries into the next day.
  system_ms_ = ((days * 24 + hour) * 60 + minute) * 60000 + second * 1000LL + ms;
}

void FakeClock::set_system_ms(int64_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  system_ms_ = ms;
}

void FakeClock::advance_ms(int64_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  system_ms_ += ms;
  steady_ms_ += ms;
}

void FakeClock::advance_steady_ms(int64_t ms) {
  std::lock_guard<std::mutex> g(mutex_);
  steady_ms_ += ms;
}

int64_t FakeClock::system_ms() {
  std::lock_guard<std::mutex> g(mutex_);
  return system_ms_;
}

LocalTime FakeClock::local_now() {
  std::lock_guard<std::mutex> g(mutex_);
  int64_t ms = system_ms_;
  // Rounds down, not toward zero, so the rest of the day is never negative: -1 ms gives day -1 and
  // rest 86399999, which is 23:59:59.999 on 1969-12-31.
  int64_t days = ms >= 0 ? ms / 86400000 : -((-ms + 86399999) / 86400000);
  int64_t rest = ms - days * 86400000;
  LocalTime t;
  civil_from_days(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.millisecond = static_cast<int>(rest % 1000);
  return t;
}

int64_t FakeClock::steady_ms() {
  std::lock_guard<std::mutex> g(mutex_);
  return steady_ms_;
}

}  // namespace skryer::platform
