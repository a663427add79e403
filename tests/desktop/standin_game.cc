// A stand-in for the game under a virtual X server: a full-screen window of a
// program named "dota2" that tells its process id (_NET_WM_PID), paints the
// top of the screen with a known pattern or with the rows of a top-strip BMP,
// and prints every button press it receives ("press X Y").
//
//   dota2 [--strip FILE.bmp]
//   dota2 --hold
//
// --hold makes no window: it prints the id its window would have got ("dota2:
// id 0x..."; the X server gives each new client the lowest free id range) and
// keeps its connection, so that a test can hold that range for a later start.
//
// The pattern at (x, y): blue x % 251, green 3y % 256, red (7x + 13y) % 256,
// over the top 160 rows; below them a flat dark grey.
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kPatternRows = 160;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  auto reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  free(reply);
  return a;
}

// Blue, green, red, pad: what a 24/32-bit TrueColor root takes as a Z pixmap.
struct Picture {
  int width = 0;
  int rows = 0;
  std::vector<uint8_t> bgrx;
};

Picture pattern(int width) {
  Picture p{width, kPatternRows, std::vector<uint8_t>(size_t(width) * kPatternRows * 4)};
  for (int y = 0; y < p.rows; ++y)
    for (int x = 0; x < width; ++x) {
      uint8_t* px = &p.bgrx[(size_t(y) * width + x) * 4];
      px[0] = static_cast<uint8_t>(x % 251);
      px[1] = static_cast<uint8_t>(3 * y % 256);
      px[2] = static_cast<uint8_t>((7 * x + 13 * y) % 256);
    }
  return p;
}

int32_t le32(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[at + i]);
  return static_cast<int32_t>(v);
}

bool read_strip(const char* path, Picture& out) {
  std::ifstream in(path, std::ios::binary);
  std::string f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 54 || f.compare(0, 2, "BM") != 0) return false;
  out.width = le32(f, 18);
  out.rows = -le32(f, 22);
  if (out.width < 1 || out.rows < 1 || f.size() != 54 + size_t(out.width) * out.rows * 4) return false;
  out.bgrx.assign(f.begin() + 54, f.end());
  return true;
}

void paint(xcb_connection_t* c, xcb_window_t w, xcb_gcontext_t gc, uint8_t depth, const Picture& p) {
  if (depth != 24 && depth != 32) return;  // other roots only get the background
  uint32_t max_bytes = xcb_get_maximum_request_length(c) * 4 - 64;
  int per = std::max<int>(1, int(max_bytes / (uint32_t(p.width) * 4)));
  for (int y = 0; y < p.rows; y += per) {
    int n = std::min(per, p.rows - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, gc, static_cast<uint16_t>(p.width), static_cast<uint16_t>(n), 0,
                  static_cast<int16_t>(y), 0, depth, uint32_t(p.width) * n * 4, &p.bgrx[size_t(y) * p.width * 4]);
  }
  xcb_flush(c);
}

}  // namespace

int main(int argc, char** argv) {
  const char* strip = argc == 3 && std::string(argv[1]) == "--strip" ? argv[2] : nullptr;
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(c)) {
    std::fprintf(stderr, "dota2: no display\n");
    return 1;
  }
  if (argc == 2 && std::string(argv[1]) == "--hold") {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::printf("dota2: id 0x%x\n", xcb_generate_id(c));
    while (xcb_generic_event_t* e = xcb_wait_for_event(c)) free(e);
    return 0;
  }
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  Picture picture = pattern(screen->width_in_pixels);
  if (strip && !read_strip(strip, picture)) {
    std::fprintf(stderr, "dota2: %s is no top-strip BMP\n", strip);
    return 1;
  }

  // A borderless window over the screen, as the game's "borderless window"
  // mode, but a row short of it: a window manager takes a window that covers
  // the monitor for a full-screen one and stacks it above the overlay.
  uint16_t height = static_cast<uint16_t>(screen->height_in_pixels - 1);
  xcb_window_t w = xcb_generate_id(c);
  uint32_t values[] = {0x202020, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, screen->width_in_pixels, height,
                    0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  const char name[] = "dota2";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof name - 1, name);
  const char klass[] = "dota2\0dota2";
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof klass, klass);
  uint32_t pid = static_cast<uint32_t>(getpid());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
  uint32_t size_hints[18] = {1 | 2, 0, 0, screen->width_in_pixels, height};  // USPosition, USSize
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 32, 18, size_hints);
  uint32_t motif[5] = {2, 0, 0, 0, 0};  // decorations: none
  xcb_atom_t hints = atom(c, "_MOTIF_WM_HINTS");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, hints, hints, 32, 5, motif);
  xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, w, 0, nullptr);
  xcb_map_window(c, w);
  xcb_flush(c);

  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::printf("dota2: window 0x%x\n", w);
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    switch (e->response_type & 0x7f) {
      case XCB_EXPOSE:
        if (reinterpret_cast<xcb_expose_event_t*>(e)->count == 0) paint(c, w, gc, screen->root_depth, picture);
        break;
      case XCB_BUTTON_PRESS: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        std::printf("press %d %d\n", b->event_x, b->event_y);
        break;
      }
    }
    free(e);
  }
  return 0;
}
