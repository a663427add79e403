#pragma once
// The built-in copies of the web/ folder, compiled into the binary.
#include <optional>
#include <string_view>
#include <vector>

namespace skryer {

// The bytes of a built-in file by its path relative to web/ ("overlay.html",
// "data/heroes.json", "data/icons/skull.png"); nothing when there is none.
std::optional<std::string_view> embedded_file(std::string_view relative_path);

// Every built-in path, in sorted order.
std::vector<std::string_view> embedded_paths();

}  // namespace skryer
