#pragma once
// The test server's --app mode: the program's application state over the fake
// platform beside the real local server, for the settings page in a browser.
//
// settings.json lives in DIR. Each page command the server queues is printed,
// carried out by the dispatcher, one at a time, and followed by {"done":true}
// once all it brought about is printed; every script the program
// runs in its (fake) windows, every window request and every started program
// is printed as one JSON line, so that the harness can run the settings
// window's scripts in the real page. The harness steers through JSON lines
// on standard input: {"do":"load"} (the page has loaded: the window's
// page-load hook), {"do":"open"}, {"do":"set", ...} (parts of the state, then
// a push). The mode ends when standard input closes.
#include <filesystem>
#include <memory>

#include "http/server.h"

namespace skryer::test_server {

[[noreturn]] void run_app_mode(std::shared_ptr<http::Server> server, const std::filesystem::path& dir);

}  // namespace skryer::test_server
