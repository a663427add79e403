#pragma once
// The built-in pages and rules script, with the developer copies in front.
#include <optional>
#include <string>
#include <string_view>

#include "http/server.h"

namespace skryer::http {

// "overlay.html", "settings.html", "editor.html" or "rules.js": the developer
// copy when the developer folder is in use and the file reads, else the
// built-in copy; nothing when neither exists.
std::optional<std::string> load_page(const Server& server, std::string_view name);

}  // namespace skryer::http
