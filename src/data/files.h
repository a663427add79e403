#pragma once
// Reference data files, icons and hero portraits.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace skryer {

// The built-in bytes of one of the six reference data files ("heroes.json",
// "items-min.json", "abilities-min.json", "item-library.json",
// "hero-variants.json", "display-rules.json"); nothing for any other name.
std::optional<std::string_view> embedded_data_file(std::string_view name);

// The file of that name in the developer folder's "data"; nothing without a
// developer folder.
std::optional<std::filesystem::path> dev_data_path(const std::optional<std::filesystem::path>& dev_dir,
                                                   std::string_view name);

// A reference data file by name: the developer copy while it can be read,
// else the built-in copy, else nothing. Read errors of the developer copy
// only mean falling back.
std::optional<std::string> load_data_file(const std::optional<std::filesystem::path>& dev_dir, std::string_view name);

// File names after "/icons/", "/heroicons/" and "/data/": non-empty, not
// starting with ".", only ASCII letters, digits, ".", "_" and "-", and ending
// with `extension`.
bool is_safe_file_name(std::string_view name, std::string_view extension);

// A UI or item icon by file name ("skull.png", "blink.png"). The six UI icons
// always come from the built-in copies; every other name from `icons_dir`.
std::optional<std::string> load_icon(const std::filesystem::path& icons_dir, std::string_view name);

// A hero portrait by file name: the file in `heroicons_dir` first, then the
// built-in portrait of that exact name.
std::optional<std::string> load_hero_icon(const std::filesystem::path& heroicons_dir, std::string_view name);

}  // namespace skryer
