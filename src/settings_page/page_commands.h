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
namespace http {
struct Server;
}

// Carries out one page command; a malformed command, a wrong type or an
// unknown name does nothing. Main thread.
void handle_page_command(platform::App& app, const Json& command);

// Takes the server's queue whole and posts one main-thread task per command,
// in arrival order. Until its task runs, a command waits in the server's
// hand-over list, where the program's end still finds it. Any thread.
void hand_over_page_commands(platform::App& app, http::Server& server);

// At the program's end, on the main thread: refuses every later command and
// carries out those answered 200 but not yet run that change what is saved
// (settings, hotkeys, the account, the start entry), in arrival order, so
// each is on disk before the process ends. The rest (windows, jobs, programs
// to start) are dropped with the program.
void finish_page_commands(platform::App& app);

// The report comment as sent: white space trimmed at both ends, then at most
// its first 2000 characters (code points of its UTF-8 text).
std::string report_comment(std::string_view comment);

}  // namespace skryer
