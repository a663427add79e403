// The update check and the installer download with the system's curl against
// the service's stand-in: what real answers and real downloads leave behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <thread>

#include "app/app_state.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "online/update_check.h"
#include "online/update_install.h"
#include "platform/linux/linux_platform.h"
#include "support/shell_fixture.h"
#include "support/standin.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

const bool g_update_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

class UpdateWithRealCurl : public test::ShellTest {
 protected:
  UpdateWithRealCurl() {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    forget_last_route_for_tests();
    set_network_state("");
    fake.platform.processes_fake.set_respond(
        [this](const platform::ProcessCall& c) { return real.run(c.program, c.args, c.input, c.limit); });
    fake.platform.folders_fake.temp_dir = dir.path();
    state->settings.lock()->online.server = service.url() + "/";
  }
  ~UpdateWithRealCurl() override { update_jobs(*app).stop_and_join(); }

  platform::PosixProcesses real;
  test::Standin service;
};

TEST_F(UpdateWithRealCurl, reads_what_the_service_answers) {
  const std::string digest(64, 'c');
  struct Case {
    int status;
    std::string body;
    std::string error;
    std::optional<std::string> latest;
  };
  const std::vector<Case> cases = {
      {200, R"({"version":"0.3.0","url":"http://h/s.run","sha256":")" + digest + R"(","notes":"n"})", "", "0.3.0"},
      {200, R"(["0.4.0","http://h/s.run",")" + digest + "\"]", "", "0.4.0"},
      {200, "<html>garbage</html>", "непонятный ответ сайта", "0.4.0"},
      {200, R"(["0.5.0","http://h/s.run",")" + digest.substr(1) + "\"]", "сайт не дал ссылку на установщик", "0.4.0"},
      {500, "oops", "сайт ответил 500", "0.4.0"},
      {404, "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    service.answer("GET", "/api/latest", c.status, c.body);
    state->update.lock()->error.clear();  // as a check's start does
    check_for_update(*app);
    UpdateState u = *state->update.lock();
    EXPECT_EQ(u.error, c.error);
    ASSERT_EQ(u.latest.has_value(), c.latest.has_value());
    if (c.latest) { EXPECT_EQ(u.latest->version, *c.latest); }
  }
  Json seen = service.requests();
  ASSERT_EQ(seen.size(), cases.size());
  EXPECT_EQ(seen[0]["path"], "/api/latest");
  EXPECT_EQ(seen[0]["headers"]["user-agent"], "Skryer/0.2.22");
  EXPECT_FALSE(seen[0]["headers"].contains("authorization"));
}

// The check carries no token: a release that moved to another host, port or
// up to https is followed; one that moves down from https to http is not.
TEST_F(UpdateWithRealCurl, follows_a_release_that_moved_anywhere_but_down_to_http) {
  test::Standin secure(/*https=*/true);
  test::TrustStandinCertificate trust;
  const std::string release = R"({"version":"0.3.0","url":"http://h/s.run","sha256":")" + std::string(64, 'c') + "\"}";
  struct Case {
    const char* name;
    std::string server;
    std::string to;
    std::string error;
    std::vector<std::string> first, second;  // what reached each stand-in, "https" for the secure port
  };
  const std::string localhost = "http://localhost:" + std::to_string(secure.port());
  const Case cases[] = {
      {"up to https on another port", secure.url(), secure.https_url(), "", {}, {"http", "https"}},
      {"to another host", secure.url(), localhost, "", {}, {"http", "http"}},
      {"to another port", service.url(), secure.url(), "", {"http"}, {"http"}},
      {"down from https to http", secure.https_url(), secure.url(), "сайт ответил 301", {}, {"https"}},
  };
  auto seen_at = [](test::Standin& at) {
    std::vector<std::string> out;
    for (const Json& r : at.requests()) out.push_back(r["tls"].get<bool>() ? "https" : "http");
    return out;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service.forget();
    secure.forget();
    state->settings.lock()->online.server = c.server;
    test::Standin& start = c.server == service.url() ? service : secure;
    start.queue(Json{{"method", "GET"},
                     {"path", "/api/latest"},
                     {"status", 301},
                     {"headers", {{"Location", c.to + "/api/latest"}}}});
    secure.answer("GET", "/api/latest", 200, release);
    *state->update.lock() = UpdateState{};
    check_for_update(*app);
    UpdateState u = *state->update.lock();
    EXPECT_EQ(u.error, c.error);
    EXPECT_EQ(u.latest.has_value(), c.error.empty());
    EXPECT_EQ(seen_at(service), c.first);
    EXPECT_EQ(seen_at(secure), c.second);
  }
}

TEST_F(UpdateWithRealCurl, a_missing_installer_leaves_no_file_and_the_program_running) {
  const Release release{"0.3.0", service.url() + "/dl/setup.run", std::string(64, 'c'), ""};
  state->update.lock()->latest = release;
  state->update.lock()->installing = true;
  service.answer("GET", "/dl/setup.run", 404, "<html>no such file</html>");
  install_update(*app, release);
  UpdateState u = *state->update.lock();
  EXPECT_EQ(u.error, "не удалось скачать установщик");
  EXPECT_FALSE(u.installing);
  EXPECT_TRUE(fs::is_empty(dir.path() / "skryer-update"));
  EXPECT_EQ(service.requests().size(), 1u);
}

}  // namespace
}  // namespace skryer

namespace skryer {
namespace {

// The script run by the real /bin/sh in folders whose names hold a space, a
// quote, "$" and a line break: the installer and the program get their
// arguments whole, the flag only after a successful installer.
TEST(UpdateScript, runs_the_installer_and_restarts_the_program_whatever_the_paths_hold) {
  test::TempDir dir;
  const fs::path odd = dir.path() / "it's a $HOME\nfolder";
  fs::create_directories(odd);
  const fs::path installed = odd / "installer-args";
  const fs::path restarted = odd / "program-args";
  const fs::path exe = odd / "skryer";
  test::write_text(exe, "#!/bin/sh\nprintf '%s\\n' \"$@\" >\"$(dirname \"$0\")/program-args\"\n");
  ::chmod(exe.c_str(), 0700);
  platform::PosixProcesses real;
  for (int installer_code : {0, 1}) {
    SCOPED_TRACE(installer_code);
    fs::remove(installed);
    fs::remove(restarted);
    const fs::path setup = odd / "skryer-0.3.0-setup.run";
    test::write_text(setup, "printf '%s\\n' \"$@\" >\"$(dirname \"$0\")/installer-args\"\nexit " +
                                std::to_string(installer_code) + "\n");
    const fs::path script = script_path(setup);
    // No process has that id, so the wait ends at once.
    test::write_text(script, update_script_text(999999999, setup, exe));
    auto run = real.run("/bin/sh", {script.string()}, std::nullopt);
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(run->exit_code, 0u) << run->err;
    // The program is started in the background: up to 5 s for its line.
    for (int i = 0; i < 500 && test::read_text(restarted).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(test::read_text(installed), "--silent\n--update\n" + exe.string() + "\n");
    EXPECT_EQ(test::read_text(restarted), installer_code == 0 ? "--updated-from\n0.2.22\n" : "\n");
    EXPECT_FALSE(fs::exists(script)) << "the script deletes itself";
    EXPECT_TRUE(fs::exists(setup));
  }
}

}  // namespace
}  // namespace skryer
