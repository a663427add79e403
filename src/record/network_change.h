#pragma once
// What the program does when the online service becomes reachable or
// unreachable: the settings page shows it, and pending match records go up
// once it is back.
#include <memory>

namespace skryer {
namespace platform {
class App;
}
namespace http {
struct Server;
}

void on_network_state_change(platform::App& app, http::Server& server, bool ok);

// Stores on_network_state_change, holding a share of the server record, as
// the network state's callback (once per process).
void store_network_state_callback(platform::App& app, std::shared_ptr<http::Server> server);

}  // namespace skryer
