#include "shell/overlay_shape.h"

#include <gtest/gtest.h>

#include "log_tail.h"
#include "settings_page/page_commands.h"
#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

using platform::Rect;
using Boxes = std::vector<Rect>;

const std::string kNoCompositor = "overlay: no compositor, the window shows only the boxes the panel draws";
const std::string kCompositor = "overlay: a compositor runs, the whole window shows and the game shows through it";

TEST(OverlayBoxes, grows_boxes_to_whole_pixels_and_leaves_out_bad_entries) {
  struct Case {
    const char* boxes;
    Boxes expected;
  };
  const Case cases[] = {
      {R"([[16, 185, 320, 40]])", {{16, 185, 320, 40}}},
      // Outward: the left and top edges down, the right and bottom edges up.
      {R"([[10.2, 20.7, 100, 50.1]])", {{10, 20, 101, 51}}},
      {R"([[-3.5, -1, 10, 10], [0, 0, 1920, 1080]])", {{-4, -1, 11, 10}, {0, 0, 1920, 1080}}},
      // Not four numbers, or no size: left out, the others kept.
      {R"([[1, 2, 3], [1, 2, 3, 4, 5], ["1", 2, 3, 4], [1, 2, 0, 4], [1, 2, 3, -4], 7, null, [5, 6, 7, 8]])",
       {{5, 6, 7, 8}}},
      {R"({"x": 1})", {}},
      {R"(null)", {}},
      // Far beyond any screen: cut, never overflowing.
      {R"([[-1e300, 0, 1e300, 5]])", {{-1000000, 0, 1000000, 5}}},
  };
  for (const Case& c : cases) EXPECT_EQ(overlay_boxes(Json::parse(c.boxes)), c.expected) << c.boxes;
}

class OverlayShapeTest : public test::ShellTest {
 protected:
  void page_sends(const char* boxes) {
    handle_page_command(*app, Json::parse(std::string(R"({"cmd": "shape", "boxes": )") + boxes + "}"));
  }
  std::optional<Boxes> shape() { return desk().window("overlay")->shape; }
  size_t shape_calls() {
    size_t n = 0;
    for (const auto& c : desk().calls()) n += c.rfind("shape ", 0) == 0;
    return n;
  }
};

TEST_F(OverlayShapeTest, without_a_compositor_the_window_shows_only_the_pages_boxes) {
  test::LogTail log;
  desk().set_composited(false);
  ASSERT_TRUE(create_overlay_window(*app));
  // Nothing drawn yet, nothing shown.
  EXPECT_EQ(shape(), Boxes{});
  EXPECT_EQ(log.count(kNoCompositor), 1u);

  page_sends("[[16, 185, 320, 40], [16, 231, 320, 90]]");
  EXPECT_EQ(shape(), (Boxes{{16, 185, 320, 40}, {16, 231, 320, 90}}));
  size_t calls = shape_calls();
  page_sends("[[16, 185, 320, 40], [16, 231, 320, 90]]");
  EXPECT_EQ(shape_calls(), calls);  // the same boxes again change nothing
  page_sends("[]");
  EXPECT_EQ(shape(), Boxes{});
  EXPECT_EQ(log.count(kNoCompositor), 1u);
  EXPECT_EQ(log.count(kCompositor), 0u);
}

TEST_F(OverlayShapeTest, a_compositor_that_comes_and_goes_switches_the_window_and_is_logged_each_time) {
  test::LogTail log;
  ASSERT_TRUE(create_overlay_window(*app));
  // With a compositor at the start: the whole window, as ever, and no line.
  EXPECT_EQ(shape(), std::nullopt);
  EXPECT_EQ(shape_calls(), 0u);
  page_sends("[[16, 185, 320, 40]]");
  EXPECT_EQ(shape_calls(), 0u);
  EXPECT_EQ(log.count(kNoCompositor) + log.count(kCompositor), 0u);

  // It stops: the boxes the page sent last apply at once, and the page learns it.
  desk().set_composited(false);
  EXPECT_EQ(shape(), (Boxes{{16, 185, 320, 40}}));
  EXPECT_EQ(desk().scripts("overlay").back(), "window.setComposited && window.setComposited(false)");
  EXPECT_EQ(log.count(kNoCompositor), 1u);
  // A signal that changes nothing is no change.
  desk().set_composited(false);
  EXPECT_EQ(log.count(kNoCompositor), 1u);

  // It starts again: the whole window; boxes sent meanwhile wait.
  desk().set_composited(true);
  EXPECT_EQ(shape(), std::nullopt);
  EXPECT_EQ(log.count(kCompositor), 1u);
  EXPECT_EQ(desk().scripts("overlay").back(), "window.setComposited && window.setComposited(true)");
  page_sends("[[16, 185, 320, 60]]");
  EXPECT_EQ(shape(), std::nullopt);
  desk().set_composited(false);
  EXPECT_EQ(shape(), (Boxes{{16, 185, 320, 60}}));
  EXPECT_EQ(log.count(kNoCompositor), 2u);
  EXPECT_EQ(log.count(kCompositor), 1u);
}

TEST_F(OverlayShapeTest, a_reloaded_page_shows_nothing_until_it_tells_its_boxes) {
  desk().set_composited(false);
  ASSERT_TRUE(create_overlay_window(*app));
  desk().finish_load("overlay");
  EXPECT_EQ(desk().scripts("overlay").back(), "window.reportBoxes && window.reportBoxes()");
  page_sends("[[16, 185, 320, 40]]");
  EXPECT_EQ(shape(), (Boxes{{16, 185, 320, 40}}));
  desk().start_load("overlay");
  desk().clear_scripts();
  desk().finish_load("overlay");
  EXPECT_EQ(shape(), Boxes{});
  auto scripts = desk().scripts("overlay");
  ASSERT_GE(scripts.size(), 2u);
  EXPECT_EQ(scripts[scripts.size() - 2], "window.setComposited && window.setComposited(false)");
  EXPECT_EQ(scripts.back(), "window.reportBoxes && window.reportBoxes()");
  page_sends("[[16, 185, 320, 40]]");
  EXPECT_EQ(shape(), (Boxes{{16, 185, 320, 40}}));
}

}  // namespace
}  // namespace skryer
