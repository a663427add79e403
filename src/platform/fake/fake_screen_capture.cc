/*
 * Serves screen areas out of a picture held in memory. A test sets the screen and its pixels, the
 * code under test asks for areas, and each request is recorded; one mutex guards all of it.
 */
#include "platform/fake/fake_screen_capture.h"

#include <cstring>

namespace skryer::platform {

std::optional<Rect> FakeScreenCapture::primary_screen() {
  std::lock_guard<std::mutex> g(mutex_);
  return screen_;
}

bool FakeScreenCapture::copy_area(const Rect& area, uint8_t* out) {
  std::lock_guard<std::mutex> g(mutex_);
  // Recorded ahead of the checks, so refused areas appear in copies() too.
  copies_.push_back(area);
  if (copy_fails_ || !screen_) return false;
  const Rect& s = *screen_;
  if (static_cast<int64_t>(pixels_.size()) != s.width * s.height * 4) return false;
  // Areas are in desktop coordinates, the picture starts at the screen's corner: with the screen
  // at x 1920, an area at x 2000 starts in column 80.
  int64_t left = int64_t(area.x) - s.x, top = int64_t(area.y) - s.y;
  if (left < 0 || top < 0 || area.width < 1 || area.height < 1 || left + area.width > s.width ||
      top + area.height > s.height)
    return false;
  for (int64_t row = 0; row < area.height; ++row) {
    const char* from = pixels_.data() + ((top + row) * s.width + left) * 4;
    // Rows are packed without padding, so out must hold width × height × 4 bytes.
    std::memcpy(out + row * area.width * 4, from, static_cast<size_t>(area.width * 4));
  }
  return true;
}

void FakeScreenCapture::set_screen(std::optional<Rect> screen, std::string pixels) {
  std::lock_guard<std::mutex> g(mutex_);
  screen_ = screen;
  pixels_ = std::move(pixels);
}

void FakeScreenCapture::set_copy_fails(bool fails) {
  std::lock_guard<std::mutex> g(mutex_);
  copy_fails_ = fails;
}

std::vector<Rect> FakeScreenCapture::copies() {
  std::lock_guard<std::mutex> g(mutex_);
  return copies_;
}

}  // namespace skryer::platform
