#include "shell/settings_shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::Rect;

bool covers(const std::vector<Rect>& rows, int x, int y) {
  for (const Rect& r : rows) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) return true;
  }
  return false;
}

TEST(SettingsCardRegion, is_the_rounded_card_at_the_foot_of_the_page) {
  struct Case {
    double w, h, window_height;
    std::vector<std::pair<int, int>> in, out;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      // The card of a 388 × 600 page: 24 px in from the sides and the top,
      // 44 px up from the foot, its corners rounded.
      {388, 600, 600, {{200, 300}, {24, 300}, {363, 300}, {200, 24}, {200, 555}, {34, 24}, {24, 38}},
       {{23, 300}, {364, 300}, {200, 23}, {200, 556}, {24, 24}, {363, 24}, {24, 555}, {363, 555}}},
      // A window cut 16 px short at the top: the card's foot stays put
      // relative to the window's foot, its top goes up with it.
      {388, 600, 584, {{200, 8}, {200, 539}}, {{200, 7}, {200, 540}}},
  };
  for (const Case& c : cases) {
    auto rows = settings_card_region(c.w, c.h, c.window_height);
    for (auto [x, y] : c.in) EXPECT_TRUE(covers(rows, x, y)) << x << "," << y << " of " << c.window_height;
    for (auto [x, y] : c.out) EXPECT_FALSE(covers(rows, x, y)) << x << "," << y << " of " << c.window_height;
  }
  // No card at all: nothing.
  EXPECT_TRUE(settings_card_region(nan, 600, 600).empty());
  EXPECT_TRUE(settings_card_region(40, 600, 600).empty());
  EXPECT_TRUE(settings_card_region(388, 60, 60).empty());
}

class SettingsShapeTest : public test::ShellTest {
 protected:
  std::optional<std::vector<Rect>> shape() { return desk().window("settings")->shape; }
};

TEST_F(SettingsShapeTest, without_a_compositor_the_window_is_cut_to_its_card_and_follows_a_compositor) {
  desk().set_composited(false);
  ASSERT_TRUE(create_overlay_window(*app));
  open_settings_window(*app);
  fit_settings_window(*app, 388, 600, std::nullopt);
  EXPECT_EQ(shape(), settings_card_region(388, 600, 600));
  // A taller page: the cut follows.
  fit_settings_window(*app, 388, 700, std::nullopt);
  EXPECT_EQ(shape(), settings_card_region(388, 700, 700));
  desk().set_composited(true);
  EXPECT_EQ(shape(), std::nullopt);
  desk().set_composited(false);
  EXPECT_EQ(shape(), settings_card_region(388, 700, 700));
}

TEST_F(SettingsShapeTest, with_a_compositor_the_window_is_never_cut) {
  ASSERT_TRUE(create_overlay_window(*app));
  open_settings_window(*app);
  desk().clear_calls();
  fit_settings_window(*app, 388, 600, std::nullopt);
  for (const auto& c : desk().calls()) EXPECT_NE(c.rfind("shape ", 0), 0u) << c;
  EXPECT_EQ(shape(), std::nullopt);
}

}  // namespace
}  // namespace skryer
