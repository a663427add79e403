#pragma once
// Whole-file reads and writes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace skryer {

// The bytes of a regular file; nothing when it is missing, not a regular file,
// unreadable or larger than `max_bytes` (then nothing of it is read).
std::optional<std::string> read_file(const std::filesystem::path& path, size_t max_bytes = SIZE_MAX);

// Replaces the file's content (created when missing). The error is the
// system's text.
Result<void> write_file(const std::filesystem::path& path, std::string_view bytes);

// The file a save of `path` replaces: `path` itself, or, when it is a
// symbolic link, the file its chain of links ends at (relative links read
// from their own folder), which need not exist yet. A chain that does not end
// fails with the system's text.
Result<std::filesystem::path> save_target(const std::filesystem::path& path);

// Replaces the file whole: the bytes go to a new file beside it, named
// "{name}.{12 random letters and digits}.tmp", created exclusive, never
// through a link, readable by the user alone, and that file is renamed over
// the old one, so a crash or a full disk leaves the old content or the new,
// never part of either. A replaced file keeps its permissions. When `path` is
// a symbolic link, all of this happens at its save_target: the link stays and
// the file it leads to gets the bytes. The error is the system's text; the
// old file is then untouched.
Result<void> replace_file(const std::filesystem::path& path, std::string_view bytes);

// The final name of a temporary that replace_file (of this or an earlier
// version, whose names held the process id and a counter) leaves when the
// process ends mid-write; nothing for any other name.
std::optional<std::string> temporary_target(std::string_view file_name);

// The plain files directly in the folder that are such temporaries of a final
// name `target_wanted` accepts, in name order.
std::vector<std::filesystem::path> temporaries_of(const std::filesystem::path& folder,
                                                  const std::function<bool(std::string_view)>& target_wanted);

// Removes the temporaries of one final name in the folder, or beside the file
// a link of that name leads to (where its saves write them); how many went.
size_t remove_temporaries_of(const std::filesystem::path& folder, std::string_view final_name);

// Writes a file into a folder other users share (the temporary folder): an
// earlier entry of that name that belongs to us and is not a folder is
// removed, then the file is created anew, exclusive, never through a link,
// readable and writable by us alone. A name held by anything else fails with
// the system's text.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace skryer
