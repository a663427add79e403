#include "steam/gsi_install.h"

#include <sys/stat.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "platform/platform.h"
#include "steam/gsi_config.h"
#include "steam/launch_option.h"
#include "steam/steam_folders.h"
#include "steam/steam_processes.h"
#include "util/files.h"
#include "util/text.h"

namespace skryer {
namespace fs = std::filesystem;
namespace {

bool write_config(const fs::path& dota_dir) {
  std::error_code ec;
  fs::create_directories(dota_dir / kGsiConfigFolder, ec);
  if (ec) return false;
  if (gsi_config_current(dota_dir)) return true;
  return replace_file(gsi_config_path(dota_dir), gsi_config_text()).ok();
}

// Another program's GSI configuration: "gamestate_integration_*.cfg" other
// than ours (which may have stayed because it could not be deleted).
bool holds_other_gsi_config(const fs::path& folder) {
  constexpr std::string_view kPrefix = "gamestate_integration_";
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string name = ascii_lower(it->path().filename().string());
    if (name == kGsiConfigName) continue;
    if (name.size() > 21 && name.starts_with(kPrefix) && name.ends_with(".cfg")) return true;
  }
  return false;
}

// Steam rewrites account files from memory: it must be closed first. True
// when it was running and is now closed; false with `stayed_open` when it runs on.
bool close_steam(const fs::path& root, bool allow_restart, bool& stayed_open) {
  stayed_open = false;
  if (!process_running(kSteamProcess)) return false;
  if (!allow_restart || process_running(kGameProcess) || !start_steam(root, {"-shutdown"})) {
    stayed_open = true;
    return false;
  }
  auto& steam = platform::current().steam_system();
  for (int look = 0; look < kSteamCloseLooks; ++look) {
    steam.pause(kSteamClosePoll);
    if (!process_running(kSteamProcess)) return true;
  }
  stayed_open = true;
  return false;
}

// The permission bits of a file that may be replaced. A file the user made
// read-only stays as it is (a rename over it would not respect that), and so
// does one that has gone meanwhile.
std::optional<mode_t> replaceable_mode(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0 || (st.st_mode & S_IWUSR) == 0) return std::nullopt;
  return st.st_mode & 07777;
}

}  // namespace

int apply_launch_option(const fs::path& root, bool enable, bool allow_restart) {
  auto configs = list_user_configs(root);
  bool needed = false;
  // An account whose file is damaged keeps lacking the option: never "done".
  bool left_out = false;
  for (const fs::path& config : configs) {
    auto text = read_file(config);
    if (enable && (!text || !localconfig_intact(*text))) left_out = true;
    if (text && edit_localconfig(*text, enable)) needed = true;
  }
  if (!needed) return left_out ? kGsiAccountNotChanged : kGsiDone;

  bool stayed_open = false;
  bool closed = close_steam(root, allow_restart, stayed_open);
  if (stayed_open) return kGsiSteamStayedOpen;

  for (const fs::path& config : configs) {
    auto text = read_file(config);
    if (!text) continue;
    auto changed = edit_localconfig(*text, enable);
    if (!changed) continue;
    auto mode = replaceable_mode(config);
    // Written beside and renamed over; a failure leaves the old file. The new
    // file keeps the old one's permissions.
    if (!mode) continue;
    if (replace_file(config, *changed).ok())
      ::chmod(config.c_str(), *mode);
    else if (enable)
      left_out = true;
  }
  if (closed) (void)start_steam(root, {});
  return left_out ? kGsiAccountNotChanged : kGsiDone;
}

int install_gsi(bool allow_restart) {
  auto root = find_steam_root();
  if (!root) return kGsiNoSteamOrGame;
  auto dirs = find_dota_dirs(*root);
  if (dirs.empty()) return kGsiNoSteamOrGame;
  bool any_done = false;
  for (const fs::path& dir : dirs) any_done = write_config(dir) || any_done;
  if (!any_done) return kGsiNoConfigWritten;
  return apply_launch_option(*root, true, allow_restart);
}

int uninstall_gsi(bool allow_restart) {
  auto root = find_steam_root();
  if (!root) return kGsiDone;
  bool others = false;
  for (const fs::path& dir : find_dota_dirs(*root)) {
    fs::path folder = dir / kGsiConfigFolder;
    std::error_code ec;
    fs::remove(folder / kGsiConfigName, ec);
    // A write of ours cut short must not keep the folder.
    remove_temporaries_of(folder, kGsiConfigName);
    others = holds_other_gsi_config(folder) || others;
    ::rmdir(folder.c_str());
  }
  if (others) return kGsiDone;
  return apply_launch_option(*root, false, allow_restart);
}

}  // namespace skryer
