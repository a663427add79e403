// Child processes through fork and exec: pipes created close-on-exec, every
// other descriptor closed in the child, signals back to their defaults (the
// program itself ignores SIGPIPE, which a child would otherwise inherit), and
// the descriptor limit and environment the program was started with.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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

uint32_t wait_exit(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 255;
  }
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 255;
}

// Where a program is looked for, in order, as posix_spawnp and execvp look:
// a name with a "/" as it is, others in each folder of PATH (an empty entry
// is the current folder).
std::vector<std::string> program_paths(const std::string& program) {
  if (program.empty()) return {};
  if (program.find('/') != std::string::npos) return {program};
  const char* env = std::getenv("PATH");
  std::string_view folders = env ? env : "/bin:/usr/bin";
  std::vector<std::string> out;
  for (;;) {
    size_t colon = folders.find(':');
    std::string_view folder = folders.substr(0, colon);
    out.push_back(folder.empty() ? program : std::string(folder) + "/" + program);
    if (colon == std::string_view::npos) return out;
    folders.remove_prefix(colon + 1);
  }
}

// Everything a child needs, prepared before the fork.
struct ChildPlan {
  std::vector<std::string> paths;
  std::vector<char*> argv;
  int streams[3] = {-1, -1, -1};  // become 0, 1 and 2
  int report = -1;                // takes errno when the child cannot exec
  bool new_session = false;
  std::optional<rlimit> limit;
  // The environment without the program's own variables; null: environ.
  std::vector<std::string> env_entries;
  std::vector<char*> env;
};

// The forked child's end when its program cannot run: errno to the parent.
[[noreturn]] void child_failed(int report) {
  int error = errno;
  (void)!::write(report, &error, sizeof error);
  ::_exit(127);
}

// The forked child's side: only calls that are safe between fork and exec
// in a threaded program (no allocation, no lock).
[[noreturn]] void exec_child(const ChildPlan& plan) {
  int report = plan.report;
  auto fail = [&report] { child_failed(report); };
  // Every signal back to its default (the program ignores SIGPIPE); they
  // stay blocked until the end, so no handler of ours runs here.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  for (int sig = 1; sig < NSIG; ++sig) ::sigaction(sig, &default_action, nullptr);
  if (plan.new_session && ::setsid() < 0) fail();
  // Each descriptor first above 3, so that placing one on 0 to 3 never
  // overwrites another not placed yet.
  int from[4] = {plan.streams[0], plan.streams[1], plan.streams[2], report};
  for (int& fd : from) {
    fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 4);
    if (fd < 0) fail();
  }
  report = from[3];
  for (int i = 0; i < 3; ++i)
    if (::dup2(from[i], i) < 0) fail();
  if (::dup3(report, 3, O_CLOEXEC) < 0) fail();
  report = 3;
  ::closefrom(4);
  if (plan.limit && ::setrlimit(RLIMIT_NOFILE, &*plan.limit) != 0) fail();
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  // As execvp: a folder where it is missing or not allowed is passed over,
  // any other failure ends the search; not allowed anywhere says so.
  bool denied = false;
  errno = ENOENT;
  for (const std::string& path : plan.paths) {
    ::execve(path.c_str(), plan.argv.data(), plan.env.empty() ? environ : const_cast<char**>(plan.env.data()));
    if (errno == EACCES) {
      denied = true;
    } else if (errno != ENOENT && errno != ENOTDIR && errno != ESTALE && errno != ENODEV && errno != ETIMEDOUT) {
      fail();
    }
  }
  if (denied) errno = EACCES;
  child_failed(report);
}

// posix_spawn can give a child no resource limit, and lowering the
// program's own around a spawn would take descriptors from the server's
// threads (and from any spawn at the same moment) meanwhile; a wrapper
// program would cost a second exec per run and report a program that cannot
// start only as an exit code. So the child is forked and puts the limit back
// itself, before its exec.
class ChildStart {
 public:
  ChildStart(const std::string& program, const std::vector<std::string>& args) {
    plan_.paths = program_paths(program);
    plan_.argv.reserve(args.size() + 2);
    plan_.argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) plan_.argv.push_back(const_cast<char*>(a.c_str()));
    plan_.argv.push_back(nullptr);
    rlimit now{};
    if (auto kept = start_descriptor_limit(); kept && ::getrlimit(RLIMIT_NOFILE, &now) == 0 && now.rlim_cur != *kept)
      plan_.limit = rlimit{std::min<rlim_t>(*kept, now.rlim_max), now.rlim_max};
    if (std::vector<std::string> own = own_variables(); !own.empty()) {
      for (char** entry = environ; *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('='));
        if (std::find(own.begin(), own.end(), name) == own.end()) plan_.env_entries.emplace_back(text);
      }
      for (std::string& entry : plan_.env_entries) plan_.env.push_back(entry.data());
      plan_.env.push_back(nullptr);
    }
  }

  // The child's standard streams; nothing else of ours reaches it.
  void streams(int in, int out, int err) {
    plan_.streams[0] = in;
    plan_.streams[1] = out;
    plan_.streams[2] = err;
  }
  void new_session(bool on) { plan_.new_session = on; }

  // The child's id once it runs its program, or the system's error text.
  Result<pid_t> spawn() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return make_error(std::strerror(errno));
    Fd report_read(fds[0]), report_write(fds[1]);
    plan_.report = report_write.get();
    sigset_t all, before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    pid_t pid = ::fork();
    if (pid == 0) exec_child(plan_);
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (pid < 0) return make_error(std::strerror(fork_error));
    // End of file: the exec closed the child's end. Otherwise its errno.
    report_write.reset();
    int child_error = 0;
    ssize_t got;
    do {
      got = ::read(report_read.get(), &child_error, sizeof child_error);
    } while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof child_error)) return pid;
    wait_exit(pid);
    return make_error(std::strerror(child_error));
  }

 private:
  ChildPlan plan_;
};

Result<int> open_null() {
  int fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (fd < 0) return make_error(std::strerror(errno));
  return fd;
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
  ChildStart child(program, args);
  child.streams(input ? in.read.get() : null.get(), out.write.get(), err.write.get());
  auto pid = child.spawn();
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
  ChildStart child(program, args);
  child.streams(null.get(), null.get(), null.get());
  child.new_session(new_session);
  auto pid = child.spawn();
  if (!pid) return make_error(pid.error());
  // The reaper holds nothing but the child's id.
  std::thread([child = *pid] { wait_exit(child); }).detach();
  return {};
}

}  // namespace skryer::platform
