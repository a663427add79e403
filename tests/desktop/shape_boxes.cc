// Prints the bounding shape of an X window as the X server holds it, one
// rectangle a line ("x y width height"), or "unshaped" when the window has
// no shape of its own (all of it shows); or whether a compositor holds the
// screen's compositing selection ("composited" or "not composited"); or
// how often a pixel of the screen shows black, sampled every 5 ms for a time
// ("black N of M samples").
//
//   shape_boxes WINDOW_ID
//   shape_boxes --compositor
//   shape_boxes --black X Y SECONDS
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

int count_black(Display* d, int x, int y, double seconds) {
  Window root = DefaultRootWindow(d);
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int black = 0, samples = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (XImage* image = XGetImage(d, root, x, y, 1, 1, AllPlanes, ZPixmap)) {
      if ((XGetPixel(image, 0, 0) & 0xffffff) == 0) ++black;
      ++samples;
      XDestroyImage(image);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::printf("black %d of %d samples\n", black, samples);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && !(argc == 5 && std::string(argv[1]) == "--black")) {
    std::fprintf(stderr, "usage: shape_boxes WINDOW_ID | --compositor | --black X Y SECONDS\n");
    return 2;
  }
  Display* d = XOpenDisplay(nullptr);
  if (!d) {
    std::fprintf(stderr, "shape_boxes: no display\n");
    return 1;
  }
  if (std::string(argv[1]) == "--black") {
    int code = count_black(d, std::atoi(argv[2]), std::atoi(argv[3]), std::atof(argv[4]));
    XCloseDisplay(d);
    return code;
  }
  if (std::string(argv[1]) == "--compositor") {
    std::string name = "_NET_WM_CM_S" + std::to_string(DefaultScreen(d));
    Window owner = XGetSelectionOwner(d, XInternAtom(d, name.c_str(), False));
    std::printf(owner != None ? "composited\n" : "not composited\n");
    XCloseDisplay(d);
    return 0;
  }
  int event_base = 0, error_base = 0;
  if (!XShapeQueryExtension(d, &event_base, &error_base)) {
    std::fprintf(stderr, "shape_boxes: no Shape extension\n");
    return 1;
  }
  auto w = static_cast<Window>(std::strtoul(argv[1], nullptr, 0));
  Bool bounding = False, clip = False;
  int bx, by, cx, cy;
  unsigned int bw, bh, cw, ch;
  if (!XShapeQueryExtents(d, w, &bounding, &bx, &by, &bw, &bh, &clip, &cx, &cy, &cw, &ch)) return 1;
  if (!bounding) {
    std::printf("unshaped\n");
    return 0;
  }
  int count = 0, ordering = 0;
  XRectangle* rects = XShapeGetRectangles(d, w, ShapeBounding, &count, &ordering);
  for (int i = 0; i < count; ++i) std::printf("%d %d %u %u\n", rects[i].x, rects[i].y, rects[i].width, rects[i].height);
  if (rects) XFree(rects);
  XCloseDisplay(d);
  return 0;
}
