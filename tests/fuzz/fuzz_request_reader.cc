// Feeds arbitrary bytes to a connection as if a client had sent them: the
// request reader, the route table and the handlers behind it.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "http/server.h"

using namespace skryer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static auto server = std::make_shared<http::Server>(http::ServerFolders{}, ActiveRules{});
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return 0;
  int big = 1 << 20;
  ::setsockopt(fds[0], SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
  ::setsockopt(fds[1], SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
  if (::send(fds[0], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
    ::close(fds[0]);
    ::close(fds[1]);
    return 0;
  }
  ::shutdown(fds[0], SHUT_WR);
  // Answers that do not fit the peer's buffer fail instead of blocking.
  ::fcntl(fds[1], F_SETFL, O_NONBLOCK);
  // The corpus addresses its requests to the program's own port.
  (void)http::handle_connection(*server, fds[1], 3939);
  ::close(fds[0]);
  server->sse_clients.close_all();
  return 0;
}
