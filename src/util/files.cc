#include "util/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

#include "util/save_gate.h"

namespace skryer {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  // Non-blocking open: a FIFO under a file's name must not hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  ::fcntl(fd, F_SETFL, 0);  // a regular file: back to plain blocking reads
  std::string out;
  out.reserve(static_cast<size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

namespace {

// Writes all bytes to an open descriptor and closes it; the system's text on failure.
Result<void> write_and_close(int fd, std::string_view bytes, bool sync) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      std::string text = std::strerror(errno);
      ::close(fd);
      return make_error(text);
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  if (sync && ::fsync(fd) != 0) {
    std::string text = std::strerror(errno);
    ::close(fd);
    return make_error(text);
  }
  if (::close(fd) != 0) return make_error(std::strerror(errno));
  return {};
}

std::atomic<unsigned> g_replace_seq{0};

}  // namespace

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(std::strerror(errno));
  return write_and_close(fd, bytes, false);
}

Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes) {
  SaveInFlight saving;
  // A name of our own per call: two writers of one file never share a temporary.
  std::filesystem::path temp = path;
  temp += "." + std::to_string(::getpid()) + "-" + std::to_string(g_replace_seq.fetch_add(1)) + ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return make_error(std::strerror(errno));
  if (auto r = write_and_close(fd, bytes, true); !r) {
    ::unlink(temp.c_str());
    return r;
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    std::string text = std::strerror(errno);
    ::unlink(temp.c_str());
    return make_error(text);
  }
  return {};
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
  struct stat st{};
  if (::lstat(path.c_str(), &st) == 0 && st.st_uid == ::getuid() && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return make_error(std::strerror(errno));
  if (auto r = write_and_close(fd, bytes, false); !r) {
    ::unlink(path.c_str());
    return r;
  }
  return {};
}

}  // namespace skryer
