#pragma once
// The desktop shell's steps of the start-up sequence.
#include "util/result.h"

namespace skryer {
namespace platform {
class App;
}

// The overlay window (a failure ends the start), the tray (likewise), the
// three fixed hotkeys, the configurable ones, and the tray texts once more.
// Main thread, after the server record is registered.
Result<void> start_desktop_shell(platform::App& app);

}  // namespace skryer
