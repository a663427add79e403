#pragma once
// The display rules exchanged with the online service: the site fetch, the
// publish of the active document and the background fetch at start and after
// pairing.
#include <cstdint>

#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}
namespace http {
struct Server;
}

// Takes the site's document when it is valid and newer than the active one;
// the answer says whether the active document changed.
Result<bool> fetch_display_rules(http::Server& server);

// Sends the active document with the account's token; the answer is the
// published revision. Logs success and failure.
Result<uint64_t> publish_display_rules(http::Server& server);

// One detached fetch when the account has a token; a failure is logged.
void start_rules_fetch(platform::App& app);

}  // namespace skryer
