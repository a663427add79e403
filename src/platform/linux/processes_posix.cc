// Child processes through posix_spawn: pipes created close-on-exec, every
// other descriptor closed in the child, signals back to their defaults (the
// program itself ignores SIGPIPE, which a child would otherwise inherit).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/linux/linux_platform.h"

extern char** environ;

namespace skryer::platform {
namespace {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void take(int fd) {
    reset();
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

struct Pipe {
  Fd read;
  Fd write;
  bool open() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    read.take(fds[0]);
    write.take(fds[1]);
    return true;
  }
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ::posix_spawn_file_actions_init(&actions_);
    ::posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    ::posix_spawn_file_actions_destroy(&actions_);
    ::posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  // The child's standard streams, then everything above them closed.
  void streams(int in, int out, int err) {
    ::posix_spawn_file_actions_adddup2(&actions_, in, 0);
    ::posix_spawn_file_actions_adddup2(&actions_, out, 1);
    ::posix_spawn_file_actions_adddup2(&actions_, err, 2);
    ::posix_spawn_file_actions_addclosefrom_np(&actions_, 3);
  }

  void signals(bool new_session) {
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    ::posix_spawnattr_setsigmask(&attr_, &none);
    ::posix_spawnattr_setsigdefault(&attr_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_session) flags |= POSIX_SPAWN_SETSID;
    ::posix_spawnattr_setflags(&attr_, flags);
  }

  // The child's id, or the system's error text.
  Result<pid_t> spawn(const std::string& program, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.reserve(args.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, program.c_str(), &actions_, &attr_, argv.data(), environ);
    if (rc != 0) return make_error(std::strerror(rc));
    return pid;
  }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

Result<int> open_null() {
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  return fd;
}

uint32_t wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 255;
}

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Writes all of `bytes` to `fd`; false on an error.
bool write_all(int fd, const char* bytes, size_t size) {
  while (size > 0) {
    ssize_t put = ::write(fd, bytes, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return false;
    bytes += put;
    size -= static_cast<size_t>(put);
  }
  return true;
}

// Where the child's standard output goes: kept, or written to a file, up to
// the limit. Past it (or when the file takes no more) the child is killed.
class OutputSink {
 public:
  OutputSink(const OutputLimit& limit, pid_t child, ProcessOutput& result)
      : limit_(limit), child_(child), result_(result) {}

  // False once the child has been stopped.
  bool take(const char* bytes, size_t size) {
    if (size > limit_.bytes - taken_) {
      result_.cut = true;
      stop();
      return false;
    }
    taken_ += size;
    if (limit_.file < 0) {
      result_.out.append(bytes, size);
    } else if (!write_all(limit_.file, bytes, size)) {
      stop();
      return false;
    }
    return true;
  }

 private:
  void stop() { ::kill(child_, SIGKILL); }

  const OutputLimit& limit_;
  pid_t child_;
  ProcessOutput& result_;
  size_t taken_ = 0;
};

// Feeds the input and drains both outputs together, so a child that fills
// one pipe while we wait on another never stalls.
void pump(Fd& in, const std::string& input, Fd& out, Fd& err, OutputSink& sink, ProcessOutput& result) {
  size_t written = 0;
  if (in.get() >= 0) {
    set_nonblocking(in.get());
    if (input.empty()) in.reset();
  }
  char buffer[65536];
  for (;;) {
    pollfd fds[3];
    nfds_t n = 0;
    int out_i = -1, err_i = -1, in_i = -1;
    if (out.get() >= 0) fds[out_i = n++] = {out.get(), POLLIN, 0};
    if (err.get() >= 0) fds[err_i = n++] = {err.get(), POLLIN, 0};
    if (in.get() >= 0) fds[in_i = n++] = {in.get(), POLLOUT, 0};
    if (n == 0) return;
    if (::poll(fds, n, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Reads once; the bytes read, 0 at the end or after an error (the
    // descriptor is then closed), or -1 for nothing yet.
    auto read_some = [&](int i, Fd& fd) -> ssize_t {
      if (i < 0 || fds[i].revents == 0) return -1;
      ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
      if (got > 0) return got;
      if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        fd.reset();
        return 0;
      }
      return -1;
    };
    if (ssize_t got = read_some(out_i, out); got > 0 && !sink.take(buffer, static_cast<size_t>(got))) {
      out.reset();
      in.reset();
    }
    if (ssize_t got = read_some(err_i, err); got > 0) {
      size_t room = kErrorKept - std::min(kErrorKept, result.err.size());
      result.err.append(buffer, std::min(room, static_cast<size_t>(got)));
    }
    if (in_i >= 0 && in.get() >= 0 && fds[in_i].revents != 0) {
      ssize_t put = ::write(in.get(), input.data() + written, input.size() - written);
      if (put > 0) written += static_cast<size_t>(put);
      // A child that stops reading (EPIPE) simply gets no more input.
      if ((put < 0 && errno != EINTR && errno != EAGAIN) || written == input.size()) in.reset();
    }
  }
}

}  // namespace

Result<ProcessOutput> PosixProcesses::run(const std::string& program, const std::vector<std::string>& args,
                                          const std::optional<std::string>& input, const OutputLimit& limit) {
  Pipe out, err, in;
  if (!out.open() || !err.open() || (input && !in.open())) return make_error(std::strerror(errno));
  Fd null;
  if (!input) {
    auto fd = open_null();
    if (!fd) return make_error(fd.error());
    null.take(*fd);
  }
  SpawnSetup setup;
  setup.streams(input ? in.read.get() : null.get(), out.write.get(), err.write.get());
  setup.signals(false);
  auto pid = setup.spawn(program, args);
  if (!pid) return make_error(pid.error());
  // Our copies of the child's ends go, so end of file arrives when it exits.
  out.write.reset();
  err.write.reset();
  in.read.reset();
  null.reset();
  ProcessOutput result;
  OutputSink sink(limit, *pid, result);
  pump(in.write, input.value_or(std::string()), out.read, err.read, sink, result);
  result.exit_code = wait_exit(*pid);
  return result;
}

Result<void> PosixProcesses::start_detached(const std::string& program, const std::vector<std::string>& args,
                                            bool new_session) {
  auto fd = open_null();
  if (!fd) return make_error(fd.error());
  Fd null(*fd);
  SpawnSetup setup;
  setup.streams(null.get(), null.get(), null.get());
  setup.signals(new_session);
  auto pid = setup.spawn(program, args);
  if (!pid) return make_error(pid.error());
  // The reaper holds nothing but the child's id.
  std::thread([child = *pid] { wait_exit(child); }).detach();
  return {};
}

}  // namespace skryer::platform
