// The update check through the fake process runner: what the service's
// answers leave in the update state and the log, the request it makes, and
// checks that must not run twice.
#include "online/update_check.h"

#include <gtest/gtest.h>

#include "app/app_state.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "support/shell_fixture.h"
#include "unit/held_runs.h"
#include "unit/log_tail.h"
#include "unit/network_probe.h"

namespace skryer {
namespace {

// 64 characters, the length the check asks for; the case with 63 is refused.
const std::string kDigest(64, 'a');
// Stands for what an earlier check found. Its version and notes differ from those in the answers,
// so a test can tell a kept release from a cleared or replaced one.
const Release kEarlier{"0.2.30", "http://x/old", kDigest, "old"};

class UpdateCheck : public test::ShellTest {
 protected:
  // The last route and the network state are not part of the app, so they outlive a test and have
  // to be reset for the next one.
  UpdateCheck() {
    forget_last_route_for_tests();
    set_network_state("");
  }
  // The jobs work on the app's state, so they must be over before the base class takes the fixture
  // down.
  ~UpdateCheck() override { update_jobs(*app).stop_and_join(); }

  // Every curl run prints `out` and ends with code 0.
  void curl_prints(std::string out) {
    // The text is captured by value because the responder runs after this function has returned.
    // The exit code is 0 even for a 404 or 500: the HTTP status is only in the last line of the
    // output.
    fake.platform.processes_fake.set_respond([out](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
      return platform::ProcessOutput{0, out, ""};
    });
  }
  void start_with_earlier_release() {
    auto u = state->update.lock();
    *u = UpdateState{};
    u->latest = kEarlier;
  }

  test::NetworkProbe probe;
};

TEST_F(UpdateCheck, keeps_a_newer_release_clears_on_none_and_keeps_the_old_one_on_errors) {
  const std::string release = R"({"version":"0.3.0","url":"http://h/s.run","sha256":")" + kDigest + R"("})";
  // The brackets are balanced, so only the depth can make the reader refuse this text.
  const std::string deep = std::string(1000, '[') + std::string(1000, ']');
  std::string huge = R"({"version":"0.3.0","url":"http://h/s.run","sha256":")" + kDigest + R"(","notes":")";
  // 8 MiB, twice the size limit handed to curl. The fake runner does not apply that limit, so the
  // whole text reaches the parser.
  huge += std::string(8 << 20, 'x');  // no closing quote: it never reads
  struct Case {
    std::string name;
    std::string out;
    std::string error;                  // empty: the check succeeded
    std::optional<std::string> latest;  // version kept afterwards
    std::string notes;
  };
  // An output is the body, a line break and the status. The status is what follows the last line
  // break, so " 200 " still reads, but one more line break leaves it empty and counts as no
  // connection. A version that is not newer and a 404 both clear the earlier release without an
  // error. The failures keep 0.2.30 with its notes.
  const std::vector<Case> cases = {
      {"object", release + "\n200", "", "0.3.0", ""},
      {"object with notes and other keys",
       R"({"x":[1],"notes":"new","version":"v0.3","url":"u","sha256":")" + kDigest + "\"}\n200", "", "v0.3", "new"},
      {"array of three", R"(["0.3.0","u",")" + kDigest + "\"]\n200", "", "0.3.0", ""},
      {"array of four", R"(["0.3.0","u",")" + kDigest + "\",\"n\"]\n200", "", "0.3.0", "n"},
      {"white space around", " \n" + release + " \r\n 200 ", "", "0.3.0", ""},
      {"status line ended by a line break", release + "\n200\n", "нет связи с сайтом", "0.2.30", "old"},
      {"same version", R"(["0.2.22","u",")" + kDigest + "\"]\n200", "", std::nullopt, ""},
      {"404", "not here\n404", "", std::nullopt, ""},
      {"array of five", R"(["0.3.0","u",")" + kDigest + "\",\"n\",\"m\"]\n200", "непонятный ответ сайта", "0.2.30",
       "old"},
      {"array of two",
       R"(["0.3.0","u"])"
       "\n200",
       "непонятный ответ сайта", "0.2.30", "old"},
      {"repeated key", R"({"version":"0.3.0","version":"0.4","url":"u","sha256":")" + kDigest + "\"}\n200",
       "непонятный ответ сайта", "0.2.30", "old"},
      {"number member", R"({"version":3,"url":"u","sha256":")" + kDigest + "\"}\n200", "непонятный ответ сайта",
       "0.2.30", "old"},
      {"missing key", R"({"version":"0.3.0","sha256":")" + kDigest + "\"}\n200", "непонятный ответ сайта", "0.2.30",
       "old"},
      {"trailing text", release + " x\n200", "непонятный ответ сайта", "0.2.30", "old"},
      {"a text", "\"0.3.0\"\n200", "непонятный ответ сайта", "0.2.30", "old"},
      {"invalid UTF-8", "[\"0.3.0\xff\xfe\",\"u\"\n200", "непонятный ответ сайта", "0.2.30", "old"},
      {"nested a thousand deep", deep + "\n200", "непонятный ответ сайта", "0.2.30", "old"},
      {"many megabytes", huge + "\n200", "непонятный ответ сайта", "0.2.30", "old"},
      {"empty url", R"(["0.3.0","",")" + kDigest + "\"]\n200", "сайт не дал ссылку на установщик", "0.2.30", "old"},
      {"63-byte digest", R"(["0.3.0","u",")" + kDigest.substr(1) + "\"]\n200", "сайт не дал ссылку на установщик",
       "0.2.30", "old"},
      {"no answer", "\n000", "нет связи с сайтом", "0.2.30", "old"},
      {"empty output", "", "нет связи с сайтом", "0.2.30", "old"},
      {"server error", "oops\n500", "сайт ответил 500", "0.2.30", "old"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    start_with_earlier_release();
    curl_prints(c.out);
    check_for_update(*app);
    // Copies the state in one go, so the lock is held for this line only and the checks below see
    // one moment.
    UpdateState u = *state->update.lock();
    EXPECT_FALSE(u.checking);
    EXPECT_EQ(u.error, c.error);
    // Each case starts from a fresh state, where checked is false, so true can only come from this
    // check.
    EXPECT_EQ(u.checked, c.error.empty());
    ASSERT_EQ(u.latest.has_value(), c.latest.has_value());
    if (c.latest) {
      EXPECT_EQ(u.latest->version, *c.latest);
      EXPECT_EQ(u.latest->notes, c.notes);
    }
  }
}

TEST_F(UpdateCheck, passes_the_runner_error_through_and_keeps_a_previous_success) {
  start_with_earlier_release();
  // Set by hand to show that a failed check does not take an earlier success back.
  state->update.lock()->checked = true;
  fake.platform.processes_fake.set_respond([](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
    return make_error("No such file or directory");
  });
  check_for_update(*app);
  UpdateState u = *state->update.lock();
  // The runner's own text is kept, with "curl: " put in front.
  EXPECT_EQ(u.error, "curl: No such file or directory");
  EXPECT_TRUE(u.checked);
  ASSERT_TRUE(u.latest);
  EXPECT_EQ(u.latest->version, "0.2.30");
}

TEST_F(UpdateCheck, logs_each_outcome_in_english) {
  struct Case {
    std::string out;
    std::string line;
  };
  const std::vector<Case> cases = {
      {R"(["0.3.0","u",")" + kDigest + "\"]\n200", "INFO  update: 0.3.0 is available"},
      {"\n404", "INFO  update: latest version installed"},
      {"\n500", "WARN  update: check failed: site returned 500"},
      {"{\n200", "WARN  update: check failed: unexpected site response"},
      {R"(["0.3.0","",""])"
       "\n200",
       "WARN  update: check failed: site gave no installer link"},
      {"\n000", "WARN  update: check failed: no connection to the site"},
  };
  for (const auto& c : cases) {
    // A new tail for each case, so the count of 1 covers this check alone and also catches a line
    // that is logged twice.
    test::LogTail log;
    curl_prints(c.out);
    check_for_update(*app);
    EXPECT_EQ(log.count(c.line), 1u) << c.line << "\n" << log.text();
  }
}

TEST_F(UpdateCheck, asks_the_configured_service_with_a_plain_get) {
  // The address ends in a slash, yet the request below has just one before "api".
  state->settings.lock()->online.server = "http://127.0.0.1:9/";
  // A token is set so that passing it to curl's input would show up below.
  state->settings.lock()->online.token = "secret";
  curl_prints("\n404");
  check_for_update(*app);
  auto calls = fake.platform.processes_fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::vector<std::string> expected = {"--silent",
                                             "--show-error",
                                             "--location",
                                             "--proto-redir",
                                             "=http,https",
                                             "--max-time",
                                             "20",
                                             "--user-agent",
                                             "Skryer/0.2.22",
                                             "--max-filesize",
                                             "4194304",
                                             "--output",
                                             "-",
                                             "--write-out",
                                             "\n%{http_code} %{redirect_url}",
                                             "http://127.0.0.1:9/api/latest"};
  const auto& args = calls[0].args;
  ASSERT_GE(args.size(), expected.size());
  // Only the end of the argument list is compared, so other arguments may come before it. The size
  // check above keeps the subtraction inside the list.
  EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<long>(expected.size()), args.end()), expected);
  EXPECT_FALSE(calls[0].input) << "the check carries no token";
}

TEST_F(UpdateCheck, starts_once_while_a_check_or_an_installation_runs) {
  // Keeps the curl run open until release(), so the second start surely meets a check that is
  // still going on.
  test::HeldRuns curl(fake.platform.processes_fake, {0, "\n404", ""});
  state->update.lock()->error = "old error";
  start_update_check(*app);
  // Already true when the call returns, before the job has an answer. This is what a second start
  // can see and turn back on.
  EXPECT_TRUE(state->update.lock()->checking);
  EXPECT_EQ(state->update.lock()->error, "");
  start_update_check(*app);
  curl.release();
  // After release() the worker still has to store its result, so the final state is read only once
  // it has been joined.
  update_jobs(*app).stop_and_join();
  EXPECT_EQ(curl.runs(), 1);
  EXPECT_FALSE(state->update.lock()->checking);
  EXPECT_TRUE(state->update.lock()->checked);

  // No check is running any more, so here only the installing flag can hold the new one back.
  state->update.lock()->installing = true;
  start_update_check(*app);
  EXPECT_FALSE(state->update.lock()->checking);
  EXPECT_EQ(curl.runs(), 1);
}

}  // namespace
}  // namespace skryer
