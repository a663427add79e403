#pragma once
// The settings page's two hotkey operations: a new combination for an
// action, and an action switched off or on.
#include <string>

namespace skryer {
namespace platform {
class App;
}

// Refusals go to hotkey_error for the settings page (the last one wins); a
// success stores `keys` exactly as sent and registers the actions anew.
// A name that is not an action does nothing. Main thread.
void rebind_hotkey(platform::App& app, std::string action, std::string keys);

// Puts the name into the disabled list once (off) or takes it out (on), then
// registers the actions anew. A name that is not an action does nothing.
// Main thread.
void set_hotkey_enabled(platform::App& app, std::string action, bool on);

}  // namespace skryer
