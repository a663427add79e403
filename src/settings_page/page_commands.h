#pragma once
// The commands the settings page (and the tray's "site" item) send: small
// JSON objects, each carried out on the main thread in arrival order.
#include <string>
#include <string_view>

#include "json/json.h"

namespace skryer {
namespace platform {
class App;
}

// Carries out one page command; a malformed command, a wrong type or an
// unknown name does nothing. Main thread.
void handle_page_command(platform::App& app, const Json& command);

// The report comment as sent: white space trimmed at both ends, then at most
// its first 2000 characters (code points of its UTF-8 text).
std::string report_comment(std::string_view comment);

}  // namespace skryer
