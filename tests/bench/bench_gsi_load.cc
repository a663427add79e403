// Load generator for POST "/gsi": 8 clients, each request on a new connection
// as the game sends them, against the real server in this process. Reports
// accepted packets per second, failures and the process's memory after each
// of three rounds. Usage: bench_gsi_load [requests] [clients] [packet.json]
// With "--serve PORT" it only runs the server on 127.0.0.1:PORT until killed,
// for packet_load.sh to flood from outside.
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "http/routes.h"
#include "support/test_server.h"
#include "support/test_support.h"

using namespace skryer;

namespace {

std::string load_packet(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  Json packet = json::parse(text.str()).value_or(Json::object());
  packet["auth"] = {{"token", std::string(http::kGsiToken)}};
  return json::pretty(packet);
}

bool post_once(uint16_t port, const std::string& request) {
  int fd = test::connect_loopback(port);
  if (fd < 0) return false;
  bool ok = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string answer;
  char buffer[512];
  while (ok) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    answer.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return ok && answer.rfind("HTTP/1.1 200 OK\r\n", 0) == 0;
}

void run(uint16_t port, const std::string& request, int total, int clients, const char* label) {
  std::atomic<int> next{0}, failed{0};
  auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> threads;
  for (int c = 0; c < clients; ++c)
    threads.emplace_back([&] {
      while (next.fetch_add(1) < total)
        if (!post_once(port, request)) failed.fetch_add(1);
    });
  for (auto& t : threads) t.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-8s %7d requests, %d clients: %8.0f accepted/s, %d failed, %.1f s, RSS %ld KiB\n", label, total,
              clients, (total - failed.load()) / seconds, failed.load(), seconds, test::rss_kib());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "--serve") {
    auto listener = http::open_listener("127.0.0.1", static_cast<uint16_t>(std::atoi(argv[2])));
    if (!listener) {
      std::fprintf(stderr, "cannot listen: %s\n", listener.error().c_str());
      return 1;
    }
    http::start_server_threads(*listener, std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{}));
    std::printf("serving on port %s\n", argv[2]);
    std::fflush(stdout);
    for (;;) ::pause();
  }
  int total = argc > 1 ? std::atoi(argv[1]) : 100000;
  int clients = argc > 2 ? std::atoi(argv[2]) : 8;
  std::string path = argc > 3 ? argv[3] : std::string(SKRYER_TESTDATA) + "/gsi/mrbean355/samples_spectating.json";
  std::string body = load_packet(path);
  std::printf("packet %zu bytes from %s\n", body.size(), path.c_str());
  auto s = test::start_test_server();
  std::string request = test::make_post(s.port, "/gsi", body, true);
  run(s.port, request, 2000, clients, "warm-up");
  // Three measured rounds: the memory after each shows whether it grows with
  // the number of requests or only settles at the allocator's high-water mark.
  long before = test::rss_kib();
  for (int round = 1; round <= 3; ++round) {
    run(s.port, request, total, clients, "measured");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::printf("after round %d: RSS %+ld KiB since the warm-up\n", round, test::rss_kib() - before);
  }
  return 0;
}
