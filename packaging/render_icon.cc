// Writes the program's icon at one size, for the icon theme of an
// installation: skryer_render_icon FILE SIZE
#include <cstdio>
#include <cstdlib>

#include "platform/linux/app_icon.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE SIZE\n", argv[0]);
    return 2;
  }
  int size = std::atoi(argv[2]);
  auto written = skryer::platform::gtk::write_app_icon(argv[1], size);
  if (!written) {
    std::fprintf(stderr, "%s: %s\n", argv[1], written.error().c_str());
    return 1;
  }
  return 0;
}
