/*
 * Keeps the start-at-login setting as one desktop entry in the user's autostart folder: the file's
 * presence is the setting, and nothing is cached. Asking, enabling and disabling take the path
 * from the same helper, so they agree on the file, and each passes on the error when the
 * configuration folder cannot be resolved.
 */
#include <sys/stat.h>

#include <cstdio>

#include "platform/linux/linux_platform.h"
#include "util/files.h"

namespace skryer::platform {
namespace {

Result<std::filesystem::path> entry_path() {
  XdgFolders folders;
  auto config = folders.roaming();
  if (!config) return config;
  return *config / "autostart" / "local.skryer.desktop";
}

}  // namespace

// Escapes in two layers, the order a reader undoes in reverse: a$b becomes "a\$b" as a quoted
// argument, then "a\\$b" as an entry string. A single backslash therefore ends up as four, and
// 100% as "100%%". An empty argument stays visible as "".
std::string desktop_exec_value(const std::vector<std::string>& command) {
  std::string out;
  for (const std::string& arg : command) {
    if (!out.empty()) out += ' ';
    // Quoted argument: these four are escaped inside the quotes.
    std::string quoted = "\"";
    for (char c : arg) {
      if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
      quoted += c;
    }
    quoted += '"';
    // Then the value is a desktop-entry string: backslashes and line breaks
    // are escaped again, and "%" starts a field code unless doubled.
    for (char c : quoted) {
      if (c == '\\')
        out += "\\\\";
      else if (c == '\n')
        out += "\\n";
      else if (c == '\r')
        out += "\\r";
      else if (c == '\t')
        out += "\\t";
      else if (c == '%')
        out += "%%";
      else
        out += c;
    }
  }
  return out;
}

Result<bool> XdgAutostart::is_enabled() {
  auto path = entry_path();
  if (!path) return make_error(path.error());
  std::error_code ec;
  bool exists = std::filesystem::is_regular_file(*path, ec);
  // A missing entry may be reported through ec as well; that is the plain answer "off", not a
  // failure.
  if (ec && ec != std::errc::no_such_file_or_directory) return make_error(ec.message());
  return exists;
}

Result<void> XdgAutostart::enable() {
  auto path = entry_path();
  if (!path) return make_error(path.error());
  // The entry stores the executable's path as it is now; if the program moves, the old path stays
  // until enable() runs again.
  auto exe = XdgFolders().own_path();
  if (!exe) return make_error(exe.error());
  std::vector<std::string> command{exe->string()};
  command.insert(command.end(), args_.begin(), args_.end());
  std::string text =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=Skryer\n"
      "Exec=" +
      desktop_exec_value(command) +
      "\n"
      "Terminal=false\n"
      "X-GNOME-Autostart-enabled=true\n";
  std::error_code ec;
  std::filesystem::create_directories(path->parent_path(), ec);
  // Written beside and renamed, so a session that starts meanwhile never reads half an entry.
  std::filesystem::path part = path->string() + ".part";
  if (auto w = write_file(part, text); !w) return w;
  std::filesystem::rename(part, *path, ec);
  if (ec) {
    std::filesystem::remove(part, ec);
    return make_error(ec.message());
  }
  return {};
}

Result<void> XdgAutostart::disable() {
  auto path = entry_path();
  if (!path) return make_error(path.error());
  std::error_code ec;
  // Removing a file that is not there sets no error, so disabling twice succeeds.
  std::filesystem::remove(*path, ec);
  if (ec) return make_error(ec.message());
  return {};
}

}  // namespace skryer::platform
