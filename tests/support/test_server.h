#pragma once
// A real server on an ephemeral loopback port, and a raw-socket client.
#include <cstdint>
#include <memory>
#include <string>

#include "http/server.h"

namespace skryer::test {

struct RunningServer {
  std::shared_ptr<http::Server> server;
  uint16_t port = 0;
};

// Binds 127.0.0.1:0 and starts the accept thread and the stream's writer
// (which pings every keepalive_ms when that is above 0). The threads live
// until the test process ends.
RunningServer start_test_server(http::ServerFolders folders = {}, ActiveRules rules = {}, int keepalive_ms = 0);

// Connects to 127.0.0.1:port; -1 on failure. A receive buffer above 0 is set
// before the connect, so that the window the peer sees starts from it.
int connect_loopback(uint16_t port, int rcvbuf = 0);

// Sends the raw bytes, then reads until the server closes (or timeout_ms of
// silence) and returns what arrived.
std::string raw_exchange(uint16_t port, const std::string& request, int timeout_ms = 5000);

struct Response {
  int status = 0;
  std::string head;
  std::string body;
};

// Splits a raw answer at the empty line.
Response parse_response(const std::string& raw);

// A complete request with Content-Length and, when `json`, the JSON type,
// addressed as the program's pages address it: host 127.0.0.1:port.
std::string make_post(uint16_t port, const std::string& path, const std::string& body, bool json = true);
std::string make_get(uint16_t port, const std::string& path);
// "Host: 127.0.0.1:port" and its line end, for requests written by hand.
std::string host_line(uint16_t port);

}  // namespace skryer::test
