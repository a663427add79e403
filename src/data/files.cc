#include "data/files.h"

#include "util/embedded.h"
#include "util/files.h"

namespace skryer {

std::optional<std::string> load_data_file(const std::optional<std::filesystem::path>& dev_dir, std::string_view name) {
  if (dev_dir) {
    if (auto copy = read_file(*dev_dir / "data" / std::string(name))) return copy;
  }
  if (auto built_in = embedded_file("data/" + std::string(name))) return std::string(*built_in);
  return std::nullopt;
}

std::optional<std::string> load_icon(const std::filesystem::path& icons_dir, std::string_view name) {
  (void)icons_dir;
  (void)name;
  return std::nullopt;  // no icons are built in or downloaded yet
}

std::optional<std::string> load_hero_icon(const std::filesystem::path& heroicons_dir, std::string_view name) {
  (void)heroicons_dir;
  (void)name;
  return std::nullopt;  // no portraits are built in or downloaded yet
}

}  // namespace skryer
