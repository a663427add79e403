#pragma once
// The screen's pixels from the X root window, on the calling thread's own
// connection. The root shows what the compositor composed, overlay included.
#include "platform/screen_capture.h"

namespace skryer::platform::gtk {

class X11ScreenCapture final : public ScreenCapture {
 public:
  // The monitor the overlay covers, as the desktop keeps it.
  std::optional<Rect> primary_screen() override;
  // Only a root of 24 or 32 bits depth, TrueColor with 8-bit red, green and
  // blue at 32 bits a pixel, least significant byte first, reads as asked.
  bool copy_area(const Rect& area, uint8_t* out) override;
};

}  // namespace skryer::platform::gtk
