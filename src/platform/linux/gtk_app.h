#pragma once
// The desktop application on Linux: GTK on X11 with WebKitGTK web views.
#include <memory>

#include "platform/app.h"
#include "util/result.h"

namespace skryer::platform {

// Opens the X display and builds the application on the calling thread,
// which becomes the main thread; while the application lives, its desktop
// (windows, monitors, message boxes, tray, hotkeys) is the installed one.
// Fails with the reason when no X display can be opened. Once per process.
Result<std::unique_ptr<App>> make_gtk_app();

}  // namespace skryer::platform
