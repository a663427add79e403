// The six built-in UI icons and the icon and portrait lookup orders.
#include <gtest/gtest.h>

#include "data/files.h"
#include "support/test_support.h"
#include "util/embedded.h"

namespace skryer {
namespace {

// The fields of a PNG's first chunk that the icon test needs.
struct PngHead {
  uint32_t width = 0;
  uint32_t height = 0;
  int colour_type = -1;
};

// PNG stores its numbers high byte first: 00 00 00 39 in hex gives 57.
uint32_t big_endian(std::string_view b, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// 33 bytes are the signature (8), the first chunk's length and type (4 + 4), its 13 data bytes and
// its checksum (4). The data starts at 16 with width and height; the colour type follows the bit
// depth, at 25. A shorter or different start gives nothing, so the reads stay inside the bytes.
std::optional<PngHead> png_head(std::string_view bytes) {
  static const std::string_view kSignature("\x89PNG\r\n\x1a\n", 8);
  if (bytes.size() < 33 || bytes.substr(0, 8) != kSignature || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  return PngHead{big_endian(bytes, 16), big_endian(bytes, 20), static_cast<unsigned char>(bytes[25])};
}

TEST(UiIcons, six_icons_are_built_in_at_their_sizes_with_transparency) {
  struct Case {
    const char* name;
    uint32_t width, height;
  };
  const Case cases[] = {{"aghs_scepter.png", 57, 58},  {"aghs_scepter_on.png", 57, 58}, {"aghs_shard.png", 61, 34},
                        {"aghs_shard_on.png", 61, 34}, {"skull.png", 48, 45},           {"glyph.png", 80, 80}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With an empty folder path the icon can only come from the program itself.
    auto icon = load_icon({}, c.name);
    ASSERT_TRUE(icon);
    auto head = png_head(*icon);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->width, c.width);
    EXPECT_EQ(head->height, c.height);
    // Type 6 is colour with alpha and type 4 is grey with alpha.
    EXPECT_TRUE(head->colour_type == 6 || head->colour_type == 4) << "no alpha channel: " << head->colour_type;
  }
}

TEST(UiIcons, svg_sources_stay_out_of_the_binary) {
  for (auto path : embedded_paths()) EXPECT_FALSE(path.ends_with(".svg")) << path;
}

TEST(UiIcons, a_folder_copy_never_replaces_a_ui_icon_but_serves_item_icons) {
  test::TempDir icons;
  test::write_text(icons.path() / "glyph.png", "not the glyph");
  test::write_text(icons.path() / "aghs_shard.png", "not the shard");
  test::write_text(icons.path() / "blink.png", "downloaded blink");
  // This name begins like the built-in ones but is not one of them, so the lookup has to compare
  // whole names, not the "aghs_" prefix.
  test::write_text(icons.path() / "aghs_other.png", "an item icon after all");

  // Compared with the embedded bytes, so the text written to the folder above cannot pass for the
  // icon.
  EXPECT_EQ(load_icon(icons.path(), "glyph.png"), std::string(*embedded_file("data/icons/glyph.png")));
  EXPECT_EQ(load_icon(icons.path(), "aghs_shard.png"), std::string(*embedded_file("data/icons/aghs_shard.png")));
  EXPECT_EQ(load_icon(icons.path(), "blink.png"), "downloaded blink");
  EXPECT_EQ(load_icon(icons.path(), "aghs_other.png"), "an item icon after all");
  // Neither in the folder nor built in, so there is nothing to give.
  EXPECT_FALSE(load_icon(icons.path(), "tango.png"));
  EXPECT_FALSE(load_icon({}, "blink.png"));  // no folder: only the built-in six
}

TEST(UiIcons, hero_portraits_come_from_the_folder_and_none_are_built_in) {
  test::TempDir portraits;
  test::write_text(portraits.path() / "axe.png", "downloaded axe");
  // A name with "__" is looked up in the folder like any other; only the file's presence decides,
  // as the missing wisp__alt.png shows below.
  test::write_text(portraits.path() / "pudge__alt.png", "the user's own portrait");
  // The path exists, so a lookup that tested only for existence would go on and try to read a
  // folder.
  std::filesystem::create_directories(portraits.path() / "lina.png");  // a folder is no file

  EXPECT_EQ(load_hero_icon(portraits.path(), "axe.png"), "downloaded axe");
  EXPECT_EQ(load_hero_icon(portraits.path(), "pudge__alt.png"), "the user's own portrait");
  EXPECT_FALSE(load_hero_icon(portraits.path(), "lina.png"));
  EXPECT_FALSE(load_hero_icon(portraits.path(), "wisp__alt.png"));
  // The variant portraits are game art; the program ships none of them.
  for (auto path : embedded_paths())
    EXPECT_FALSE(path.starts_with("data/heroicons/") && path.find("__") != std::string_view::npos) << path;
}

}  // namespace
}  // namespace skryer
