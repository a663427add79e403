#pragma once
// An in-memory screen for tests: a picture of the desktop that areas are
// copied from, and a record of the areas asked for.
#include <mutex>
#include <string>
#include <vector>

#include "platform/screen_capture.h"

namespace skryer::platform {

class FakeScreenCapture final : public ScreenCapture {
 public:
  std::optional<Rect> primary_screen() override;
  // Copies from the picture; an area outside the screen copies nothing.
  bool copy_area(const Rect& area, uint8_t* out) override;

  // The primary screen and its pixels (width × height × 4 bytes, rows top
  // first); nothing: the system tells no screen. Pixels of another size make
  // every copy fail, as a broken capture would.
  void set_screen(std::optional<Rect> screen, std::string pixels);
  void set_copy_fails(bool fails);
  std::vector<Rect> copies();

 private:
  std::mutex mutex_;
  std::optional<Rect> screen_;
  std::string pixels_;
  bool copy_fails_ = false;
  std::vector<Rect> copies_;
};

// Installs a fake capture for the lifetime of the object.
class ScopedFakeScreenCapture {
 public:
  ScopedFakeScreenCapture() { install_screen_capture(&capture); }
  ~ScopedFakeScreenCapture() { install_screen_capture(nullptr); }
  FakeScreenCapture capture;
};

}  // namespace skryer::platform
