#pragma once

#include <filesystem>

#include "util/result.h"

namespace skryer::platform::gtk {

// Draws the program's icon, SIZE pixels square, and writes it to FILE as a
// PNG. The tray draws it at run time; the build draws the installed sizes.
Result<void> write_app_icon(const std::filesystem::path& file, int size);

}  // namespace skryer::platform::gtk
