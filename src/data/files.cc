/*
 * Finds the bytes of data files, icons and portraits by name, choosing between copies on disk and
 * copies embedded in the program. A developer copy or a portrait in the folder goes before the
 * embedded one, while the UI icons skip the folder altogether. An absent source travels on as an
 * empty optional, which is what triggers the next source in line.
 */
#include "data/files.h"

#include <algorithm>
#include <array>

#include "util/embedded.h"
#include "util/files.h"

namespace skryer {
namespace {

constexpr std::array<std::string_view, 6> kDataFiles = {
    "heroes.json",       "items-min.json",     "abilities-min.json",
    "item-library.json", "hero-variants.json", "display-rules.json",
};

// The pages' own pictograms: never taken from the icon folder, so a stray
// download of the same name cannot replace them.
constexpr std::array<std::string_view, 6> kUiIcons = {
    "glyph.png", "skull.png", "aghs_scepter.png", "aghs_scepter_on.png", "aghs_shard.png", "aghs_shard_on.png",
};

template <size_t N>
bool one_of(const std::array<std::string_view, N>& names, std::string_view name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

std::optional<std::string> copy_of(std::optional<std::string_view> bytes) {
  if (!bytes) return std::nullopt;
  return std::string(*bytes);
}

}  // namespace

std::optional<std::string_view> embedded_data_file(std::string_view name) {
  if (!one_of(kDataFiles, name)) return std::nullopt;
  return embedded_file("data/" + std::string(name));
}

std::optional<std::filesystem::path> dev_data_path(const std::optional<std::filesystem::path>& dev_dir,
                                                   std::string_view name) {
  // An empty path counts as no developer folder; joining it would give "data/heroes.json",
  // relative to the working directory.
  if (!dev_dir || dev_dir->empty()) return std::nullopt;
  return *dev_dir / "data" / std::string(name);
}

std::optional<std::string> load_data_file(const std::optional<std::filesystem::path>& dev_dir, std::string_view name) {
  if (auto path = dev_data_path(dev_dir, name)) {
    if (auto copy = read_file(*path)) return copy;
  }
  return copy_of(embedded_data_file(name));
}

bool is_safe_file_name(std::string_view name, std::string_view extension) {
  // Refusing a leading dot also rules out "." and ".."; the loop below refuses path separators.
  if (name.empty() || name[0] == '.') return false;
  for (char ch : name) {
    bool ok = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
              ch == '_' || ch == '-';
    if (!ok) return false;
  }
  // The size test must come first: for "png" against ".png" the subtraction would wrap and substr
  // would throw.
  return name.size() >= extension.size() && name.substr(name.size() - extension.size()) == extension;
}

std::optional<std::string> load_icon(const std::filesystem::path& icons_dir, std::string_view name) {
  if (one_of(kUiIcons, name)) return copy_of(embedded_file("data/icons/" + std::string(name)));
  // Unlike a portrait, an icon outside kUiIcons has no embedded copy to fall back on.
  if (icons_dir.empty()) return std::nullopt;
  return read_file(icons_dir / std::string(name));
}

std::optional<std::string> load_hero_icon(const std::filesystem::path& heroicons_dir, std::string_view name) {
  if (!heroicons_dir.empty()) {
    if (auto file = read_file(heroicons_dir / std::string(name))) return file;
  }
  return copy_of(embedded_file("data/heroicons/" + std::string(name)));
}

}  // namespace skryer
