#pragma once
// The download of the item icons and hero portraits the folders lack, in one
// curl run against the game vendor's image CDN, once per start.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace skryer {
inline constexpr std::string_view kCdnBase = "https://cdn.cloudflare.steamstatic.com/apps/dota2/images/dota_react";
inline constexpr const char* kIconConfigName = "skryer-icons.curl";
// A download at or below this size is an error page or nothing, not an image.
inline constexpr uintmax_t kTinyDownload = 100;

// SKRYER_CDN_BASE when it is set and not empty (trailing "/" removed), else kCdnBase.
std::string cdn_base();

// A text as a double-quoted value of curl's configuration syntax.
std::string curl_config_value(std::string_view text);

// Where curl writes a planned image; renamed to the target once it is whole.
std::filesystem::path part_path(const std::filesystem::path& target);

struct IconPlan {
  std::string config;                          // curl configuration: url and output per image
  std::vector<std::filesystem::path> targets;  // in the configuration's order
};

// Items not starting with "recipe_", then heroes, whose file is missing or
// empty. A name whose file name fails the routes' test is skipped.
IconPlan plan_icon_download(const std::filesystem::path& icons_dir, const std::filesystem::path& heroicons_dir,
                            const std::vector<std::string>& item_keys, const std::vector<std::string>& hero_names,
                            std::string_view base);

// After the run: each whole download replaces its target and counts as new; a
// tiny one is deleted, as is a tiny target; a missing one stays missing.
size_t settle_downloads(const std::vector<std::filesystem::path>& targets);

// One pass: plan, write the configuration into `temp_dir`, run curl, remove
// the configuration, settle. Returns how many images are new.
size_t download_missing_icons(const std::filesystem::path& icons_dir, const std::filesystem::path& heroicons_dir,
                              const std::vector<std::string>& item_keys, const std::vector<std::string>& hero_names,
                              const std::filesystem::path& temp_dir, std::string_view base);

}  // namespace skryer
