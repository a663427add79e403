// The X root-window capture on a real display (part of the desktop checks).
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/x11_connection.h"
#include "platform/linux/x11_screen_capture.h"
#include "screen/top_strip.h"

namespace skryer {
namespace {

using platform::Rect;
using platform::gtk::thread_connection;
using platform::gtk::X11ScreenCapture;

// The buffer takes four bytes a pixel and is allocated before copy_area can refuse the area, so
// 70000 x 1 really takes 280000 bytes here.
bool copy_on_this_thread(const Rect& area) {
  std::vector<uint8_t> out(static_cast<size_t>(area.width * area.height * 4));
  X11ScreenCapture capture;
  return capture.copy_area(area, out.data());
}

TEST(ScreenCapture, reads_the_primary_screen_strip_through_the_installed_capture) {
  auto file = capture_top_strip();
  ASSERT_TRUE(file) << "on the test display";
  // A 54-byte BMP header, then 65 rows of 1920 pixels at four bytes each: 499254 bytes.
  EXPECT_EQ(file->size(), 54u + 1920u * 65 * 4);
}

TEST(ScreenCapture, refuses_areas_beyond_the_screen_and_empty_ones) {
  EXPECT_TRUE(copy_on_this_thread({0, 0, 1920, 65}));
  EXPECT_FALSE(copy_on_this_thread({0, 0, 1921, 65}));
  // The left edge is on the screen but 1900 + 64 = 1964 runs past 1920, so the sum has to be
  // checked, not the width alone.
  EXPECT_FALSE(copy_on_this_thread({1900, 0, 64, 10}));
  EXPECT_FALSE(copy_on_this_thread({0, 0, 0, 65}));
  EXPECT_FALSE(copy_on_this_thread({0, 0, 70000, 1}));
}

TEST(ScreenCapture, a_broken_connection_gives_nothing_once_then_a_new_one_reads) {
  std::vector<bool> results;
  std::thread([&] {
    results.push_back(copy_on_this_thread({0, 0, 64, 16}));
    // Another client has the server drop this thread's connection.
    xcb_connection_t* ours = thread_connection()->get();
    // xcb_kill_client finds its victim by any resource that client owns; this context exists only
    // to be that resource.
    xcb_gcontext_t gc = xcb_generate_id(ours);
    xcb_create_gc(ours, gc, thread_connection()->root(), 0, nullptr);
    // Waiting for a reply makes sure the server has created the context before the other client
    // names it.
    free(xcb_get_input_focus_reply(ours, xcb_get_input_focus(ours), nullptr));
    xcb_connection_t* other = xcb_connect(nullptr, nullptr);
    xcb_kill_client(other, gc);
    // The same round trip on the other connection: the kill has been carried out before the next
    // copy starts.
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));
    xcb_disconnect(other);
    results.push_back(copy_on_this_thread({0, 0, 64, 16}));
    results.push_back(copy_on_this_thread({0, 0, 64, 16}));
  }).join();
  EXPECT_EQ(results, (std::vector<bool>{true, false, true}));
}

TEST(ScreenCapture, without_a_display_gives_nothing) {
  std::string display = std::getenv("DISPLAY");
  bool copied = true;
  ::setenv("DISPLAY", ":4711", 1);
  // A new thread has no connection yet, so it must connect under the changed DISPLAY. The join
  // comes before the variable is restored and the result read.
  std::thread([&] { copied = copy_on_this_thread({0, 0, 64, 16}); }).join();
  ::setenv("DISPLAY", display.c_str(), 1);
  EXPECT_FALSE(copied);
  std::thread([&] { copied = copy_on_this_thread({0, 0, 64, 16}); }).join();
  EXPECT_TRUE(copied);
}

}  // namespace
}  // namespace skryer
