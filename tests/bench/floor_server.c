/* The floor of the packet benchmark: the least an HTTP receiver of the
 * game's packets can do. One thread accepts a connection, reads the head and
 * the Content-Length body, answers an empty 200 and closes; nothing is
 * parsed or kept. With THREADS, that many threads do so side by side, each
 * waiting in accept, as a server with a thread per connection must.
 * Usage: floor_server PORT [THREADS] */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

static const char kAnswer[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

/* The value of the Content-Length header in a head that ends with a blank line. */
static size_t content_length(const char* head) {
  for (const char* line = head; *line && line[0] != '\r';) {
    if (strncasecmp(line, "content-length:", 15) == 0) return strtoull(line + 15, NULL, 10);
    const char* next = strstr(line, "\r\n");
    if (!next) break;
    line = next + 2;
  }
  return 0;
}

static void serve(int fd) {
  char buffer[1 << 16];
  size_t have = 0;
  char* end = NULL;
  while (!end) {
    if (have == sizeof buffer - 1) return;
    ssize_t n = recv(fd, buffer + have, sizeof buffer - 1 - have, 0);
    if (n <= 0) return;
    have += (size_t)n;
    buffer[have] = 0;
    end = strstr(buffer, "\r\n\r\n");
  }
  size_t head = (size_t)(end + 4 - buffer);
  size_t left = content_length(buffer);
  left = have - head >= left ? 0 : left - (have - head);
  while (left > 0) {
    ssize_t n = recv(fd, buffer, left < sizeof buffer ? left : sizeof buffer, 0);
    if (n <= 0) return;
    left -= (size_t)n;
  }
  (void)!send(fd, kAnswer, sizeof kAnswer - 1, MSG_NOSIGNAL);
}

static int listener;

static void* accept_and_serve(void* unused) {
  (void)unused;
  for (;;) {
    int fd = accept4(listener, NULL, NULL, SOCK_CLOEXEC);
    if (fd < 0) continue;
    serve(fd);
    close(fd);
  }
  return NULL;
}

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: %s PORT [THREADS]\n", argv[0]);
    return 2;
  }
  signal(SIGPIPE, SIG_IGN);
  listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons((unsigned short)atoi(argv[1]));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener, (struct sockaddr*)&addr, sizeof addr) != 0 || listen(listener, 128) != 0) {
    perror("floor_server");
    return 1;
  }
  int threads = argc > 2 ? atoi(argv[2]) : 1;
  for (int i = 1; i < threads; ++i) {
    pthread_t thread;
    if (pthread_create(&thread, NULL, accept_and_serve, NULL) != 0) {
      perror("floor_server");
      return 1;
    }
  }
  accept_and_serve(NULL);
}
