// The log report: which log files are gathered and how the text is cut, the
// body file in the shared temporary folder, the statuses and the report state.
#include <gtest/gtest.h>
#include <unistd.h>

#include <set>

#include "online/report.h"
#include "unit/log_tail.h"
#include "unit/online_test_fixture.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
const std::string kReportBase = "http://service.test";

TEST(LogReportText, takes_the_three_newest_daily_logs_oldest_first_each_after_its_header) {
  test::TempDir dir;
  // With the file of the 18th there are five daily logs, so those of the 14th and 15th must drop
  // out.
  for (const char* day : {"2026-09-14", "2026-09-15", "2026-09-16", "2026-09-17"})
    test::write_text(dir.path() / (std::string(day) + ".log"), std::string("lines of ") + day + "\n");
  // The missing line break is added when gathering, so that a following header would start on its
  // own line.
  test::write_text(dir.path() / "2026-09-18.log", "no final line break");
  test::write_text(dir.path() / "notes.txt", "not a log\n");
  // The newest date of all, yet left out: the extension has to match in case too.
  test::write_text(dir.path() / "2026-09-19.LOG", "not ours\n");
  EXPECT_EQ(gather_log_text(dir.path()),
            "===== 2026-09-16.log =====\nlines of 2026-09-16\n"
            "===== 2026-09-17.log =====\nlines of 2026-09-17\n"
            "===== 2026-09-18.log =====\nno final line break\n");

  // A folder named like a log, and an empty file, give their header lines only.
  fs::create_directory(dir.path() / "2026-09-20.log");
  test::write_text(dir.path() / "2026-09-21.log", "");
  EXPECT_EQ(gather_log_text(dir.path()),
            "===== 2026-09-18.log =====\nno final line break\n"
            "===== 2026-09-20.log =====\n"
            "===== 2026-09-21.log =====\n");
  // Having no folder and naming one that does not exist both give an empty text, not an error.
  EXPECT_EQ(gather_log_text(std::nullopt), "");
  EXPECT_EQ(gather_log_text(dir.path() / "missing"), "");
}

TEST(LogReportText, keeps_at_most_the_whole_lines_of_the_last_mebibyte) {
  const std::string prefix = "... beginning cut off ...\n";
  // "first line" and its line break take 11 bytes, so the text is exactly as long as the limit and
  // must come back whole, without the prefix.
  std::string exact = "first line\n" + std::string(kReportLogBytes - 11, 'x');
  EXPECT_EQ(cut_log_text(exact), exact);

  // One byte over: the last kReportLogBytes bytes would start at "irst line", and this broken line
  // is dropped up to its line break. Only the x line remains after the prefix.
  std::string one_more = "first line\n" + std::string(kReportLogBytes - 11, 'x') + "\n";
  ASSERT_EQ(one_more.size(), kReportLogBytes + 1);
  EXPECT_EQ(cut_log_text(one_more), prefix + std::string(kReportLogBytes - 11, 'x') + "\n");

  // A cut inside a two-byte character moves on to the next character; without
  // a line break in the last part, the tail starts there.
  std::string cyrillic;
  while (cyrillic.size() < kReportLogBytes + 1) cyrillic += "ж";
  ASSERT_EQ(cyrillic.size(), kReportLogBytes + 2);
  std::string cut = cut_log_text(cyrillic);
  EXPECT_EQ(cut.substr(0, prefix.size()), prefix);
  std::string tail = cut.substr(prefix.size());
  // The text is one two-byte character over the limit, so the tail is exactly the limit long.
  EXPECT_EQ(tail.size(), kReportLogBytes);
  EXPECT_EQ(tail.substr(0, 2), "ж");
  EXPECT_EQ(cut_log_text(""), "");
}

// Gives each test a temporary folder of its own, one short daily log, a linked account and the
// server address, so that a report can be sent as it stands. A test then takes away or blocks the
// one thing it is about.
class LogReportTest : public test::OnlineTest {
 protected:
  LogReportTest() {
    fake.platform.folders_fake.temp_dir = dir.path() / "tmp";
    fs::create_directories(dir.path() / "tmp");
    test::write_text(logs / "2026-09-18.log", "12:00:00.000 INFO  start\n");
    link("tok");
    state->settings.with([](Settings& s) { s.online.server = kReportBase; });
  }
  // The name is built from the process id, so it has to stay the same as the name the sending code
  // gives its file.
  fs::path body_file() { return dir.path() / "tmp" / ("skryer-report-" + std::to_string(::getpid()) + ".json"); }
  // Marks a report as under way and then sends it on the calling thread, so the state can be read
  // as soon as this returns. Setting the mark first is what lets the tests see it cleared at the
  // end.
  void send(const std::string& comment) {
    state->report.with([](ReportState& r) { r.sending = true; });
    send_log_report_from(*app, comment, logs);
  }
  fs::path logs = dir.path() / "logs";
};

TEST_F(LogReportTest, posts_version_comment_and_log_from_a_private_file_that_is_gone_afterwards) {
  std::string body_seen;
  // The body is gone once sending returns, so its content and permissions have to be looked at
  // while the faked process runs.
  fake.platform.processes_fake.set_respond([&](const platform::ProcessCall& c) -> Result<platform::ProcessOutput> {
    for (const auto& a : c.args) {
      // An argument that starts with @ names the file whose content is to be posted; the rest
      // after the @ is its path.
      if (a.rfind("@", 0) == 0) {
        body_seen = test::read_text(a.substr(1));
        EXPECT_EQ(fs::status(a.substr(1)).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
      }
    }
    // The output is an empty response body followed by the status on a line of its own.
    return platform::ProcessOutput{0, "\n200", ""};
  });
  // A link planted under the body file's name is never written through.
  test::write_text(dir.path() / "victim", "keep me");
  fs::create_symlink(dir.path() / "victim", body_file());
  test::LogTail log;
  send("комментарий \"с\" кавычками");
  EXPECT_EQ(body_seen, std::string(R"({"version":")") + SKRYER_VERSION +
                           R"(","comment":"комментарий \"с\" кавычками","log":"===== 2026-09-18.log =====\n)"
                           R"(12:00:00.000 INFO  start\n"})");
  EXPECT_EQ(test::read_text(dir.path() / "victim"), "keep me");
  // symlink_status looks at the link itself, so a link left behind would be noticed even if its
  // target were gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(body_file())));
  ReportState r = state->report.copy();
  EXPECT_FALSE(r.sending);
  EXPECT_TRUE(r.sent);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(log.count("INFO  sending the log to the developer"), 1u);
  EXPECT_EQ(log.count("log not sent"), 0u);
  auto calls = fake.platform.processes_fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string> tail = {"--max-time",         "60",
                                         "--request",          "POST",
                                         "--header",           "Content-Type: application/json",
                                         "--data-binary",      "@" + body_file().string(),
                                         kReportBase + "/api/report"};
  // Compared from the end, which fixes the last arguments and leaves those before them open.
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), calls[0].args.rbegin()));
  ASSERT_TRUE(calls[0].input);
  // The token arrives through the process's input as a config line, not among the arguments
  // checked above.
  EXPECT_EQ(*calls[0].input, "header = \"Authorization: Bearer tok\"\n");
}

TEST_F(LogReportTest, maps_each_status_to_its_text_and_always_removes_the_body_file) {
  struct Case {
    int status;
    std::string error;
    std::string english;
  };
  // Status 0 stands for no answer at all and gives the connection text; 204 shows that success is
  // not limited to 200.
  const std::vector<Case> cases = {
      {401, "токен не принят: привяжите заново", "token rejected, sign in again"},
      {403, "токен не принят: привяжите заново", "token rejected, sign in again"},
      {413, "журнал слишком большой", "log too large"},
      {429, "слишком много отчётов за сутки — попробуйте завтра", "too many reports today"},
      {500, "сервер ответил 500", "server returned 500"},
      {0,
       "нет связи с сайтом: сайт не отвечает: интернет, брандмауэр или провайдер не пускают к нему, либо сайт на "
       "обслуживании",
       "no connection to the site: the site does not respond: internet, firewall or ISP blocks it, or the site is "
       "down"},
      {204, "", ""},
  };
  // 401 and 403 have the same English text, and a repeated warning may be folded away in the log.
  // The line is therefore counted only the first time its text comes up.
  std::set<std::string> warned;
  for (const auto& c : cases) {
    test::LogTail log;
    answer("/api/report", c.status);
    // The state outlives each round, so the previous result is cleared before the next status is
    // tried.
    state->report.with([](ReportState& r) {
      r.sent = false;
      r.error.clear();
    });
    send("c");
    ReportState r = state->report.copy();
    EXPECT_FALSE(r.sending);
    EXPECT_EQ(r.sent, c.error.empty()) << c.status;
    EXPECT_EQ(r.error, c.error);
    if (!c.error.empty() && warned.insert(c.english).second) {
      EXPECT_EQ(log.count("WARN  log not sent: " + c.english + "\n"), 1u) << log.text();
    }
    EXPECT_FALSE(fs::exists(body_file()));
  }
}

TEST_F(LogReportTest, an_empty_log_is_reported_before_a_missing_account) {
  // The order shows the precedence: with a log but no account the account is reported, and once
  // the log is gone too, the empty log is. Linking again changes nothing without a log.
  link("");
  send("c");
  EXPECT_EQ(state->report.copy().error, "не привязано");
  fs::remove_all(logs);
  send("c");
  EXPECT_EQ(state->report.copy().error, "журнал пуст");
  link("tok");
  send_log_report_from(*app, "c", std::nullopt);
  EXPECT_EQ(state->report.copy().error, "журнал пуст");
  // None of the three attempts may have started a process.
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
  EXPECT_FALSE(state->report.copy().sending);
}

TEST_F(LogReportTest, a_body_file_that_cannot_be_written_fails_with_the_systems_text) {
  fs::create_directory(body_file());  // a folder of that name is never removed
  send("c");
  ReportState r = state->report.copy();
  EXPECT_FALSE(r.sending);
  // The wording comes from the system, so only its presence is checked.
  EXPECT_FALSE(r.error.empty());
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
}

TEST_F(LogReportTest, one_report_at_a_time_and_a_thread_that_cannot_start_ends_the_sending) {
  // A report already under way: the second start must leave the state alone, which the untouched
  // "old" proves.
  state->report.with([](ReportState& r) {
    r.sending = true;
    r.error = "old";
  });
  start_log_report(*app, "c");
  // Waits for any thread that was started after all, so that it could not change the state after
  // the checks.
  wait_for_job_threads();
  EXPECT_EQ(state->report.copy().error, "old");
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());

  state->report.with([](ReportState& r) { r.sending = false; });
  fail_job_threads_for_tests(true);
  // No wait is needed: the failed thread start is recorded before this call returns, and the
  // system's text replaces "old".
  start_log_report(*app, "c");
  ReportState r = state->report.copy();
  EXPECT_FALSE(r.sending);
  EXPECT_FALSE(r.sent);
  EXPECT_EQ(r.error, "Resource temporarily unavailable");
}

}  // namespace
}  // namespace skryer
