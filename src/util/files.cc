#include "util/files.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "util/save_gate.h"

namespace skryer {

std::optional<std::string> read_file(const std::filesystem::path& path, size_t max_bytes) {
  // Non-blocking open: a FIFO under a file's name must not hold the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  if (static_cast<uint64_t>(st.st_size) > max_bytes) {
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
    if (out.size() > max_bytes) {  // it grew while being read
      ::close(fd);
      return std::nullopt;
    }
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

constexpr std::string_view kTempEnd = ".tmp";
// As many links as the system itself follows in one path.
constexpr int kMaxLinkHops = 40;
constexpr size_t kTempTokenLength = 12;
constexpr std::string_view kTokenChars = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool is_token_char(char c) { return kTokenChars.find(c) != std::string_view::npos; }

// Random letters and digits: a name no earlier run (even one with our process
// id) can have left behind.
std::string temp_token() {
  static std::atomic<uint64_t> fallback{0};
  unsigned char bytes[kTempTokenLength];
  if (::getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 20) ^
                    (static_cast<uint64_t>(::getpid()) << 40) ^ fallback.fetch_add(0x9E3779B97F4A7C15ull);
    for (unsigned char& b : bytes) {
      seed = seed * 6364136223846793005ull + 1442695040888963407ull;
      b = static_cast<unsigned char>(seed >> 56);
    }
  }
  std::string out;
  for (unsigned char b : bytes) out += kTokenChars[b % kTokenChars.size()];
  return out;
}

// The middle of "{name}.{middle}.tmp": ours when it is a token of this
// writer, or the process id and counter that earlier versions used.
bool is_temp_middle(std::string_view middle) {
  if (middle.size() == kTempTokenLength && std::all_of(middle.begin(), middle.end(), is_token_char)) return true;
  size_t dash = middle.find('-');
  if (dash == std::string_view::npos || dash == 0 || dash + 1 == middle.size()) return false;
  auto digits = [](std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  return digits(middle.substr(0, dash)) && digits(middle.substr(dash + 1));
}

}  // namespace

std::optional<std::string> temporary_target(std::string_view file_name) {
  if (!file_name.ends_with(kTempEnd)) return std::nullopt;
  std::string_view rest = file_name.substr(0, file_name.size() - kTempEnd.size());
  size_t dot = rest.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  if (!is_temp_middle(rest.substr(dot + 1))) return std::nullopt;
  return std::string(rest.substr(0, dot));
}

std::vector<std::filesystem::path> temporaries_of(const std::filesystem::path& folder,
                                                  const std::function<bool(std::string_view)>& target_wanted) {
  std::vector<std::filesystem::path> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    // Only plain files: a link or a folder under such a name is not ours to touch.
    if (!it->is_regular_file(type_ec) || type_ec || it->is_symlink(type_ec)) continue;
    auto target = temporary_target(it->path().filename().native());
    if (target && target_wanted(*target)) out.push_back(it->path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

size_t remove_temporaries_of(const std::filesystem::path& folder, std::string_view final_name) {
  auto file = save_target(folder / std::string(final_name));
  if (!file) return 0;
  const std::string name = file->filename().native();
  size_t removed = 0;
  auto ours = [&](std::string_view target) { return target == name; };
  for (const auto& path : temporaries_of(file->parent_path(), ours))
    if (::unlink(path.c_str()) == 0) ++removed;
  return removed;
}

Result<void> write_file(const std::filesystem::path& path, std::string_view bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return make_error(std::strerror(errno));
  return write_and_close(fd, bytes, false);
}

Result<std::filesystem::path> save_target(const std::filesystem::path& path) {
  std::filesystem::path current = path;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    struct stat st{};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
    std::string text(static_cast<size_t>(st.st_size) + 1, '\0');
    for (;;) {
      ssize_t n = ::readlink(current.c_str(), text.data(), text.size());
      if (n < 0) return make_error(std::strerror(errno));
      if (static_cast<size_t>(n) < text.size()) {
        text.resize(static_cast<size_t>(n));
        break;
      }
      text.resize(text.size() * 2);  // the link changed under us and grew
    }
    std::filesystem::path next(text);
    current = next.is_absolute() ? next : current.parent_path() / next;
  }
  return make_error(std::strerror(ELOOP));
}

Result<void> replace_file(const std::filesystem::path& link_or_file, std::string_view bytes) {
  // A link (a dotfile manager's, a Steam library on another disk) stays a
  // link: the file it leads to is the one replaced, beside itself.
  auto target = save_target(link_or_file);
  if (!target) return make_error(target.error());
  const std::filesystem::path& path = *target;
  SaveInFlight saving;
  // A random name per call, created exclusive: two writers of one file never
  // share a temporary, and nothing a killed run left can block this one.
  std::filesystem::path temp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    temp = path;
    temp += "." + temp_token() + std::string(kTempEnd);
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return make_error(std::strerror(errno));
  }
  if (fd < 0) return make_error(std::strerror(EEXIST));
  // A file replaced keeps its permissions; a new one is the user's alone.
  struct stat old{};
  if (::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) (void)::fchmod(fd, old.st_mode & 07777);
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
