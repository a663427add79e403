#pragma once
// An application with its state and server record on the fake platform,
// whose curl runs are answered by the address they ask for.
#include <map>
#include <string>

#include "app/job_thread.h"
#include "http/server.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "support/shell_fixture.h"

namespace skryer::test {

class OnlineTest : public ShellTest {
 protected:
  OnlineTest() {
    for (const char* n : {"HTTPS_PROXY", "HTTP_PROXY", "ALL_PROXY", "https_proxy", "http_proxy", "all_proxy"})
      ::unsetenv(n);
    forget_last_route_for_tests();
    set_network_state("");
    server = std::make_shared<http::Server>(http::ServerFolders{dir.path() / "icons", dir.path() / "heroicons",
                                                                std::nullopt, dir.path() / "matches", dir.path()},
                                            ActiveRules{});
    app->manage(server);
    platform::WindowOptions overlay;
    overlay.label = "overlay";
    EXPECT_TRUE(desk().create_window(std::move(overlay)));
    fake.platform.processes_fake.set_respond(
        [this](const platform::ProcessCall& call) { return answer_for(call.args.empty() ? "" : call.args.back()); });
  }
  ~OnlineTest() override {
    wait_for_job_threads();
    fail_job_threads_for_tests(false);
  }

  // curl's standard output for every run whose address ends with `path`:
  // the body, a line break, the status. Exit code 7 (no connection) when
  // the status is 0.
  void answer(const std::string& path, int status, const std::string& body = "") {
    std::lock_guard<std::mutex> g(mutex_);
    answers_[path] = {status, body};
  }
  // The runs whose address ends with `path`.
  std::vector<platform::ProcessCall> requests(const std::string& path) {
    std::vector<platform::ProcessCall> out;
    for (auto& c : fake.platform.processes_fake.calls()) {
      if (!c.args.empty() && ends_with(c.args.back(), path)) out.push_back(c);
    }
    return out;
  }
  void link(const std::string& token, const std::string& name = "", bool admin = false) {
    state->settings.with([&](Settings& s) {
      s.online.token = token;
      s.online.name = name;
      s.online.admin = admin;
    });
    server->online.set(state->settings.copy().online);
  }
  OnlineCfg account() { return state->settings.copy().online; }
  size_t overlay_pushes() {
    size_t n = 0;
    for (const auto& s : desk().scripts("overlay")) n += s.rfind("window.setLang", 0) == 0;
    return n;
  }

  std::shared_ptr<http::Server> server;

 private:
  static bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
  }
  Result<platform::ProcessOutput> answer_for(const std::string& address) {
    std::lock_guard<std::mutex> g(mutex_);
    for (const auto& [path, a] : answers_) {
      if (!ends_with(address, path)) continue;
      if (a.first == 0) return platform::ProcessOutput{7, "", "curl: (7) Failed to connect"};
      return platform::ProcessOutput{0, a.second + "\n" + std::to_string(a.first), ""};
    }
    return platform::ProcessOutput{0, "\n404", ""};
  }
  std::mutex mutex_;
  std::map<std::string, std::pair<int, std::string>> answers_;
};

}  // namespace skryer::test
