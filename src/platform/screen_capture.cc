/*
 * Hands out the installed capture or, when there is none, a built-in one that fails each request,
 * so callers need no null check. The pointer is atomic, so one thread may install while others
 * read.
 */
#include "platform/screen_capture.h"

#include <atomic>

namespace skryer::platform {
namespace {

class NoScreen final : public ScreenCapture {
 public:
  std::optional<Rect> primary_screen() override { return std::nullopt; }
  bool copy_area(const Rect&, uint8_t*) override { return false; }
};

NoScreen g_no_screen;
std::atomic<ScreenCapture*> g_capture{nullptr};

}  // namespace

ScreenCapture& screen_capture() {
  ScreenCapture* c = g_capture.load(std::memory_order_acquire);
  return c ? *c : g_no_screen;
}

void install_screen_capture(ScreenCapture* capture) { g_capture.store(capture, std::memory_order_release); }

}  // namespace skryer::platform
