/*
 * Sends page commands through the command handler and checks which process the fake platform was
 * asked to start for the site, the editor and the logs folder. The fake records each request, and
 * the tests compare the program, its arguments and its flags. The opening functions are also
 * called directly, for an empty folder and for a failing start.
 */
#include "shell/open_external.h"

#include <gtest/gtest.h>

#include "app/logs_folder.h"
#include "online/base_url.h"
#include "settings_page/page_commands.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

class OpenExternalTest : public test::ShellTest {
 protected:
  void run(const std::string& text) {
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << text;
    handle_page_command(*app, *parsed);
  }
  std::vector<platform::ProcessCall> calls() { return fake.platform.processes_fake.calls(); }
};

TEST_F(OpenExternalTest, site_editor_and_logs_go_to_xdg_open_as_its_only_argument) {
  struct Case {
    const char* name;
    std::string server;
    const char* command;
    std::string opened;
  };
  // The editor row has a server setting on another port, yet the local editor address is opened:
  // that address does not depend on the setting.
  const Case cases[] = {
      {"site from the server setting", "http://127.0.0.1:8123/", R"({"cmd":"site"})", "http://127.0.0.1:8123"},
      {"site with the built-in default", "", R"({"cmd":"site"})", std::string(kBuiltinServiceUrl)},
      // A command interpreter would run what follows "&"; here it stays part of the address.
      {"site with shell characters", "https://example.test/?a=1&calc;$(id)\"", R"({"cmd":"site"})",
       "https://example.test/?a=1&calc;$(id)\""},
      {"editor", "http://127.0.0.1:8123", R"({"cmd":"editor"})", "http://127.0.0.1:3939/editor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    state->settings.with([&](Settings& s) { s.online.server = c.server; });
    size_t before = calls().size();
    run(c.command);
    auto after = calls();
    ASSERT_EQ(after.size(), before + 1);
    const platform::ProcessCall& call = after.back();
    EXPECT_EQ(call.program, "xdg-open");
    // Comparing the whole list proves that the address arrives as one argument, unsplit and with
    // nothing beside it.
    EXPECT_EQ(call.args, std::vector<std::string>{c.opened});
    EXPECT_TRUE(call.detached);
    EXPECT_FALSE(call.new_session);
  }
}

TEST_F(OpenExternalTest, logs_open_shows_the_logs_folder_once_it_is_known) {
  run(R"({"cmd":"logs_open"})");
  auto made = calls();
  // Whether the folder is known depends on the process the test runs in, so both states are
  // accepted.
  if (logs_folder().empty()) {
    EXPECT_TRUE(made.empty());
  } else {
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].args, std::vector<std::string>{logs_folder().string()});
  }
  open_folder("/home/u/.local/share/local.skryer/logs");
  // An empty path must start nothing, so the last call recorded is still the one before it.
  open_folder("");
  made = calls();
  ASSERT_FALSE(made.empty());
  EXPECT_EQ(made.back().program, "xdg-open");
  EXPECT_EQ(made.back().args, std::vector<std::string>{"/home/u/.local/share/local.skryer/logs"});
}

TEST_F(OpenExternalTest, a_missing_xdg_open_is_ignored) {
  fake.platform.processes_fake.set_detached_error("No such file or directory");
  run(R"({"cmd":"editor"})");
  open_in_browser("http://127.0.0.1:3939/editor");
  // Both attempts are recorded although each fails, and neither is repeated.
  EXPECT_EQ(calls().size(), 2u);
}

}  // namespace
}  // namespace skryer
