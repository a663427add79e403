/*
 * Reads and writes the rules documents kept on disk and picks the one to start with. The choice
 * begins with the built-in document and lets each copy that reads, parses and validates compete by
 * revision; a copy that fails one of these steps is passed over, so a damaged file does not stop
 * the start.
 */
#include "rules/copies.h"

#include <fmt/format.h>

#include "data/files.h"
#include "journal/journal.h"
#include "rules/document.h"
#include "util/files.h"

namespace skryer {
namespace {

struct Candidate {
  std::optional<std::filesystem::path> path;
  const char* source;
};

// The document of a readable, parseable, valid copy; nothing otherwise.
std::optional<std::pair<Json, uint64_t>> read_valid_copy(const std::filesystem::path& path) {
  auto text = read_file(path, kRulesFileMaxBytes);
  if (!text) return std::nullopt;
  auto doc = json::parse(*text);
  if (!doc) return std::nullopt;
  auto rev = validate_rules(*doc);
  if (!rev) return std::nullopt;
  return std::make_pair(std::move(*doc), *rev);
}

}  // namespace

std::optional<std::filesystem::path> dev_rules_path(const std::optional<std::filesystem::path>& dev_dir) {
  return dev_data_path(dev_dir, kRulesFileName);
}

bool dev_rules_exist(const std::optional<std::filesystem::path>& dev_dir) {
  auto path = dev_rules_path(dev_dir);
  // The error code form does not throw: a path that cannot be examined counts as no developer
  // copy.
  std::error_code ec;
  return path && std::filesystem::is_regular_file(*path, ec);
}

std::filesystem::path cached_rules_path(const std::filesystem::path& data_dir) { return data_dir / kRulesFileName; }

Result<void> save_json(const std::filesystem::path& path, const Json& value) {
  std::error_code ec;
  // A bare file name has no parent folder to create.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return make_error(ec.message());
  }
  return replace_file(path, json::pretty(value) + "\n");
}

ActiveRules choose_startup_rules(const std::optional<std::filesystem::path>& dev_dir,
                                 const std::filesystem::path& data_dir) {
  ActiveRules current;
  current.doc = embedded_rules();
  current.source = "embedded";
  current.rev = rules_rev(current.doc);

  const Candidate candidates[] = {
      {dev_rules_exist(dev_dir) ? dev_rules_path(dev_dir) : std::nullopt, "dev"},
      {cached_rules_path(data_dir), "site"},
  };
  for (const auto& c : candidates) {
    if (!c.path) continue;
    auto copy = read_valid_copy(*c.path);
    if (!copy) continue;
    // With the built-in document at 5, a developer copy at 5 wins; a cached copy at 5 then loses,
    // as the source is now "dev", while one at 6 would win. This is why the developer copy comes
    // first in the list.
    bool wins = copy->second > current.rev || (copy->second == current.rev && current.source == "embedded");
    if (wins) current = ActiveRules{std::move(copy->first), c.source, copy->second};
  }
  log_info(fmt::format("display rules: rev {} ({})", current.rev, current.source));
  return current;
}

}  // namespace skryer
