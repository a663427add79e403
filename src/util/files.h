#pragma once
// Whole-file reads and writes.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "util/result.h"

namespace skryer {

// The bytes of a regular file; nothing when it is missing, not a regular file
// or unreadable.
std::optional<std::string> read_file(const std::filesystem::path& path);

// Replaces the file's content (created when missing). The error is the
// system's text.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace skryer
