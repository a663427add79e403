#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "journal/panic.h"
#include "platform/linux/linux_platform.h"

namespace skryer::platform {
namespace {

constexpr size_t kMessageLimit = 1 << 20;

// The hand-over message: the working folder, then each argument, each ended
// by a zero byte (which no argument can hold); then the startup id, not
// ended, which an instance that reads only ended fields passes over.
std::string encode(const std::vector<std::string>& args, const std::string& cwd, const std::string& startup_id) {
  std::string out = cwd;
  out += '\0';
  for (const auto& a : args) {
    out += a;
    out += '\0';
  }
  out += startup_id;
  return out;
}

struct Message {
  std::vector<std::string> fields;
  std::string rest;  // after the last zero byte
};

Message split_fields(const std::string& bytes) {
  Message m;
  size_t start = 0;
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (bytes[i] != '\0') continue;
    m.fields.push_back(bytes.substr(start, i - start));
    start = i + 1;
  }
  m.rest = bytes.substr(start);
  return m;
}

// A launcher that shows the start's progress names the start in the
// environment; the window that the start brings up ends that progress.
std::string own_startup_id() {
  const char* id = std::getenv("DESKTOP_STARTUP_ID");
  return id ? id : "";
}

bool socket_address(const std::filesystem::path& path, sockaddr_un& addr) {
  addr = {};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return true;
}

void set_timeouts(int fd, int seconds) {
  timeval tv{};
  tv.tv_sec = seconds;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Only a process of the same user may hand us arguments.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

void serve(int listener, SecondStartHandler handler) {
  set_thread_name("single-instance");
  for (;;) {
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno != EINTR) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    set_timeouts(fd, 2);
    std::string bytes;
    bool ok = peer_is_us(fd);
    char buffer[4096];
    while (ok) {
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n == 0) break;
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      bytes.append(buffer, static_cast<size_t>(n));
      if (bytes.size() > kMessageLimit) ok = false;
    }
    ::close(fd);  // the later start waits for this before it ends
    if (!ok) continue;
    Message message = split_fields(bytes);
    auto& fields = message.fields;
    if (fields.empty()) continue;
    std::string cwd = std::move(fields.front());
    fields.erase(fields.begin());
    run_thread_body("second-start handler",
                    [&] { handler(std::move(fields), std::move(cwd), std::move(message.rest)); });
  }
}

// Whether the running instance was reached.
bool hand_over(const std::filesystem::path& socket_path, const std::string& message) {
  sockaddr_un addr{};
  if (!socket_address(socket_path, addr)) return false;
  // The running instance may have taken the lock an instant ago and not yet
  // be listening.
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
      set_timeouts(fd, 2);
      std::string_view rest = message;
      while (!rest.empty()) {
        ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        rest.remove_prefix(static_cast<size_t>(n));
      }
      ::shutdown(fd, SHUT_WR);
      char c;
      while (::recv(fd, &c, 1, 0) > 0) {
      }
      ::close(fd);
      return true;
    }
    ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

// Whether the open file is still the one under `path`.
bool still_named(int fd, const std::filesystem::path& path) {
  struct stat open_st {}, named_st {};
  return ::fstat(fd, &open_st) == 0 && ::stat(path.c_str(), &named_st) == 0 && open_st.st_dev == named_st.st_dev &&
         open_st.st_ino == named_st.st_ino;
}

}  // namespace

Result<std::filesystem::path> instance_folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') {
    struct stat st {};
    if (::stat(runtime, &st) == 0 && S_ISDIR(st.st_mode)) return std::filesystem::path(runtime);
  }
  // Without a runtime folder: a private folder of our own in the temp folder.
  const char* tmp = std::getenv("TMPDIR");
  std::filesystem::path dir =
      std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / ("local.skryer-" + std::to_string(::geteuid()));
  ::mkdir(dir.c_str(), 0700);
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0)
    return make_error("no private runtime folder");
  return dir;
}

InstanceRole FlockSingleInstance::claim(const std::vector<std::string>& args, const std::string& cwd,
                                        SecondStartHandler on_second_start) {
  auto dir = instance_folder();
  if (!dir) return InstanceRole::kFirst;
  std::filesystem::path lock_path = *dir / "local.skryer.lock";
  std::filesystem::path socket_path = *dir / "local.skryer.sock";

  // An instance that ends removes its socket and lock file: a start that
  // meets it ending tries again, and takes the lock on the file under the
  // name, never on one removed from under it.
  int lock_fd = -1;
  for (int attempt = 1;; ++attempt) {
    lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0) return InstanceRole::kFirst;
    if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
      int error = errno;
      ::close(lock_fd);
      if (error != EWOULDBLOCK) return InstanceRole::kFirst;
      if (hand_over(socket_path, encode(args, cwd, own_startup_id())) || attempt == 3) return InstanceRole::kHandedOver;
      continue;
    }
    if (still_named(lock_fd, lock_path) || attempt == 3) break;
    ::close(lock_fd);
  }
  // The lock stays held (its descriptor open) until release() or the process ends.
  {
    std::lock_guard g(mutex_);
    lock_fd_ = lock_fd;
    lock_path_ = lock_path;
  }

  sockaddr_un addr{};
  if (!socket_address(socket_path, addr)) return InstanceRole::kFirst;
  ::unlink(socket_path.c_str());  // left by an instance that ended; we hold the lock
  int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) return InstanceRole::kFirst;
  mode_t old_mask = ::umask(077);
  int bound = ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::umask(old_mask);
  if (bound != 0 || ::listen(listener, 16) != 0) {
    ::close(listener);
    return InstanceRole::kFirst;
  }
  {
    std::lock_guard g(mutex_);
    socket_path_ = socket_path;
  }
  std::thread(serve, listener, std::move(on_second_start)).detach();
  return InstanceRole::kFirst;
}

void FlockSingleInstance::release() {
  std::lock_guard g(mutex_);
  if (lock_fd_ < 0) return;
  // A later start that finds no lock file makes its own and becomes the
  // instance; one that still opened ours sees the lock go with this process.
  if (!socket_path_.empty()) ::unlink(socket_path_.c_str());
  ::unlink(lock_path_.c_str());
  ::close(lock_fd_);
  lock_fd_ = -1;
  socket_path_.clear();
}

}  // namespace skryer::platform
