#pragma once
// A client of the local server's event stream over a raw socket.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_server.h"

namespace skryer::test {

class StreamClient {
 public:
  explicit StreamClient(uint16_t port, int rcvbuf = 0) {
    fd_ = connect_loopback(port, rcvbuf);
    std::string get = make_get(port, "/events");
    ::send(fd_, get.data(), get.size(), MSG_NOSIGNAL);
  }
  ~StreamClient() { close(); }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  int fd() const { return fd_; }

  // Reads until `text` holds at least `count` occurrences of `needle`.
  bool wait_for(const std::string& needle, int count, int timeout_ms = 5000) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (occurrences(needle) < count) {
      int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                      deadline - std::chrono::steady_clock::now())
                                      .count());
      if (left <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, left) <= 0) return false;
      char buffer[65536];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      text.append(buffer, static_cast<size_t>(n));
    }
    return true;
  }
  int occurrences(const std::string& needle) const {
    int n = 0;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
  }

  std::string text;

 private:
  int fd_ = -1;
};

// A client that reads the stream on a thread of its own as fast as it can,
// and notes each event's "packets" number and when it arrived.
class StreamRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  struct Event {
    long long packets = -1;
    Clock::time_point at;
  };

  explicit StreamRecorder(uint16_t port, int rcvbuf = 0) : client_(port, rcvbuf) {
    thread_ = std::thread([this] { read(); });
  }
  ~StreamRecorder() {
    stop_ = true;
    thread_.join();
  }

  std::vector<Event> events() {
    std::lock_guard<std::mutex> lock(mutex_);
    return events_;
  }
  // Waits until an event with at least `packets` packets has arrived.
  bool wait_for_packets(long long packets, int timeout_ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::milliseconds(timeout_ms),
                             [&] { return !events_.empty() && events_.back().packets >= packets; });
  }
  int fd() const { return client_.fd(); }

 private:
  void read() {
    std::string pending;
    char buffer[65536];
    while (!stop_) {
      pollfd p{client_.fd(), POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      ssize_t n = ::recv(client_.fd(), buffer, sizeof buffer, 0);
      if (n <= 0) return;
      auto now = Clock::now();
      pending.append(buffer, static_cast<size_t>(n));
      size_t from = 0;
      for (size_t end; (end = pending.find("\n\n", from)) != std::string::npos; from = end + 2) {
        // The first piece has the stream's head before its event; pings have none.
        size_t data = pending.find("data: ", from);
        if (data == std::string::npos || data > end) continue;
        // The test packets hold no such text: the first is the snapshot's.
        size_t at = pending.find(",\"packets\":", data);
        if (at == std::string::npos || at > end) continue;
        std::lock_guard<std::mutex> lock(mutex_);
        events_.push_back({std::stoll(pending.substr(at + 11, 20)), now});
        arrived_.notify_all();
      }
      pending.erase(0, from);
    }
  }

  StreamClient client_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<Event> events_;
};

}  // namespace skryer::test
