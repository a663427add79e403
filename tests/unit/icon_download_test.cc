// The icon download's plan, its curl configuration and the sorting of what a
// run left behind, on real files with the fake platform.
#include <gtest/gtest.h>

#include <cstdlib>

#include "data/icon_download.h"
#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

namespace skryer {
namespace {

void write_bytes(const std::filesystem::path& path, size_t size) { test::write_text(path, std::string(size, 'p')); }

class IconPlanTest : public ::testing::Test {
 protected:
  IconPlanTest() {
    std::filesystem::create_directories(items());
    std::filesystem::create_directories(heroes());
  }
  std::filesystem::path items() const { return dir.path() / "icons"; }
  std::filesystem::path heroes() const { return dir.path() / "heroicons"; }
  test::TempDir dir;
};

TEST_F(IconPlanTest, plans_missing_and_empty_files_items_first_without_recipes_or_unsafe_names) {
  write_bytes(heroes() / "axe.png", 0);
  write_bytes(heroes() / "pudge.png", 5);
  write_bytes(items() / "blink.png", 4000);
  IconPlan plan = plan_icon_download(
      items(), heroes(), {"recipe_magic_wand", "magic_wand", "blink", "../../etc/x", "a b", ".hidden", "", "tango"},
      {"axe", "pudge", "sand\"king", "lina"}, "https://cdn.example/apps/dota2/images/dota_react");

  std::vector<std::filesystem::path> want = {items() / "magic_wand.png", items() / "tango.png", heroes() / "axe.png",
                                              heroes() / "lina.png"};
  EXPECT_EQ(plan.targets, want);
  std::string base = "https://cdn.example/apps/dota2/images/dota_react";
  std::string config;
  const std::pair<const char*, std::filesystem::path> lines[] = {
      {"items/magic_wand", items() / "magic_wand.png.part"},
      {"items/tango", items() / "tango.png.part"},
      {"heroes/axe", heroes() / "axe.png.part"},
      {"heroes/lina", heroes() / "lina.png.part"},
  };
  for (const auto& [url, output] : lines)
    config += "url = \"" + base + "/" + url + ".png\"\noutput = \"" + output.string() + "\"\n";
  EXPECT_EQ(plan.config, config);
}

TEST_F(IconPlanTest, nothing_missing_writes_no_configuration_and_starts_no_curl) {
  write_bytes(items() / "tango.png", 1);
  write_bytes(heroes() / "axe.png", 200);
  test::TempDir temp;
  platform::ScopedFakePlatform fake;
  EXPECT_EQ(download_missing_icons(items(), heroes(), {"tango", "recipe_x"}, {"axe"}, temp.path(), "file:///cdn"),
            0u);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
}

TEST(CurlConfigValue, quotes_and_escapes_what_curls_parser_unescapes) {
  struct Case {
    const char* text;
    const char* quoted;
  };
  const Case cases[] = {
      {"/home/u/a b/x.png", "\"/home/u/a b/x.png\""},
      {"say \"hi\"", "\"say \\\"hi\\\"\""},
      {"back\\slash", "\"back\\\\slash\""},
      {"tab\tline\nret\rvert\v", "\"tab\\tline\\nret\\rvert\\v\""},
      {"ünïcode", "\"ünïcode\""},
  };
  for (const auto& c : cases) EXPECT_EQ(curl_config_value(c.text), c.quoted) << c.text;
}

TEST(CdnBase, the_environment_replaces_the_built_in_address_without_trailing_slashes) {
  ::unsetenv("SKRYER_CDN_BASE");
  EXPECT_EQ(cdn_base(), kCdnBase);
  ::setenv("SKRYER_CDN_BASE", "", 1);
  EXPECT_EQ(cdn_base(), kCdnBase);
  ::setenv("SKRYER_CDN_BASE", "http://127.0.0.1:8000/cdn//", 1);
  EXPECT_EQ(cdn_base(), "http://127.0.0.1:8000/cdn");
  ::unsetenv("SKRYER_CDN_BASE");
}

TEST_F(IconPlanTest, after_the_run_whole_downloads_replace_their_targets_and_tiny_ones_go) {
  struct Case {
    const char* name;
    std::optional<size_t> part;    // what curl left, nothing: no file
    std::optional<size_t> target;  // the planned target before the run
    std::optional<size_t> after;   // the target afterwards
  };
  const Case cases[] = {
      {"new", 101, std::nullopt, 101},   {"error_page", 90, std::nullopt, std::nullopt},
      {"boundary", 100, std::nullopt, std::nullopt}, {"failed", std::nullopt, std::nullopt, std::nullopt},
      {"over_empty", 3000, 0, 3000},     {"empty_left", std::nullopt, 0, std::nullopt},
  };
  std::vector<std::filesystem::path> targets;
  for (const auto& c : cases) {
    auto target = items() / (std::string(c.name) + ".png");
    if (c.part) write_bytes(part_path(target), *c.part);
    if (c.target) write_bytes(target, *c.target);
    targets.push_back(target);
  }
  EXPECT_EQ(settle_downloads(targets), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(std::filesystem::exists(part_path(targets[i])));
    EXPECT_EQ(std::filesystem::exists(targets[i]), cases[i].after.has_value());
    if (cases[i].after) EXPECT_EQ(std::filesystem::file_size(targets[i]), *cases[i].after);
  }
}

}  // namespace
}  // namespace skryer
