/*
 * Builds the BMP file in a single string, so the capture writes its pixels straight into place
 * behind the headers. The sizes are checked first, then the string is allocated, the headers are
 * written and the area is copied. There is no picture when the screen is missing or too low, the
 * file would not fit its 32-bit size fields, or the copy fails.
 */
#include "screen/top_strip.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "platform/screen_capture.h"

namespace skryer {
namespace {

constexpr size_t kHeaders = 54;

// 6 % of the screen height, halves away from zero, at least 16 rows; nothing
// for a screen lower than that.
std::optional<int64_t> strip_height(int64_t screen_height) {
  if (screen_height < 16) return std::nullopt;
  // 1080 rows give 64.8, so 65; 200 rows give 12, which the clamp raises to 16.
  auto s = static_cast<int64_t>(std::round(static_cast<double>(screen_height) * 0.06));
  // std::clamp needs its low bound not to exceed the high one, which the early return ensures.
  return std::clamp<int64_t>(s, 16, screen_height);
}

void put16(std::string& file, size_t at, uint16_t v) {
  // Lowest byte first, the order BMP uses, whatever the machine's own order is.
  for (int i = 0; i < 2; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
}
void put32(std::string& file, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) file[at + i] = static_cast<char>(v >> (8 * i));
}

// The file and info headers; the rest of the 54 bytes stays zero.
void write_headers(std::string& file, int64_t width, int64_t rows) {
  auto pixel_bytes = static_cast<uint32_t>(width * rows * 4);
  file[0] = 'B';
  file[1] = 'M';
  put32(file, 2, static_cast<uint32_t>(kHeaders) + pixel_bytes);
  put32(file, 10, static_cast<uint32_t>(kHeaders));
  put32(file, 14, 40);
  put32(file, 18, static_cast<uint32_t>(width));
  put32(file, 22, static_cast<uint32_t>(-static_cast<int32_t>(rows)));  // negative: top row first
  put16(file, 26, 1);
  put16(file, 28, 32);
  put32(file, 34, pixel_bytes);
}

}  // namespace

std::optional<std::string> capture_top_strip() {
  platform::ScreenCapture& capture = platform::screen_capture();
  auto screen = capture.primary_screen();
  if (!screen || screen->width < 1 || screen->height < 1) return std::nullopt;
  // The headers hold 32-bit sizes.
  if (screen->width > std::numeric_limits<int32_t>::max() || screen->height > std::numeric_limits<int32_t>::max())
    return std::nullopt;
  auto rows = strip_height(screen->height);
  if (!rows) return std::nullopt;
  const int64_t width = screen->width;
  // The product cannot overflow int64_t, as both sides were limited to 31 bits above.
  if (width * *rows * 4 > int64_t(std::numeric_limits<uint32_t>::max()) - int64_t(kHeaders)) return std::nullopt;

  // Four bytes per pixel keep each row a multiple of four, so BMP needs no row padding.
  std::string file(kHeaders + static_cast<size_t>(width * *rows * 4), '\0');
  write_headers(file, width, *rows);
  auto* pixels = reinterpret_cast<uint8_t*>(file.data() + kHeaders);
  if (!capture.copy_area(platform::Rect{screen->x, screen->y, width, *rows}, pixels)) return std::nullopt;
  // Sets the fourth byte of each pixel, the first at offset 57, making the picture opaque whatever
  // the capture left there.
  for (size_t at = kHeaders + 3; at < file.size(); at += 4) file[at] = '\xff';
  return file;
}

}  // namespace skryer
