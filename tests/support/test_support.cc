/*
 * Gives tests their scratch folders, one log per process, small file helpers, and a real HTTP
 * server on loopback with a plain socket client. A test starts the server, takes the port from the
 * returned struct, builds a request as text, sends it through raw_exchange and splits the answer
 * with parse_response. The client functions report trouble by value (-1, an empty string, status
 * 0), while a folder or listener that cannot be made throws.
 */
#include "support/test_support.h"

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "journal/journal.h"

namespace skryer::test {

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "skryer-test-XXXXXX").string();
  // mkdtemp writes the chosen letters over the X's in place, so tmpl holds the real folder name
  // only after this call.
  if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
  owner_ = ::getpid();
}

TempDir::~TempDir() {
  // A death test's child that exits runs this too; the folder is its parent's.
  if (::getpid() != owner_) return;
  // With an error_code remove_all reports failure instead of throwing, which would end the process
  // from inside a destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path global_log_file() {
  static TempDir dir;  // removed at process exit
  // The static's initialiser runs once per process, after dir exists, so later calls reuse the
  // same journal.
  static const bool started = [] {
    skryer::journal_init(dir.path());
    return true;
  }();
  (void)started;
  return dir.path() / (skryer::local_timestamp().first + ".log");
}

long rss_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A file that cannot be opened reads as empty text; StandinProcess relies on this while its child
// has not yet written the port.
std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void write_text(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
}

}  // namespace skryer::test

// ---- test server ----
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "http/events.h"
#include "support/test_server.h"

namespace skryer::test {

RunningServer start_test_server(http::ServerFolders folders, ActiveRules rules, int keepalive_ms) {
  RunningServer out;
  out.server = std::make_shared<http::Server>(std::move(folders), std::move(rules));
  // Port 0 lets the system pick a free port, so the real number has to be asked for afterwards.
  auto listener = http::open_listener("127.0.0.1", 0);
  if (!listener) throw std::runtime_error("listener: " + listener.error());
  out.port = http::listener_port(*listener);
  // Both detached threads hold their own shared_ptr, so the server outlives the RunningServer a
  // test drops.
  std::thread(http::accept_loop, *listener, out.server).detach();
  // The stream's writer runs in every server; it pings only with an interval.
  auto server = out.server;
  std::thread([server, keepalive_ms] { http::sse_keepalive(server, keepalive_ms); }).detach();
  return out;
}

int connect_loopback(uint16_t port, int rcvbuf) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (rcvbuf > 0) ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &rcvbuf, sizeof rcvbuf);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

std::string raw_exchange(uint16_t port, const std::string& request, int timeout_ms) {
  int fd = connect_loopback(port);
  if (fd < 0) return {};
  size_t sent = 0;
  while (sent < request.size()) {
    // send may take only part of the request, hence the loop; MSG_NOSIGNAL turns a closed peer
    // into an error instead of a SIGPIPE that would kill the tests.
    ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // The timeout starts anew for each wait, so a slow but steady answer may take longer than
    // timeout_ms in total.
    if (::poll(&p, 1, timeout_ms) <= 0) break;
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

Response parse_response(const std::string& raw) {
  Response r;
  size_t end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  r.head = raw.substr(0, end + 4);
  r.body = raw.substr(end + 4);
  // In "HTTP/1.1 200 OK" the version and a space fill positions 0 to 8, so the code is the three
  // characters from 9.
  if (raw.size() > 12) r.status = std::atoi(raw.substr(9, 3).c_str());
  return r;
}

std::string host_line(uint16_t port) { return "Host: 127.0.0.1:" + std::to_string(port) + "\r\n"; }

std::string make_post(uint16_t port, const std::string& path, const std::string& body, bool json) {
  return "POST " + path + " HTTP/1.1\r\n" + host_line(port) +
         (json ? "Content-Type: application/json\r\n" : "") + "Content-Length: " + std::to_string(body.size()) +
         "\r\n\r\n" + body;
}

std::string make_get(uint16_t port, const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\n" + host_line(port) + "\r\n";
}

}  // namespace skryer::test
