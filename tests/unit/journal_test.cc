/*
 * Checks the daily log with a fake clock and real files: the line layout, the folding of repeated
 * warnings and errors, the change of file at midnight and the daily size cap. A Journal picks the
 * file by the local date of each write, while folding depends on time elapsed since the last
 * written copy of a text. The later tests cover reading dates from file names, which both the
 * cleanup and the file walker depend on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "journal/journal.h"
#include "platform/fake/fake_clock.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

// Line ends are dropped, and a file that cannot be opened gives an empty list.
std::vector<std::string> lines_of(const fs::path& file) {
  std::vector<std::string> out;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

class JournalTest : public ::testing::Test {
 protected:
  // Noon leaves room for tests to advance by minutes without changing the file that today() names.
  void SetUp() override { fake.clock.set_local(2024, 5, 10, 12, 0, 0); }
  fs::path today() const { return dir.path() / "2024-05-10.log"; }

  test::TempDir dir;
  platform::ScopedFakeClock fake;
};

TEST_F(JournalTest, writes_time_padded_level_and_indented_continuations) {
  Journal j(dir.path());
  fake.clock.set_local(2024, 5, 10, 9, 5, 7, 42);
  j.write("INFO", "start");
  j.write("WARN", "first\nsecond\nthird");
  j.write("ERROR", "bad");
  // Time (12), space, level padded to 5 and another space make 19 columns, which is the indent of
  // continuation lines.
  EXPECT_EQ(test::read_text(today()),
            "09:05:07.042 INFO  start\n"
            "09:05:07.042 WARN  first\n                   second\n                   third\n"
            "09:05:07.042 ERROR bad\n");
}

// The minute runs from the last written line, not from the last folded one. If each repeat
// restarted it, a steady stream of the same error would stay hidden for good.
TEST_F(JournalTest, folds_repeated_errors_within_a_minute) {
  Journal j(dir.path());
  for (int i = 0; i < 5; ++i) j.write("ERROR", "boom");  // one line, four folded
  fake.clock.advance_ms(61000);
  j.write("ERROR", "boom");  // suffix for 4
  fake.clock.advance_ms(30000);
  j.write("ERROR", "boom");  // folded
  fake.clock.advance_ms(40000);
  j.write("ERROR", "boom");  // 70 s after the last written one: suffix for 1
  auto lines = lines_of(today());
  ASSERT_EQ(lines.size(), 3u);
  // Skips "12:00:00.000 ", 12 characters and a space, so the comparison does not depend on the
  // time.
  EXPECT_EQ(lines[0].substr(13), "ERROR boom");
  EXPECT_EQ(lines[1].substr(13), "ERROR boom (4 more in the previous minute)");
  EXPECT_EQ(lines[2].substr(13), "ERROR boom (1 more in the previous minute)");
}

TEST_F(JournalTest, never_folds_info_and_keys_folding_by_text_alone) {
  Journal j(dir.path());
  for (int i = 0; i < 3; ++i) j.write("INFO", "same");
  j.write("WARN", "shared");
  j.write("ERROR", "shared");  // same text at another level still folds
  // Elapsed time is now negative; it must not be taken for more than a minute.
  fake.clock.advance_steady_ms(-5000);
  j.write("WARN", "shared");  // a clock that went back counts as within the minute
  auto lines = lines_of(today());
  // Three INFO lines and the first WARN; the ERROR and the second WARN are folded.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3].substr(13), "WARN  shared");
}

TEST_F(JournalTest, changes_file_at_local_midnight) {
  Journal j(dir.path());
  // One millisecond before midnight, so the same Journal must switch files between two writes.
  fake.clock.set_local(2024, 5, 10, 23, 59, 59, 999);
  j.write("INFO", "late");
  fake.clock.set_local(2024, 5, 11, 0, 0, 0, 0);
  j.write("INFO", "early");
  EXPECT_EQ(test::read_text(dir.path() / "2024-05-10.log"), "23:59:59.999 INFO  late\n");
  EXPECT_EQ(test::read_text(dir.path() / "2024-05-11.log"), "00:00:00.000 INFO  early\n");
}

TEST_F(JournalTest, stops_at_the_daily_cap_with_one_warn_line) {
  // 52 bytes short of the cap: a 100-byte line turns into the WARN line.
  test::write_text(today(), std::string(kLogDayCap - 52, 'x'));
  // Created after the file was filled, so the bytes already there count towards the cap.
  Journal j(dir.path());
  j.write("INFO", std::string(100 - 20, 'm'));  // 12 + 1 + 5 + 1 + 80 + 1 = 100 bytes
  j.write("ERROR", "dropped");
  // 24 hours, from noon to noon of the next day, which has its own file and its own cap.
  fake.clock.advance_ms(86400000);  // the next day starts fresh
  j.write("INFO", "tomorrow");
  std::string text = test::read_text(today());
  // The warning has 19 + 57 + 1 = 77 bytes for 52 free ones, so it may pass the cap by 25. Nothing
  // follows it: "dropped" leaves neither a line nor a second warning.
  EXPECT_EQ(text.substr(kLogDayCap - 52), "12:00:00.000 WARN  daily log is full, nothing more is written until tomorrow\n");
  EXPECT_EQ(test::read_text(dir.path() / "2024-05-11.log"), "12:00:00.000 INFO  tomorrow\n");
}

// Unlike the file 52 bytes short of the cap, one already at the cap gets no warning, so restarts
// do not make it grow.
TEST_F(JournalTest, a_full_file_at_start_gets_nothing_not_even_the_warning) {
  test::write_text(today(), std::string(kLogDayCap, 'x'));
  Journal j(dir.path());
  j.write("ERROR", "after restart");
  EXPECT_EQ(fs::file_size(today()), kLogDayCap);
}

// The journal does not create the folder, and a line lost meanwhile is not written later.
TEST_F(JournalTest, missing_folder_drops_lines_and_retries) {
  Journal j(dir.path() / "later");
  j.write("INFO", "lost");
  fs::create_directories(dir.path() / "later");
  j.write("INFO", "kept");
  EXPECT_EQ(test::read_text(dir.path() / "later" / "2024-05-10.log"), "12:00:00.000 INFO  kept\n");
}

TEST(LogDate, parses_dates_and_rejects_the_rest) {
  struct Case {
    const char* text;
    std::optional<int64_t> day;
  };
  // Results are days since 1970-01-01, negative before it. Exactly three numbers are needed, with
  // month 1 to 12 and day 1 to 31; a leading plus is accepted, a minus is not. February 2024 has
  // 29 days, so its "31st" lands on March 2. A year too large for the number type is refused.
  const Case cases[] = {
      {"1970-01-01", 0},   {"2024-1-5", 19727},  {"2024-01-05", 19727}, {"+2024-+01-05", 19727},
      {"2024-02-31", 19784},  // not checked against the month: 2024-03-02
      {"2024-03-02", 19784},  {"1969-12-31", -1},  {"2024-13-01", std::nullopt},
      {"2024-01-00", std::nullopt}, {"2024-01-32", std::nullopt}, {"2024-01", std::nullopt},
      {"2024-01-01-01", std::nullopt}, {"x", std::nullopt}, {"", std::nullopt},
      {"-2024-01-01", std::nullopt}, {"2024-01-1a", std::nullopt}, {"99999999999999999999-01-01", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_log_date(c.text), c.day) << c.text;
}

TEST_F(JournalTest, cleanup_removes_logs_seven_or_more_days_old) {
  // Today is 2024-05-10: May 3 is seven days old and goes, May 4 is six days old and stays, as
  // does a future date. Files without a date in the name, or with an extension other than
  // lower-case ".log", are left alone.
  const char* names[] = {"2024-05-03.log", "2024-05-04.log", "2024-05-20.log", "notes.log",
                         "2023-05-10.log", "2024-05-03.LOG", "2024-05-01.txt", "x.log"};
  for (const char* n : names) test::write_text(dir.path() / n, "");
  clean_old_logs(dir.path());
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir.path())) left.push_back(e.path().filename().string());
  // Directory iteration has no fixed order, so sort before comparing.
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"2024-05-01.txt", "2024-05-03.LOG", "2024-05-04.log",
                                             "2024-05-20.log", "notes.log", "x.log"}));
}

TEST_F(JournalTest, log_file_walker_yields_only_dated_logs_then_nothing) {
  for (const char* n : {"2024-05-03.log", "readme.log", "2024-05-04.log", "a.txt"})
    test::write_text(dir.path() / n, "");
  LogFileWalker walker(dir.path());
  std::vector<std::string> got;
  while (auto f = next_log_file(walker)) got.push_back(f->filename().string());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"2024-05-03.log", "2024-05-04.log"}));
  // Asking again after the end still gives nothing, and a missing folder behaves like an empty
  // one.
  EXPECT_FALSE(next_log_file(walker));
  LogFileWalker missing(dir.path() / "none");
  EXPECT_FALSE(next_log_file(missing));
}

}  // namespace
}  // namespace skryer
