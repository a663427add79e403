#pragma once
// The process-wide network state: empty while the online service is
// reachable (or nothing has failed yet), otherwise the Russian text of the
// last request that found no way out.
#include <functional>
#include <string>

namespace skryer {

std::string network_state();

// Stores the text; true when it changed. On a change the stored callback (if
// any) runs after the lock is released, with ok = the new text is empty.
bool set_network_state(std::string text);

// Fills the callback slot once; later calls are ignored.
void set_network_state_callback(std::function<void(bool ok)> callback);

}  // namespace skryer
