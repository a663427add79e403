#pragma once
// The tests' stand-ins as child processes: the online service
// (tests/standin/service.py) and the forward proxy beside it. Each ends when
// its object goes (its standard input closes).
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "json/json.h"
#include "support/test_server.h"
#include "support/test_support.h"

extern char** environ;

namespace skryer::test {

// A python3 script from tests/standin that writes its port to a file.
class StandinProcess {
 public:
  StandinProcess(const std::string& script, std::vector<std::string> args) {
    std::string port_file = (dir_.path() / "port").string();
    args.insert(args.begin(), {std::string(SKRYER_SOURCE_DIR) + "/tests/standin/" + script, "--port-file", port_file,
                               "--until-stdin-closes"});
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    stdin_ = fds[1];
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    std::vector<char*> argv = {const_cast<char*>("python3")};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int rc = ::posix_spawnp(&pid_, "python3", &actions, nullptr, argv.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(fds[0]);
    if (rc != 0) throw std::runtime_error("python3 cannot start");
    for (int i = 0; i < 3000 && port_ == 0; ++i) {  // up to 30 s on a busy machine
      std::string text = read_text(port_file);
      if (!text.empty())
        port_ = static_cast<uint16_t>(std::stoi(text));
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (port_ == 0) throw std::runtime_error(script + " did not start");
  }
  ~StandinProcess() {
    ::close(stdin_);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  StandinProcess(const StandinProcess&) = delete;
  StandinProcess& operator=(const StandinProcess&) = delete;

  uint16_t port() const { return port_; }

 private:
  TempDir dir_;
  pid_t pid_ = 0;
  int stdin_ = -1;
  uint16_t port_ = 0;
};

// The certificate the stand-in's HTTPS port shows.
inline std::string standin_certificate() { return std::string(SKRYER_FIXTURES) + "/tls/standin.crt"; }

// While it lives, curl trusts the stand-in's certificate (through
// CURL_CA_BUNDLE); the variable's earlier value comes back after.
class TrustStandinCertificate {
 public:
  TrustStandinCertificate() {
    if (const char* v = std::getenv("CURL_CA_BUNDLE")) before_ = v;
    ::setenv("CURL_CA_BUNDLE", standin_certificate().c_str(), 1);
  }
  ~TrustStandinCertificate() {
    if (before_)
      ::setenv("CURL_CA_BUNDLE", before_->c_str(), 1);
    else
      ::unsetenv("CURL_CA_BUNDLE");
  }
  TrustStandinCertificate(const TrustStandinCertificate&) = delete;
  TrustStandinCertificate& operator=(const TrustStandinCertificate&) = delete;

 private:
  std::optional<std::string> before_;
};

// The online service's stand-in on 127.0.0.1; with `https`, the same service
// on a second port over HTTPS too.
class Standin {
 public:
  explicit Standin(bool https = false) : process_("service.py", tls_args(https)) {
    if (https) tls_port_ = static_cast<uint16_t>(std::stoi(read_text(tls_dir_.path() / "tls-port")));
  }
  uint16_t port() const { return process_.port(); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  uint16_t https_port() const { return tls_port_; }
  std::string https_url() const { return "https://127.0.0.1:" + std::to_string(tls_port_); }

  // One answer object or a list of them (see service.py).
  void queue(const Json& answers) { raw_exchange(port(), make_post(port(), "/__control/queue", json::compact(answers))); }
  void answer(const std::string& method, const std::string& path, int status, const std::string& body = "",
              int delay_ms = 0) {
    queue(Json{{"method", method}, {"path", path}, {"status", status}, {"body", body}, {"delay_ms", delay_ms}});
  }
  Json requests() {
    auto r = parse_response(raw_exchange(port(), make_get(port(), "/__control/requests")));
    return json::parse(r.body).value_or(Json::array());
  }
  void forget() {
    raw_exchange(port(), "DELETE /__control/requests HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
    raw_exchange(port(), "DELETE /__control/queue HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n");
  }

 private:
  std::vector<std::string> tls_args(bool https) {
    if (!https) return {};
    const std::string fixtures = std::string(SKRYER_FIXTURES) + "/tls/";
    return {"--tls-cert",      fixtures + "standin.crt",
            "--tls-key",       fixtures + "standin.key",
            "--tls-port-file", (tls_dir_.path() / "tls-port").string()};
  }

  TempDir tls_dir_;  // before the process, which writes into it
  StandinProcess process_;
  uint16_t tls_port_ = 0;
};

// A forward proxy on 127.0.0.1 that hands every request to 127.0.0.1:upstream.
class ForwardProxy {
 public:
  explicit ForwardProxy(uint16_t upstream)
      : process_("forward_proxy.py", {"--upstream-port", std::to_string(upstream)}) {}
  uint16_t port() const { return process_.port(); }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port()); }
  // The addresses it passed on.
  Json passed() {
    auto r = parse_response(raw_exchange(port(), make_get(port(), "/__proxy/requests")));
    return json::parse(r.body).value_or(Json::array());
  }

 private:
  StandinProcess process_;
};

}  // namespace skryer::test
