#pragma once
// Reference data files, icons and hero portraits.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skryer {

// A reference data file by name ("heroes.json"): the developer copy in the
// developer folder's "data" when it exists, else the built-in copy.
std::optional<std::string> load_data_file(const std::optional<std::filesystem::path>& dev_dir, std::string_view name);

// A UI or item icon by file name ("skull.png", "blink.png").
std::optional<std::string> load_icon(const std::filesystem::path& icons_dir, std::string_view name);

// A hero portrait by file name.
std::optional<std::string> load_hero_icon(const std::filesystem::path& heroicons_dir, std::string_view name);

}  // namespace skryer
