#pragma once
// The stored copies of the display rules: where they lie, how they are
// written, and which of them is in force at start.
#include <filesystem>
#include <optional>

#include "json/json.h"
#include "rules/active_rules.h"
#include "util/result.h"

namespace skryer {

inline constexpr const char* kRulesFileName = "display-rules.json";

// A valid document is at most 256 KiB compact, a few times that as the
// program writes it; a copy past this bound is damaged and is not read.
inline constexpr size_t kRulesFileMaxBytes = 8u << 20;

// The developer copy's path while the developer folder is in use; it counts
// only when a regular file lies there (dev_rules_exist).
std::optional<std::filesystem::path> dev_rules_path(const std::optional<std::filesystem::path>& dev_dir);
bool dev_rules_exist(const std::optional<std::filesystem::path>& dev_dir);

// The cached copy, directly in the data folder.
std::filesystem::path cached_rules_path(const std::filesystem::path& data_dir);

// Writes the value as pretty JSON with a final line break, creating missing
// parent folders and replacing the file whole. The error is the system's text.
Result<void> save_json(const std::filesystem::path& path, const Json& value);

// The rules in force at start: the built-in document, replaced by a valid
// developer copy, then a valid cached copy, whichever has the greater revision
// (an equal one wins only over the built-in document). Logs the choice.
ActiveRules choose_startup_rules(const std::optional<std::filesystem::path>& dev_dir,
                                 const std::filesystem::path& data_dir);

}  // namespace skryer
