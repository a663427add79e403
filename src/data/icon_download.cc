/*
 * Fetches missing images in one curl run and judges the result by the files on disk. Planning
 * turns names into a curl configuration and a list of targets; each image is written to a ".part"
 * file beside its target, and settling renames those that are big enough. The order matters: old
 * part files go before curl starts, and settling works through the same target list that the plan
 * produced. Images that fail to arrive are planned again by a later call, since their targets are
 * still missing.
 */
#include "data/icon_download.h"

#include <cstdlib>
#include <optional>

#include "data/files.h"
#include "net/curl.h"
#include "util/files.h"

namespace skryer {
namespace {

constexpr size_t kIconMaxBytes = 1u << 20;

// Size of a regular file (links followed); nothing when there is none.
std::optional<uintmax_t> file_size_of(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  return size;
}

// Adds one image to the plan, or nothing when the file name is refused or the target already has
// content. The url line and its output line must stay adjacent, because curl pairs them by order.
void plan_one(IconPlan& plan, const std::filesystem::path& dir, std::string_view kind, const std::string& name,
              std::string_view base) {
  std::string file = name + ".png";
  if (!is_safe_file_name(file, ".png")) return;
  std::filesystem::path target = dir / file;
  auto size = file_size_of(target);
  // Any content counts as present, so only a missing or empty target is planned.
  if (size && *size > 0) return;
  std::string url = std::string(base) + "/" + std::string(kind) + "/" + file;
  plan.config += "url = " + curl_config_value(url) + "\n";
  plan.config += "output = " + curl_config_value(part_path(target).string()) + "\n";
  plan.targets.push_back(std::move(target));
}

}  // namespace

std::string cdn_base() {
  const char* env = std::getenv("SKRYER_CDN_BASE");
  if (!env || !*env) return std::string(kCdnBase);
  std::string base = env;
  while (!base.empty() && base.back() == '/') base.pop_back();
  // With the trailing slashes gone, plan_one can add its own "/" without doubling it.
  return base;
}

// Backslashes need escaping because curl reads them as escapes inside quotes: the path C:\temp is
// written as "C:\\temp".
std::string curl_config_value(std::string_view text) {
  std::string out = "\"";
  for (char ch : text) {
    switch (ch) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\v': out += "\\v"; break;
      default: out += ch;
    }
  }
  out += '"';
  return out;
}

std::filesystem::path part_path(const std::filesystem::path& target) {
  std::filesystem::path part = target;
  part += ".part";
  return part;
}

IconPlan plan_icon_download(const std::filesystem::path& icons_dir, const std::filesystem::path& heroicons_dir,
                            const std::vector<std::string>& item_keys, const std::vector<std::string>& hero_names,
                            std::string_view base) {
  IconPlan plan;
  // Recipe keys are left out before planning, so they never reach the configuration.
  for (const auto& key : item_keys)
    if (key.rfind("recipe_", 0) != 0) plan_one(plan, icons_dir, "items", key, base);
  for (const auto& name : hero_names) plan_one(plan, heroicons_dir, "heroes", name, base);
  return plan;
}

size_t settle_downloads(const std::vector<std::filesystem::path>& targets) {
  size_t fresh = 0;
  std::error_code ec;
  for (const auto& target : targets) {
    std::filesystem::path part = part_path(target);
    auto size = file_size_of(part);
    // The bound is exclusive: a part of 100 bytes is dropped, one of 101 is kept.
    if (size && *size > kTinyDownload) {
      std::filesystem::rename(part, target, ec);
      if (!ec) {
        ++fresh;
        continue;
      }
    }
    // Reached for a missing or tiny part and also after a failed rename, so no part file is left
    // to be mistaken for a later download.
    std::filesystem::remove(part, ec);
    // A planned target was missing or empty; an empty one left behind goes too.
    if (auto left = file_size_of(target); left && *left <= kTinyDownload) std::filesystem::remove(target, ec);
  }
  return fresh;
}

size_t download_missing_icons(const std::filesystem::path& icons_dir, const std::filesystem::path& heroicons_dir,
                              const std::vector<std::string>& item_keys, const std::vector<std::string>& hero_names,
                              const std::filesystem::path& temp_dir, std::string_view base) {
  std::error_code ec;
  // Errors are ignored here: without the folder curl cannot write its output, and settling then
  // counts nothing.
  std::filesystem::create_directories(icons_dir, ec);
  std::filesystem::create_directories(heroicons_dir, ec);

  IconPlan plan = plan_icon_download(icons_dir, heroicons_dir, item_keys, hero_names, base);
  if (plan.targets.empty()) return 0;
  // A part left by an interrupted run must not pass for this run's download.
  for (const auto& target : plan.targets) std::filesystem::remove(part_path(target), ec);

  std::filesystem::path config = temp_dir / kIconConfigName;
  // Without the configuration curl has nothing to fetch, so the run ends before it starts.
  if (!write_private_file(config, plan.config)) return 0;
  // The outcome is not examined: the files tell what arrived.
  // An image is a few kilobytes; anything near the bound is no image of ours.
  std::vector<std::string> args = {"--silent", "--fail"};
  for (std::string& o : redirect_options(base)) args.push_back(std::move(o));
  args.insert(args.end(), {"--parallel", "--parallel-max", "8", "--max-time", "30", "--max-filesize",
                           std::to_string(kIconMaxBytes), "--config", config.string()});
  (void)run_curl(args, false);
  // The configuration is removed whatever curl's outcome was.
  std::filesystem::remove(config, ec);
  return settle_downloads(plan.targets);
}

}  // namespace skryer
