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

// Replaces the file whole: the bytes go to a new file beside it (a name that
// ends in ".tmp") and that file is renamed over the old one, so a crash or a
// full disk leaves the old content or the new, never part of either. The
// error is the system's text; the old file is then untouched.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// Writes a file into a folder other users share (the temporary folder): an
// earlier entry of that name that belongs to us and is not a folder is
// removed, then the file is created anew, exclusive, never through a link,
// readable and writable by us alone. A name held by anything else fails with
// the system's text.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace skryer
