/*
 * Finds Steam's folder, the game's folders in its libraries and the account files, all by looking
 * at the disk on each call. The root from find_steam_root is the starting point for the other two
 * searches. Files or folders that are missing or unreadable shorten the result or bring in a
 * default instead of raising an error.
 */
#include "steam/steam_folders.h"

#include <string>

#include "platform/platform.h"
#include "steam/vdf.h"
#include "util/files.h"

namespace skryer {
namespace fs = std::filesystem;
namespace {

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

// The root first, then every library block of libraryfolders.vdf with a path.
std::vector<fs::path> library_folders(const fs::path& root) {
  // The root stays in the list even when libraryfolders.vdf cannot be used; if the file names it
  // too, find_dota_dirs drops the repeat.
  std::vector<fs::path> out{root};
  auto text = read_file(root / "steamapps/libraryfolders.vdf");
  if (!text) return out;
  auto doc = parse_vdf(*text);
  if (!doc) return out;
  const VdfNode* folders = vdf_find(*doc, "libraryfolders");
  if (!folders || !folders->is_block) return out;
  for (const VdfNode& child : folders->children) {
    if (!child.is_block) continue;
    if (auto path = vdf_string(*text, child.children, "path")) out.emplace_back(*path);
  }
  return out;
}

std::string install_dir(const fs::path& library) {
  auto text = read_file(library / "steamapps/appmanifest_570.acf");
  if (text) {
    if (auto doc = parse_vdf(*text)) {
      const VdfNode* app = vdf_find(*doc, "AppState");
      if (app && app->is_block) {
        auto dir = vdf_string(*text, app->children, "installdir");
        if (dir && !dir->empty()) return *dir;
      }
    }
  }
  // Reached when the manifest is unreadable, does not parse or has no install folder; the caller
  // still checks that the folder exists.
  return std::string(kDefaultDotaInstallDir);
}

}  // namespace

std::optional<fs::path> find_steam_root() {
  auto folder = platform::current().steam_system().steam_folder();
  if (!folder || !is_dir(*folder / "steamapps")) return std::nullopt;
  return folder;
}

std::vector<fs::path> find_dota_dirs(const fs::path& root) {
  std::vector<fs::path> out;
  for (const fs::path& library : library_folders(root)) {
    std::error_code ec;
    // canonical fails for a path that does not exist and resolves links, so one folder reached
    // through two libraries compares equal below.
    fs::path candidate = fs::canonical(library / "steamapps/common" / install_dir(library), ec);
    if (ec || !is_dir(candidate / "game/dota")) continue;
    bool seen = false;
    for (const fs::path& p : out) seen = seen || p == candidate;
    if (!seen) out.push_back(std::move(candidate));
  }
  return out;
}

std::vector<fs::path> list_user_configs(const fs::path& root) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(root / "userdata", ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    fs::path config = it->path() / "config/localconfig.vdf";
    // Kept apart from ec, which ends the loop: one unreadable account folder must not hide those
    // after it.
    std::error_code file_ec;
    if (fs::is_regular_file(config, file_ec)) out.push_back(std::move(config));
  }
  return out;
}

}  // namespace skryer
