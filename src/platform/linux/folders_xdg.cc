/*
 * Resolves the user's folders from the environment anew on each call. Configuration and data take
 * their XDG variable first, then a fixed folder under home; home takes HOME first, then the user
 * database, and only when both give nothing is there an error.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/linux/linux_platform.h"

namespace skryer::platform {
namespace {

std::optional<std::filesystem::path> absolute_env(const char* name) {
  const char* v = std::getenv(name);
  if (!v || !*v || v[0] != '/') return std::nullopt;  // relative XDG paths are to be ignored
  return std::filesystem::path(v);
}

// With XDG_CONFIG_HOME unset, empty or relative and HOME=/home/u, the result is /home/u/.config.
Result<std::filesystem::path> base(const char* variable, const char* fallback) {
  if (auto v = absolute_env(variable)) return *v;
  auto h = home_folder();
  if (!h) return h;
  return *h / fallback;
}

}  // namespace

Result<std::filesystem::path> home_folder() {
  if (auto h = absolute_env("HOME")) return *h;
  // Backs the strings pw points to, so it must outlive the copy of pw_dir into the returned path.
  std::vector<char> buffer(16384);
  passwd pw{};
  passwd* found = nullptr;
  // A return of 0 with found still null means the user has no entry, hence both checks.
  if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/')
    return std::filesystem::path(found->pw_dir);
  return make_error("no home folder");
}

Result<std::filesystem::path> XdgFolders::roaming() { return base("XDG_CONFIG_HOME", ".config"); }

Result<std::filesystem::path> XdgFolders::local() { return base("XDG_DATA_HOME", ".local/share"); }

std::filesystem::path XdgFolders::temp() {
  const char* v = std::getenv("TMPDIR");
  if (v && *v) return v;
  return "/tmp";
}

Result<std::filesystem::path> XdgFolders::own_path() {
  std::error_code ec;
  // The kernel keeps this link, so the answer depends on neither the working directory nor how the
  // program was called.
  auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error(ec.message());
  return p;
}

}  // namespace skryer::platform
