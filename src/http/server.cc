#include "http/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>

#include "http/events.h"
#include "http/routes.h"
#include "journal/journal.h"
#include "journal/panic.h"
#include "platform/clock.h"

namespace skryer::http {
namespace {

constexpr int kReceiveTimeoutMs = 10000;

// Connections from their accept until their request has been read, oldest
// first. Every peer is on loopback, so no address tells one client from
// another; the game's connections are told by their shape instead: one
// packet each, written whole at once and read as soon as its thread runs. A
// connection that trickles holds a descriptor and a thread, so past kMax a
// newcomer makes an older, slow one go; the bound of open connections
// (ConnectionThreads) holds the rest.
class UnfinishedRequests {
 public:
  static constexpr size_t kMax = 128;
  // Far longer than a request's first bytes take to come on loopback, even
  // on a machine that keeps a thread waiting for its turn.
  static constexpr std::chrono::milliseconds kSilentAfter{250};

  struct Entry {
    int fd = -1;
    std::atomic<bool> closed{false};
    // Its thread waits for bytes that have not come. One that has not read
    // yet, or reads now, is not slow: only waiting for its thread or done
    // soon (a game packet on a busy machine).
    std::atomic<bool> waiting{false};
    // Some of its bytes have come: a client that has begun and now dawdles.
    std::atomic<bool> begun{false};
    std::chrono::steady_clock::time_point since;  // when it was listed
    Entry* prev = nullptr;
    Entry* next = nullptr;
    bool listed = false;
  };

  void add(Entry& e) {
    bool first_time = false;
    {
      std::lock_guard g(mutex_);
      if (count_ >= kMax) {
        close_oldest_locked();
        first_time = !warned_;
        warned_ = true;
      }
      e.since = std::chrono::steady_clock::now();
      e.prev = newest_;
      e.next = nullptr;
      (newest_ ? newest_->next : oldest_) = &e;
      newest_ = &e;
      e.listed = true;
      ++count_;
    }
    if (first_time)
      journal_write("WARN", fmt::format("local server: more than {} connections are slow to send their request; "
                                        "the oldest are closed to make room",
                                        kMax));
  }

  // Before its descriptor is closed: the list never names a closed one.
  void remove(Entry& e) {
    std::lock_guard g(mutex_);
    unlink_locked(e);
  }

  // When no descriptor is left for a new connection.
  void close_oldest() {
    std::lock_guard g(mutex_);
    close_oldest_locked();
  }

 private:
  void unlink_locked(Entry& e) {
    if (!e.listed) return;
    (e.prev ? e.prev->next : oldest_) = e.next;
    (e.next ? e.next->prev : newest_) = e.prev;
    e.listed = false;
    --count_;
  }

  // Its thread wakes from its wait and ends the connection unanswered. The
  // oldest whose thread waits with nothing to read goes: first one that has
  // begun its request, else one that has sent nothing for kSilentAfter (a
  // fresh connection's bytes may be on their way). When none is, none is
  // slow yet, and the bound of open connections holds the rest.
  void close_oldest_locked() {
    Entry* victim = nullptr;
    Entry* silent = nullptr;
    auto silent_since = std::chrono::steady_clock::now() - kSilentAfter;
    for (Entry* e = oldest_; e; e = e->next) {
      bool begun = e->begun.load();
      if (!e->waiting.load() || (!begun && (silent || e->since > silent_since))) continue;
      int pending = 0;
      if (::ioctl(e->fd, FIONREAD, &pending) != 0 || pending != 0) continue;
      if (begun) {
        victim = e;
        break;
      }
      silent = e;
    }
    if (!victim) victim = silent;
    if (!victim) return;
    victim->closed.store(true);
    ::shutdown(victim->fd, SHUT_RDWR);
    unlink_locked(*victim);
  }

  std::mutex mutex_;
  Entry* oldest_ = nullptr;
  Entry* newest_ = nullptr;
  size_t count_ = 0;
  bool warned_ = false;
};

// Reads a request's bytes before one deadline for its whole head and body:
// a client that sends a byte now and then gets no longer than one that
// sends nothing.
class SocketSource final : public ByteSource {
 public:
  SocketSource(int fd, UnfinishedRequests* unfinished)
      : fd_(fd),
        deadline_(std::chrono::steady_clock::now() + std::chrono::milliseconds(kReceiveTimeoutMs)),
        unfinished_(unfinished) {
    entry_.fd = fd;
    if (unfinished_) unfinished_->add(entry_);
  }
  ~SocketSource() override { request_complete(); }

  long read(char* buffer, size_t size) override {
    for (;;) {
      if (entry_.closed.load()) return -1;
      ssize_t n = ::recv(fd_, buffer, size, MSG_DONTWAIT);
      if (n > 0) {
        entry_.begun.store(true);
        return static_cast<long>(n);
      }
      // A connection closed to make room reads as ended: not a request.
      if (n == 0) return entry_.closed.load() ? -1 : 0;
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
      auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
      if (left.count() <= 0) return -1;
      pollfd p{fd_, POLLIN, 0};
      entry_.waiting.store(true);
      int ready = ::poll(&p, 1, static_cast<int>(std::min<int64_t>(left.count(), kReceiveTimeoutMs)));
      entry_.waiting.store(false);
      if (ready < 0 && errno != EINTR) return -1;
    }
  }

  void request_complete() override {
    if (unfinished_) unfinished_->remove(entry_);
    unfinished_ = nullptr;
  }

 private:
  int fd_;
  std::chrono::steady_clock::time_point deadline_;
  UnfinishedRequests* unfinished_;
  UnfinishedRequests::Entry entry_;
};

const char* reason_phrase(uint16_t status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 413: return "Payload Too Large";
    case 503: return "Service Unavailable";
    default: return "Not Found";
  }
}

const char* cache_line(std::string_view content_type) {
  if (content_type == "application/json" || content_type == "image/bmp") return "Cache-Control: no-store\r\n";
  if (content_type == "image/png") return "Cache-Control: max-age=604800\r\n";
  return "";
}

bool set_timeout(int fd, int option, int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = (ms % 1000) * 1000;
  return ::setsockopt(fd, SOL_SOCKET, option, &tv, sizeof tv) == 0;
}

}  // namespace

Server::Server(ServerFolders folders, ActiveRules first_rules)
    : icons_dir(std::move(folders.icons_dir)),
      heroicons_dir(std::move(folders.heroicons_dir)),
      dev_dir(std::move(folders.dev_dir)),
      records_dir(std::move(folders.records_dir)),
      data_dir(std::move(folders.data_dir)),
      rules(std::move(first_rules)) {}

uint64_t now_ms() {
  int64_t ms = platform::clock().system_ms();
  return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

Result<int> open_listener(const std::string& address, uint16_t port) {
  // A peer that goes away must not end the process through SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return make_error(std::strerror(errno));
  int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  // Set before listen, so that every connection, even one that arrives before
  // the accept thread runs, starts with it.
  set_timeout(fd, SO_RCVTIMEO, kReceiveTimeoutMs);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &addr.sin_addr) != 1) {
    ::close(fd);
    return make_error("invalid address " + address);
  }
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 128) != 0) {
    std::string text = std::strerror(errno);
    ::close(fd);
    return make_error(text);
  }
  return fd;
}

uint16_t listener_port(int listener) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return 0;
  return ntohs(addr.sin_port);
}

namespace {

bool has_receive_timeout(int fd) {
  timeval tv{};
  socklen_t len = sizeof tv;
  return ::getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, &len) == 0 &&
         tv.tv_sec * 1000 + tv.tv_usec / 1000 == kReceiveTimeoutMs && tv.tv_usec % 1000 == 0;
}

// Linux copies a listener's socket options into each socket it accepts, the
// receive time-out among them. A throwaway loopback pair confirms that once,
// so no accepted socket needs its own setsockopt.
bool accepted_sockets_keep_receive_timeout() {
  auto probe = open_listener("127.0.0.1", 0);
  if (!probe) return false;
  bool kept = false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(listener_port(*probe));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client >= 0 && ::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    int accepted = ::accept4(*probe, nullptr, nullptr, SOCK_CLOEXEC);
    if (accepted >= 0) {
      kept = has_receive_timeout(accepted);
      ::close(accepted);
    }
  }
  if (client >= 0) ::close(client);
  ::close(*probe);
  return kept;
}

// Reads one request on the socket and runs its route; the same descriptor
// reads and writes, and it stays open when the route kept it. `unfinished`,
// when given, lists the connection until its request is read.
Result<void> serve_request(Server& server, int socket, uint16_t port, UnfinishedRequests* unfinished = nullptr) {
  SocketSource source(socket, unfinished);
  BufferedReader reader(source);
  Connection conn{socket, port};
  Result<void> result;
  if (auto request = read_request_head(reader)) {
    // Only POST routes read a body.
    if (request->method != "POST") source.request_complete();
    result = route_request(server, *request, reader, conn);
  } else {
    result = make_error("request not readable");
  }
  source.request_complete();
  if (!conn.kept) ::close(socket);
  return result;
}

// One descriptor kept open for the moment the process has none left: given
// up for an accept, it takes a waiting connection off the listener's queue,
// which is then closed at once with a reset, and taken again.
class DescriptorReserve {
 public:
  DescriptorReserve() : fd_(open_one()) {}
  ~DescriptorReserve() {
    if (fd_ >= 0) ::close(fd_);
  }
  DescriptorReserve(const DescriptorReserve&) = delete;
  DescriptorReserve& operator=(const DescriptorReserve&) = delete;

  void shed_waiting(int listener) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock) return;  // another thread is at it
    if (fd_ >= 0) ::close(fd_);
    // Never blocks: the listener's accept would wait out its receive time-out.
    pollfd p{listener, POLLIN, 0};
    if (::poll(&p, 1, 0) == 1) {
      int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (fd >= 0) {
        linger reset{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        ::close(fd);
      }
    }
    fd_ = open_one();
  }

 private:
  static int open_one() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
  std::mutex mutex_;
  int fd_;
};

// Connection threads wait in accept on the listener themselves and each
// handles the connection the kernel gave it, so no wake-up or switch sits
// between accept and the request. The last thread out of accept stays there
// instead: it starts a thread for its connection, as an accept loop would, so
// every connection still gets a thread at once, and a burst gets them side by
// side. Threads are kept for later connections: a thread start (a clone and a
// fresh stack) costs as much as the rest of a small request.
class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  // A flood of connections (several in flight while earlier ones still
  // broadcast) must not make threads end and start again each time.
  static constexpr size_t kKeptIdle = 32;
  // With the receive time-out on the listener an idle accept returns every
  // 10 s; six such returns in a row make the 60 s an idle thread is kept.
  static constexpr int kIdleAccepts = 6;

  ConnectionThreads(int listener, std::shared_ptr<Server> server, bool timeout_per_socket)
      : listener_(listener),
        port_(listener_port(listener)),
        server_(std::move(server)),
        timeout_per_socket_(timeout_per_socket) {}

  // The accept thread's share of the work; unlike the others it never ends,
  // so the listener is never left without a thread.
  [[noreturn]] void run_forever() {
    for (;;) {
      accepting_.fetch_add(kAcceptThread);
      (void)take_one(kAcceptThread);
    }
  }

 private:
  enum class Turn { kServed, kIdle, kNothing };

  // Threads in accept, or on their way in or out of it, in one word, so that
  // "no other thread is left" is one atomic step: connection threads count 1
  // each, the accept thread kAcceptThread.
  static constexpr uint64_t kAcceptThread = uint64_t{1} << 32;
  static constexpr uint64_t kConnectionThreads = kAcceptThread - 1;

  void work(int first) {
    set_thread_name("connection");
    serve(first);
    int idle = 0;
    while (enter_capped()) {
      switch (take_one(1)) {
        case Turn::kServed:
          idle = 0;
          break;
        case Turn::kIdle:
          if (++idle >= kIdleAccepts) return;
          break;
        case Turn::kNothing:
          break;
      }
    }
  }

  // Counts a connection thread in, unless kKeptIdle of them wait already: then
  // it is one idle thread too many and ends.
  bool enter_capped() {
    uint64_t n = accepting_.load();
    do {
      if ((n & kConnectionThreads) >= kKeptIdle) return false;
    } while (!accepting_.compare_exchange_weak(n, n + 1));
    return true;
  }

  // One wait in accept by a thread counted in as `me`, and the handling of
  // the connection it brings, here or on a thread started for it.
  Turn take_one(uint64_t me) {
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    int error = errno;
    bool alone = accepting_.fetch_sub(me) == me;
    if (fd < 0) {
      // Out of descriptors: the connection waiting in the listener is taken
      // with the reserve and closed, so the queue moves on instead of
      // filling up; the oldest unfinished request gives its descriptor back
      // for the next one, and the thread backs off instead of spinning.
      if (error == EMFILE || error == ENFILE) {
        reserve_.shed_waiting(listener_);
        unfinished_.close_oldest();
      }
      if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      // An idle thread may end only while another one waits in accept.
      return (error == EAGAIN || error == EWOULDBLOCK) && !alone ? Turn::kIdle : Turn::kNothing;
    }
    if (!admit(fd)) return Turn::kServed;
    if (alone) {
      if (start_thread(fd)) return Turn::kServed;
      // No thread for this connection: it is closed unanswered, unless a
      // thread came free meanwhile and waits in accept in this one's place.
      if (accepting_.load() == 0) {
        ::close(fd);
        open_.fetch_sub(1);
        return Turn::kNothing;
      }
    }
    serve(fd);
    return Turn::kServed;
  }

  void serve(int fd) {
    run_thread_body("connection thread", [&] {
      if (timeout_per_socket_ && !set_timeout(fd, SO_RCVTIMEO, kReceiveTimeoutMs)) {
        ::close(fd);
        return;
      }
      (void)serve_request(*server_, fd, port_, &unfinished_);
    });
    open_.fetch_sub(1);
  }

  // Past the bound of open connections a newcomer is closed at once with a
  // reset, unless it is a game packet: its head is there as soon as the
  // connection is.
  bool admit(int fd) {
    if (open_.fetch_add(1) < max_open_) return true;
    if (starts_as_game_packet(fd)) return true;
    open_.fetch_sub(1);
    linger reset{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
    if (!full_warned_.exchange(true))
      journal_write("WARN", fmt::format("local server: more than {} connections are open at once; new ones other "
                                        "than game packets are closed",
                                        max_open_));
    return false;
  }

  static bool starts_as_game_packet(int fd) {
    constexpr std::string_view kGame = "POST /gsi ";
    char head[10];
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, kGameHeadWaitMs) != 1) return false;
    return ::recv(fd, head, sizeof head, MSG_PEEK | MSG_DONTWAIT) == static_cast<ssize_t>(kGame.size()) &&
           std::string_view(head, sizeof head) == kGame;
  }

  // Half the descriptor limit, so the event streams, the program's own files
  // and pipes and the spare keep the rest; and no more than kMaxOpenCeiling,
  // for each open connection holds a thread, and thousands of them at once
  // crowd out the game's.
  static size_t open_bound() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMaxOpenCeiling;
    return std::clamp<size_t>(static_cast<size_t>(limit.rlim_cur) / 2, 64, kMaxOpenCeiling);
  }

  bool start_thread(int fd) {
    try {
      std::thread([self = shared_from_this(), fd] { self->work(fd); }).detach();
      return true;
    } catch (const std::system_error&) {
      return false;
    }
  }

  static constexpr size_t kMaxOpenCeiling = 512;
  static constexpr int kGameHeadWaitMs = 5;

  const int listener_;
  const size_t max_open_ = open_bound();
  std::atomic<size_t> open_{0};
  std::atomic<bool> full_warned_{false};
  DescriptorReserve reserve_;
  const uint16_t port_;
  const std::shared_ptr<Server> server_;
  const bool timeout_per_socket_;
  std::atomic<uint64_t> accepting_{0};
  UnfinishedRequests unfinished_;
};

}  // namespace

void accept_loop(int listener, std::shared_ptr<Server> server) {
  set_thread_name("accept");
  // A listener from open_listener had the receive time-out before its first
  // connection, so accepted sockets come with it where the system copies it.
  // Otherwise each socket gets its own; the listener needs it all the same,
  // for it is what wakes idle threads from accept.
  bool from_start = has_receive_timeout(listener);
  if (!from_start) set_timeout(listener, SO_RCVTIMEO, kReceiveTimeoutMs);
  bool inherited = from_start && accepted_sockets_keep_receive_timeout();
  auto threads = std::make_shared<ConnectionThreads>(listener, std::move(server), !inherited);
  // From here on this thread handles connections like the others, and a
  // failure in one is logged under their name.
  set_thread_name("connection");
  threads->run_forever();
}

void connection_thread(std::shared_ptr<Server> server, int socket) {
  run_thread_body("connection thread", [&] { (void)handle_connection(*server, socket); });
}

Result<void> handle_connection(Server& server, int socket, uint16_t port) {
  if (!set_timeout(socket, SO_RCVTIMEO, kReceiveTimeoutMs)) {
    ::close(socket);
    return make_error(std::strerror(errno));
  }
  // An accepted socket's local port is the listener's.
  return serve_request(server, socket, port != 0 ? port : listener_port(socket));
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

Result<void> write_response(int socket, uint16_t status, std::string_view content_type, std::string_view body) {
  std::string head = fmt::format("HTTP/1.1 {} {}\r\nContent-Type: {}\r\nContent-Length: {}\r\n{}Connection: close\r\n\r\n",
                                 status, reason_phrase(status), content_type, body.size(), cache_line(content_type));
  if (!send_all(socket, head)) return make_error(std::strerror(errno));
  if (!send_all(socket, body)) return make_error(std::strerror(errno));
  return {};
}

void start_server_threads(int listener, const std::shared_ptr<Server>& server) {
  std::thread([listener, server] { run_thread_body("accept loop", [&] { accept_loop(listener, server); }); }).detach();
  std::thread([server] {
    set_thread_name("sse-keepalive");
    run_thread_body("keep-alive thread", [&] { sse_keepalive(server); });
  }).detach();
}

}  // namespace skryer::http
