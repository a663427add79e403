/*
 * Reads a rectangle of the root window with one GetImage request and passes the pixels on only
 * when the reply has the expected depth and length. copy_area checks in order that the rectangle
 * fits the request, that the calling thread has a connection and that the root's format is the
 * wanted one, and only then asks the server. The output is written by a single copy at the end, so
 * a false return leaves it untouched.
 */
#include "platform/linux/x11_screen_capture.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/linux/x11_connection.h"

namespace skryer::platform::gtk {
namespace {

// Whether the root's Z pixmap is blue, green, red and a pad byte, a pixel in
// four bytes, as the caller wants it.
bool root_is_bgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  uint8_t depth = screen->root_depth;
  if (depth != 24 && depth != 32) return false;
  bool four_bytes = false;
  // A depth does not settle the size of a pixel: depth 24 can be stored in 24 or 32 bits, and only
  // 32 gives the four-byte step.
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == depth) four_bytes = f.data->bits_per_pixel == 32;
  if (!four_bytes) return false;
  for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
    if (d.data->depth != depth) continue;
    for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
      const xcb_visualtype_t* visual = v.data;
      if (visual->visual_id != screen->root_visual) continue;
      return visual->_class == XCB_VISUAL_CLASS_TRUE_COLOR && visual->red_mask == 0xff0000 &&
             visual->green_mask == 0x00ff00 && visual->blue_mask == 0x0000ff;
    }
  }
  return false;
}

// The request carries the position as signed and the size as unsigned 16-bit numbers. Without this
// check the casts in copy_area would wrap: an x of 40000 would turn into -25536.
bool fits_request(const Rect& area) {
  using I16 = std::numeric_limits<int16_t>;
  return area.width >= 1 && area.height >= 1 && area.width <= 0xffff && area.height <= 0xffff &&
         area.x >= I16::min() && area.x <= I16::max() && area.y >= I16::min() && area.y <= I16::max() &&
         area.width * area.height * 4 <= std::numeric_limits<int>::max();
}

}  // namespace

std::optional<Rect> X11ScreenCapture::primary_screen() {
  auto monitor = desktop().primary_monitor();
  if (!monitor || !*monitor) return std::nullopt;
  return (*monitor)->frame;
}

bool X11ScreenCapture::copy_area(const Rect& area, uint8_t* out) {
  if (!fits_request(area)) return false;
  ThreadConnection* conn = thread_connection();
  if (!conn) return false;
  xcb_connection_t* c = conn->get();
  const xcb_screen_t* screen = conn->screen();
  if (!root_is_bgrx(xcb_get_setup(c), screen)) return false;
  auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(area.x),
                              static_cast<int16_t>(area.y), static_cast<uint16_t>(area.width),
                              static_cast<uint16_t>(area.height), ~0u);
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(c, cookie, &error);
  free(error);
  const int64_t size = area.width * area.height * 4;
  // The length guards the copy: 1920 × 1080 needs exactly 8294400 bytes, and a reply of another
  // length is refused.
  bool ok = reply && reply->depth == screen->root_depth && xcb_get_image_data_length(reply) == size;
  if (ok) std::memcpy(out, xcb_get_image_data(reply), static_cast<size_t>(size));
  free(reply);
  return ok;
}

}  // namespace skryer::platform::gtk
