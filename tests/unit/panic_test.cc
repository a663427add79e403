/*
 * Checks what a failing thread leaves in the day's log when run_thread_body catches its exception.
 * Fake time fixes both the file name and the time on each line, so the tests can compare whole
 * files. One test takes the normal path, the other panics while the journal's mutex is taken.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <thread>

#include "journal/journal.h"
#include "journal/panic.h"
#include "platform/fake/fake_clock.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

// The process-wide writer exists once; this test owns it in this executable.
fs::path global_logs() { return test::global_log_file().parent_path(); }

TEST(Panic, a_failing_thread_body_logs_its_name_place_and_message) {
  platform::ScopedFakeClock fake;
  fake.clock.set_local(2030, 1, 2, 3, 4, 5, 6);
  const fs::path logs = global_logs();
  std::thread([] {
    set_thread_name("connection");
    run_thread_body("connection thread", [] { throw std::runtime_error("bad packet"); });
  }).join();
  // 42 is no std::exception, so there is no message to print, and this thread never sets a name.
  std::thread([] { run_thread_body("worker", [] { throw 42; }); }).join();
  run_thread_body("setup", [] { throw std::runtime_error("x"); });
  EXPECT_EQ(test::read_text(logs / "2030-01-02.log"),
            "03:04:05.006 ERROR PANIC in thread 'connection': connection thread: bad packet\n"
            "03:04:05.006 ERROR PANIC in thread 'unnamed': worker: unknown exception\n"
            "03:04:05.006 ERROR PANIC in thread 'main': setup: x\n");
}

TEST(Panic, a_panic_while_the_log_lock_is_held_writes_through_the_emergency_path) {
  platform::ScopedFakeClock fake;
  fake.clock.set_local(2030, 2, 3, 4, 5, 6, 7);
  const fs::path logs = global_logs();
  {
    // Held until the other thread has joined: a panic path that waited for this mutex would hang
    // the test.
    std::lock_guard<std::mutex> held(journal_instance()->mutex());
    std::thread([] {
      set_thread_name("poller");
      run_thread_body("poll", [] { throw std::runtime_error("one\ntwo"); });
    }).join();
  }
  // No continuation indent on the emergency path.
  EXPECT_EQ(test::read_text(logs / "2030-02-03.log"),
            "04:05:06.007 ERROR PANIC in thread 'poller': poll: one\ntwo\n");
}

}  // namespace
}  // namespace skryer
