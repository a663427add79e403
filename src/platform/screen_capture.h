#pragma once
// Pixels of the screen as the user sees them (through the compositor).
#include <cstdint>
#include <optional>

#include "platform/desktop.h"

namespace skryer::platform {

class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;
  // Any thread. The primary screen, in physical pixels: its top-left corner on
  // the desktop and its size; nothing when the system does not tell.
  virtual std::optional<Rect> primary_screen() = 0;
  // Any thread. Copies an area of the desktop (physical pixels) into `out`,
  // which holds width × height × 4 bytes: rows top first, each pixel blue,
  // green, red and a fourth byte of no meaning. False unless the screen gave
  // exactly that.
  virtual bool copy_area(const Rect& area, uint8_t* out) = 0;
};

// The capture in use; until one is installed, one that sees no screen.
ScreenCapture& screen_capture();

// Installs a capture (not owned; nullptr restores the blind one).
void install_screen_capture(ScreenCapture* capture);

}  // namespace skryer::platform
