#pragma once
// Steps whose own code is built elsewhere: the update check and its
// installation. Until each lands, its stand-in in pending_steps.cc does nothing.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main/game_connection.h"  // the connection check, for the callers that look here
#include "main/shell_hotkeys.h"
#include "main/shell_windows.h"
#include "main/tray.h"
#include "online/online_cfg.h"
#include "rules/exchange.h"  // start_rules_fetch, which start-up and pairing call
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}
namespace http {
struct Server;
}

void start_update_check(platform::App& app);
// The page commands' jobs.
void start_update_install(platform::App& app);

}  // namespace skryer
