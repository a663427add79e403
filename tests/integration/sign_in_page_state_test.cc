// The sign-in check at start, against the service's stand-in through the
// system's curl, ends before the settings window's page has loaded: its
// message waits for the page and reaches it once, when the page has loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/job_thread.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "online/account.h"
#include "platform/linux/linux_platform.h"
#include "settings_page/settings_page.h"
#include "shell/shell_windows.h"
#include "shell/tray.h"
#include "support/shell_fixture.h"
#include "support/standin.h"

namespace skryer {
namespace {

const std::string kApply = "window.applySettings && window.applySettings(";

class SignInBeforePageLoad : public test::ShellTest {
 protected:
  SignInBeforePageLoad() {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    forget_last_route_for_tests();
    set_network_state("");
    fake.platform.processes_fake.set_respond(
        [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input); });
    // As a real web view: a new window's page has not loaded yet.
    desk().pages_load_at_once = false;
    EXPECT_TRUE(build_tray(*app));
  }
  ~SignInBeforePageLoad() override { wait_for_job_threads(); }

  // The states the settings page was given, in order.
  std::vector<Json> states() {
    std::vector<Json> out;
    for (const std::string& s : desk().scripts("settings")) {
      if (s.rfind(kApply, 0) != 0) continue;
      out.push_back(json::parse(s.substr(kApply.size(), s.size() - kApply.size() - 1)).value_or(Json()));
    }
    return out;
  }

  platform::PosixProcesses real;
  test::Standin service;
};

TEST_F(SignInBeforePageLoad, a_revoked_or_banned_account_is_told_to_the_page_once_it_has_loaded) {
  struct Case {
    int status;
    std::string body;
    std::string error;
  };
  const std::vector<Case> cases = {
      {401, "", "вход сброшен: получите новый код на сайте"},
      {403, R"({"banned":"spam"})", "аккаунт заблокирован: spam"},
      {403, "", "аккаунт заблокирован"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    service.forget();
    service.answer("GET", "/api/me", c.status, c.body);
    state->settings.with([&](Settings& s) {
      s.online.server = service.url();
      s.online.token = "start-token";
      s.online.name = "Tester";
    });
    desk().clear_scripts();
    open_settings_window(*app);
    ASSERT_TRUE(desk().window("settings"));

    // The check at start answers at once, while the page is still loading.
    check_site_sign_in(*app, state->settings.copy().online);
    EXPECT_EQ(state->settings.copy().online.token, "");
    EXPECT_TRUE(states().empty()) << "a state went to a page that does not listen yet";
    EXPECT_EQ(state->online_error.copy(), c.error) << "the message waits for the page";

    desk().finish_load("settings");
    auto got = states();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["online"]["error"], c.error);
    EXPECT_EQ(got[0]["online"]["linked"], false);
    EXPECT_EQ(got[0]["online"]["name"], "");

    // Shown once: the next state has it no more.
    push_settings_page_state(*app);
    got = states();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[1]["online"]["error"], "");

    // A reload of the page holds the states back again until it has loaded.
    desk().start_load("settings");
    state->online_error.set(c.error);
    push_settings_page_state(*app);
    EXPECT_EQ(states().size(), 2u);
    desk().finish_load("settings");
    got = states();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2]["online"]["error"], c.error);
    desk().destroy("settings");
  }
}

}  // namespace
}  // namespace skryer
