// The developer-folder rule and the icon-download lists read at start.
#include <cstdlib>

#include "data/files.h"
#include "json/json.h"
#include "main/setup.h"

namespace skryer {
namespace {

constexpr std::string_view kHeroPrefix = "npc_dota_hero_";

std::optional<Json> data_object(const std::optional<std::filesystem::path>& dev_dir, std::string_view name) {
  auto bytes = load_data_file(dev_dir, name);
  if (!bytes) return std::nullopt;
  auto doc = json::parse(*bytes);
  if (!doc || !doc->is_object()) return std::nullopt;
  return doc;
}

bool is_folder(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::is_directory(p, ec);
}

}  // namespace

ContentFolders content_folders(const std::filesystem::path& dev_folder, const std::filesystem::path& local_folder) {
  ContentFolders out;
  std::error_code ec;
  if (!dev_folder.empty() && std::filesystem::is_regular_file(dev_folder / "overlay.html", ec) &&
      std::getenv("SKRYER_NO_DEV") == nullptr) {
    out.dev_dir = dev_folder;
  }
  if (out.dev_dir && is_folder(*out.dev_dir / "data/icons"))
    out.icons_dir = *out.dev_dir / "data/icons";
  else
    out.icons_dir = local_folder / "icons";
  if (out.dev_dir && is_folder(*out.dev_dir / "data/heroicons"))
    out.heroicons_dir = *out.dev_dir / "data/heroicons";
  else
    out.heroicons_dir = local_folder / "heroicons";
  if (out.dev_dir) {
    out.page_watch.push_back({*out.dev_dir / "overlay.html", "overlay"});
    out.page_watch.push_back({*out.dev_dir / "settings.html", "settings"});
  }
  return out;
}

IconLists icon_download_lists(const std::optional<std::filesystem::path>& dev_dir) {
  IconLists out;
  if (auto items = data_object(dev_dir, "items-min.json")) {
    for (const auto& [key, value] : items->items()) {
      const Json* k = json::member(value, "k");
      if (k && k->is_string()) out.item_keys.push_back(k->get<std::string>());
    }
  }
  if (auto heroes = data_object(dev_dir, "heroes.json")) {
    for (const auto& [key, value] : heroes->items()) {
      const Json* name = json::member(value, "name");
      if (!name || !name->is_string()) continue;
      const std::string& n = name->get_ref<const std::string&>();
      if (n.size() > 13 && n.compare(0, kHeroPrefix.size(), kHeroPrefix) == 0)
        out.hero_names.push_back(n.substr(kHeroPrefix.size()));
    }
  }
  return out;
}

}  // namespace skryer
