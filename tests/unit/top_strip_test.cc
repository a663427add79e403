/*
 * Checks, byte by byte, the picture file that capture_top_strip cuts from the top of the primary
 * screen. A test puts a fake screen capture in place, hands it a rectangle with its pixels, calls
 * the function and reads the returned header and pixels back with the small helpers. The fake must
 * stand before the capture is called; it also records the area that was asked for.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "platform/fake/fake_screen_capture.h"
#include "screen/top_strip.h"

namespace skryer {
namespace {

// The file stores its numbers low byte first, so the loop starts from the last byte: hex 36 00 00
// 00 gives 54. The cast to uint8_t keeps a byte above 127 from spreading its sign over the others.
uint32_t u32(const std::string& f, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(f[at + i]);
  return v;
}
uint16_t u16(const std::string& f, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(f[at]) | static_cast<uint8_t>(f[at + 1]) << 8);
}

// A screen whose every pixel tells its place: blue = x, green = y, red = 7,
// and a fourth byte of 0 that the file must not keep.
std::string numbered_screen(int64_t width, int64_t height) {
  std::string pixels(static_cast<size_t>(width * height * 4), '\0');
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x) {
      size_t at = static_cast<size_t>((y * width + x) * 4);
      // Only the low eight bits are kept, so the colours repeat after 256 columns: column 456
      // looks like column 200.
      pixels[at] = static_cast<char>(x);
      pixels[at + 1] = static_cast<char>(y);
      pixels[at + 2] = 7;
    }
  return pixels;
}

TEST(TopStrip, is_six_percent_of_the_screen_height_at_least_sixteen_rows) {
  struct Case {
    int64_t height;
    std::optional<int32_t> rows;
  };
  // Six percent is rounded to the nearest row: 1080 gives 64.8, so 65, and 1440 gives 86.4, so 86.
  // 200 gives 12, which is raised to 16. A screen of 15 rows cannot fill 16, so there is no file.
  const Case cases[] = {{1080, 65}, {1440, 86}, {2160, 130}, {768, 46}, {200, 16},
                        {16, 16},   {15, std::nullopt}, {1, std::nullopt}};
  platform::ScopedFakeScreenCapture fake;
  for (const auto& c : cases) {
    fake.capture.set_screen(platform::Rect{0, 0, 8, c.height}, numbered_screen(8, c.height));
    auto file = capture_top_strip();
    ASSERT_EQ(file.has_value(), c.rows.has_value()) << c.height;
    if (!file) continue;
    // A negative height in a BMP header means that the rows run from the top down.
    EXPECT_EQ(static_cast<int32_t>(u32(*file, 22)), -*c.rows) << c.height;
    EXPECT_EQ(file->size(), 54u + 8u * *c.rows * 4) << c.height;
  }
}

TEST(TopStrip, writes_the_headers_and_the_top_rows_with_opaque_pixels) {
  platform::ScopedFakeScreenCapture fake;
  fake.capture.set_screen(platform::Rect{0, 0, 1920, 1080}, numbered_screen(1920, 1080));
  auto file = capture_top_strip();
  ASSERT_TRUE(file);
  // 54 bytes of headers and 1920 * 65 * 4 = 499200 bytes of pixels.
  ASSERT_EQ(file->size(), 499254u);
  EXPECT_EQ(file->substr(0, 2), "BM");
  EXPECT_EQ(u32(*file, 2), 499254u);
  EXPECT_EQ(u32(*file, 6), 0u);
  EXPECT_EQ(u32(*file, 10), 54u);
  EXPECT_EQ(u32(*file, 14), 40u);
  EXPECT_EQ(u32(*file, 18), 1920u);
  EXPECT_EQ(static_cast<int32_t>(u32(*file, 22)), -65);
  EXPECT_EQ(u16(*file, 26), 1);
  EXPECT_EQ(u16(*file, 28), 32);
  EXPECT_EQ(u32(*file, 30), 0u);
  EXPECT_EQ(u32(*file, 34), 1920u * 65 * 4);
  for (size_t at = 38; at < 54; ++at) EXPECT_EQ((*file)[at], 0) << at;
  // The first pixel starts at 54, so its fourth byte is at 57.
  for (size_t at = 57; at < file->size(); at += 4) ASSERT_EQ(static_cast<uint8_t>((*file)[at]), 255) << at;
  auto pixel = [&](int x, int y) { return file->substr(54 + (size_t(y) * 1920 + x) * 4, 3); };
  EXPECT_EQ(pixel(0, 0), std::string("\0\0\7", 3));
  // Hex c8 is 200 and hex 40 is 64, the last row of the strip.
  EXPECT_EQ(pixel(200, 64), std::string("\xc8\x40\7", 3));
  auto copies = fake.capture.copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].width, 1920);
  EXPECT_EQ(copies[0].height, 65);
}

TEST(TopStrip, covers_the_primary_screen_at_its_own_origin) {
  platform::ScopedFakeScreenCapture fake;
  // The primary screen right of another one: the desktop picture begins at 1366.
  fake.capture.set_screen(platform::Rect{1366, 0, 1366, 768}, numbered_screen(1366, 768));
  auto file = capture_top_strip();
  ASSERT_TRUE(file);
  EXPECT_EQ(file->size(), 251398u);
  auto copies = fake.capture.copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(copies[0].x, 1366);
  EXPECT_EQ(copies[0].y, 0);
}

TEST(TopStrip, gives_nothing_when_the_screen_or_the_copy_fails) {
  platform::ScopedFakeScreenCapture fake;
  EXPECT_FALSE(capture_top_strip()) << "no screen";
  fake.capture.set_screen(platform::Rect{0, 0, 0, 1080}, "");
  EXPECT_FALSE(capture_top_strip()) << "no width";
  fake.capture.set_screen(platform::Rect{0, 0, 64, 1080}, "short");
  EXPECT_FALSE(capture_top_strip()) << "a copy of another size";
  fake.capture.set_screen(platform::Rect{0, 0, 64, 1080}, numbered_screen(64, 1080));
  fake.capture.set_copy_fails(true);
  EXPECT_FALSE(capture_top_strip()) << "copy failed";
  // The same screen works again, so a failed copy leaves nothing behind that blocks the next one.
  fake.capture.set_copy_fails(false);
  EXPECT_TRUE(capture_top_strip());
}

}  // namespace
}  // namespace skryer
