// The developer-folder rule: which folders serve pages, data and images.
#include <cstdlib>

#include "main/setup.h"

namespace skryer {
namespace {

// Chooses where pages and images come from, preferring the developer folder to the local one.
// content_folders settles dev_dir first, and the image folders and the watch list then depend on
// it.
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
  // Each image folder is chosen by itself: with only data/icons present, heroicons still come from
  // the local folder, which is not checked for existence.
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

}  // namespace skryer
