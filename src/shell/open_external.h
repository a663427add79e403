#pragma once
// Addresses opened in the user's browser and folders in the file manager,
// through xdg-open: found in PATH, no shell, the address or folder its only
// argument, not waited for. A failure to start is ignored.
#include <filesystem>
#include <string>
#include <string_view>

namespace skryer {
namespace platform {
class App;
}

inline constexpr std::string_view kEditorAddress = "http://127.0.0.1:3939/editor";

// The online service's site: the `server` setting in effect, without its
// trailing "/".
void open_site_in_browser(platform::App& app);
void open_in_browser(std::string address);
// An empty path (no folder known) opens nothing.
void open_folder(std::filesystem::path folder);

}  // namespace skryer
