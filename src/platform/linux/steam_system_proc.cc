// Steam's folder as the home folders hold it, and running programs by their
// names in /proc.
#include <cctype>
#include <thread>

#include "platform/linux/linux_platform.h"
#include "util/files.h"

namespace skryer::platform {

std::optional<std::filesystem::path> first_steam_folder(const std::filesystem::path& home,
                                                        const std::filesystem::path& data_home) {
  std::vector<std::filesystem::path> candidates;
  if (!home.empty()) candidates.push_back(home / ".steam/steam");
  if (!data_home.empty()) candidates.push_back(data_home / "Steam");
  if (!home.empty()) candidates.push_back(home / ".var/app/com.valvesoftware.Steam/.local/share/Steam");
  for (const auto& c : candidates) {
    std::error_code ec;
    if (!std::filesystem::exists(c, ec)) continue;
    auto real = std::filesystem::canonical(c, ec);
    if (!ec) return real;
  }
  return std::nullopt;
}

std::optional<std::filesystem::path> ProcSteamSystem::steam_folder() {
  auto home = home_folder();
  auto data = XdgFolders().local();
  return first_steam_folder(home ? *home : std::filesystem::path(), data ? *data : std::filesystem::path());
}

namespace {

// True when a /proc folder's process has exactly this name and is no zombie.
bool proc_entry_runs(const std::filesystem::path& proc_entry, const std::string& name) {
  auto comm = read_file(proc_entry / "comm");
  if (!comm) return false;
  if (!comm->empty() && comm->back() == '\n') comm->pop_back();
  if (*comm != name) return false;
  // The state follows the name in parentheses, which may itself hold ")".
  auto stat = read_file(proc_entry / "stat");
  if (!stat) return false;
  size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 2 >= stat->size()) return false;
  return (*stat)[close + 2] != 'Z';
}

}  // namespace

bool ProcSteamSystem::process_running(const std::string& name) {
  std::error_code ec;
  std::filesystem::directory_iterator it("/proc", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    if (entry.empty() || !std::isdigit(static_cast<unsigned char>(entry[0]))) continue;
    if (proc_entry_runs(it->path(), name)) return true;
  }
  return false;
}

void ProcSteamSystem::pause(std::chrono::milliseconds span) { std::this_thread::sleep_for(span); }

}  // namespace skryer::platform
