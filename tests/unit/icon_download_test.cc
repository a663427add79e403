// The icon download's plan, its curl configuration and the sorting of what a
// run left behind, on real files with the fake platform.
#include "data/icon_download.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

#include "main/setup.h"
#include "platform/fake/fake_platform.h"
#include "support/shell_fixture.h"
#include "support/test_support.h"

namespace skryer {
namespace {

// Content does not matter to these tests; planning and sorting go by name and size, so filler
// stands in for an image.
void write_bytes(const std::filesystem::path& path, size_t size) { test::write_text(path, std::string(size, 'p')); }

// Gives each test its own item and hero folders, created up front because the tests put files into
// them before calling the planner.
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
  // An empty file counts as missing and is planned again. Five bytes, as for pudge below, already
  // count as present: the planner does not apply the size limit that settle_downloads uses.
  write_bytes(heroes() / "axe.png", 0);
  write_bytes(heroes() / "pudge.png", 5);
  write_bytes(items() / "blink.png", 4000);
  // Of the items, the recipe and the four unsuitable names are skipped and blink is already there,
  // which leaves magic_wand and tango. Of the heroes, pudge is present and the name with a quote
  // is refused, which leaves axe and lina. Names become part of both a path and a configuration
  // line, hence the strictness.
  IconPlan plan = plan_icon_download(
      items(), heroes(), {"recipe_magic_wand", "magic_wand", "blink", "../../etc/x", "a b", ".hidden", "", "tango"},
      {"axe", "pudge", "sand\"king", "lina"}, "https://cdn.example/apps/dota2/images/dota_react");

  // Items come first, and within each group the order of the input list is kept.
  std::vector<std::filesystem::path> want = {items() / "magic_wand.png", items() / "tango.png", heroes() / "axe.png",
                                             heroes() / "lina.png"};
  EXPECT_EQ(plan.targets, want);
  std::string base = "https://cdn.example/apps/dota2/images/dota_react";
  std::string config;
  // Downloads go to a ".part" name, so an interrupted transfer does not appear under the image's
  // real name.
  const std::pair<const char*, std::filesystem::path> lines[] = {
      {"items/magic_wand", items() / "magic_wand.png.part"},
      {"items/tango", items() / "tango.png.part"},
      {"heroes/axe", heroes() / "axe.png.part"},
      {"heroes/lina", heroes() / "lina.png.part"},
  };
  // Two lines per image, url and then output. The path is inserted unescaped, so this expectation
  // holds only while the temporary folder's path has no quote or backslash.
  for (const auto& [url, output] : lines)
    config += "url = \"" + base + "/" + url + ".png\"\noutput = \"" + output.string() + "\"\n";
  EXPECT_EQ(plan.config, config);
}

TEST_F(IconPlanTest, nothing_missing_writes_no_configuration_and_starts_no_curl) {
  write_bytes(items() / "tango.png", 1);
  write_bytes(heroes() / "axe.png", 200);
  // Separate from the image folders, so that being empty afterwards proves no configuration was
  // written.
  test::TempDir temp;
  platform::ScopedFakePlatform fake;
  EXPECT_EQ(download_missing_icons(items(), heroes(), {"tango", "recipe_x"}, {"axe"}, temp.path(), "file:///cdn"), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
}

// Inside curl's quotes a bare quote would end the value early and a bare line break would end the
// line, leaving the rest to be read as another option. Tab, carriage return and vertical tab get
// escapes as well, while non-ASCII bytes pass through unchanged.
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

// The environment belongs to the whole process, so the test starts and ends by removing the
// variable; otherwise later tests would see its last value.
TEST(CdnBase, the_environment_replaces_the_built_in_address_without_trailing_slashes) {
  ::unsetenv("SKRYER_CDN_BASE");
  EXPECT_EQ(cdn_base(), kCdnBase);
  ::setenv("SKRYER_CDN_BASE", "", 1);
  // A variable that is set but empty counts as not set.
  EXPECT_EQ(cdn_base(), kCdnBase);
  ::setenv("SKRYER_CDN_BASE", "http://127.0.0.1:8000/cdn//", 1);
  // Both slashes go, since the planner adds its own "/" between the base and the image path.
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
  // A part file is kept only above 100 bytes: 101 replaces the target, while 100 and 90 are
  // deleted. An empty target is replaced by a whole download, or removed when none arrived, so no
  // empty image stays behind.
  const Case cases[] = {
      {"new", 101, std::nullopt, 101},
      {"error_page", 90, std::nullopt, std::nullopt},
      {"boundary", 100, std::nullopt, std::nullopt},
      {"failed", std::nullopt, std::nullopt, std::nullopt},
      {"over_empty", 3000, 0, 3000},
      {"empty_left", std::nullopt, 0, std::nullopt},
  };
  std::vector<std::filesystem::path> targets;
  for (const auto& c : cases) {
    auto target = items() / (std::string(c.name) + ".png");
    if (c.part) write_bytes(part_path(target), *c.part);
    if (c.target) write_bytes(target, *c.target);
    targets.push_back(target);
  }
  // Counts the targets that were replaced, here "new" and "over_empty"; the removed "empty_left"
  // does not count.
  EXPECT_EQ(settle_downloads(targets), 2u);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_FALSE(std::filesystem::exists(part_path(targets[i])));
    EXPECT_EQ(std::filesystem::exists(targets[i]), cases[i].after.has_value());
    if (cases[i].after) { EXPECT_EQ(std::filesystem::file_size(targets[i]), *cases[i].after); }
  }
}

// The whole pass with a scripted curl that serves some images whole, one as
// an error page's 90 bytes and the rest not at all.
class DownloadIcons : public test::ShellTest {
 protected:
  DownloadIcons() {
    // Points the app at a folder of this test's own, so that an empty folder afterwards shows the
    // configuration was removed.
    fake.platform.folders_fake.temp_dir = temp.path();
    platform::WindowOptions overlay;
    overlay.label = "overlay";
    EXPECT_TRUE(desk().create_window(std::move(overlay)));
    // The callback writes into this fixture's members, so a run must not outlast the fixture.
    fake.platform.processes_fake.set_respond([this](const platform::ProcessCall& call) { return serve(call); });
  }

  // Plays curl: finds the configuration behind "--config", records it and writes files for the
  // images it chooses to serve.
  Result<platform::ProcessOutput> serve(const platform::ProcessCall& call) {
    auto at = std::find(call.args.begin(), call.args.end(), "--config");
    // Such a call gets a default result and is not recorded, so configs counts only runs that had
    // a configuration.
    if (at == call.args.end() || at + 1 == call.args.end()) return platform::ProcessOutput{};
    std::filesystem::path config = *(at + 1);
    // Text and permissions must be taken during the run, because the file is deleted once it is
    // over.
    configs.push_back(test::read_text(config));
    modes.push_back(std::filesystem::status(config).permissions());
    std::istringstream lines(configs.back());
    std::string url, output;
    // Reads the url and output lines in pairs, relying on the planner's two lines per image.
    while (std::getline(lines, url) && std::getline(lines, output)) {
      auto value = [](const std::string& line) {
        // Takes what lies between the first and the last quote: output = "/t/a.png.part" gives
        // /t/a.png.part. Escapes are not undone.
        return line.substr(line.find('"') + 1, line.rfind('"') - line.find('"') - 1);
      };
      std::string name = std::filesystem::path(value(url)).filename().string();
      // 2000 bytes lie above the 100-byte limit and 90 below it, so blink and axe are kept and
      // lina is thrown away.
      if (name == "blink.png" || name == "axe.png") write_bytes(value(output), 2000);
      if (name == "lina.png") write_bytes(value(output), 90);
    }
    // With --fail, curl exits with 22 when a server answers with an error status. The run as a
    // whole failed, yet the images that did arrive must still be kept.
    return platform::ProcessOutput{22, "", ""};
  }

  // Returns each script the overlay was given, so comparing with a single reload also catches an
  // unexpected extra script.
  std::vector<std::string> reloads() { return desk().scripts("overlay"); }

  test::TempDir temp;
  std::filesystem::path icons = dir.path() / "img/icons";
  std::filesystem::path heroicons = dir.path() / "img/heroicons";
  std::vector<std::string> configs;
  std::vector<std::filesystem::perms> modes;
};

TEST_F(DownloadIcons, runs_curl_once_keeps_whole_images_and_reloads_the_overlay_only_for_new_ones) {
  const std::vector<std::string> items = {"blink", "recipe_blink", "tango"};
  const std::vector<std::string> heroes = {"axe", "lina"};
  download_icons(*app, icons, heroicons, items, heroes);

  auto calls = fake.platform.processes_fake.calls();
  ASSERT_EQ(calls.size(), 1u);
  // Only the end of the argument list is compared; what stands before it is left open. Redirects
  // may lead to https only, eight transfers run at once, and a file may have at most 1048576
  // bytes, which is 1 MiB.
  const std::vector<std::string> tail = {"--silent",       "--fail",
                                         "--location",     "--proto-redir",
                                         "=https",         "--parallel",
                                         "--parallel-max", "8",
                                         "--max-time",     "30",
                                         "--max-filesize", "1048576",
                                         "--config",       (temp.path() / "skryer-icons.curl").string()};
  // Without this check, fewer arguments than expected would put the iterator below before the
  // beginning.
  ASSERT_GE(calls[0].args.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(calls[0].args.end() - static_cast<long>(tail.size()), calls[0].args.end()), tail);
  ASSERT_EQ(configs.size(), 1u);
  EXPECT_EQ(std::count(configs[0].begin(), configs[0].end(), '\n'), 8);  // four images, two lines each
  // Read and write for the owner, nothing for group or others.
  EXPECT_EQ(modes[0], std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));  // the configuration is removed

  EXPECT_EQ(std::filesystem::file_size(icons / "blink.png"), 2000u);
  EXPECT_EQ(std::filesystem::file_size(heroicons / "axe.png"), 2000u);
  EXPECT_FALSE(std::filesystem::exists(heroicons / "lina.png"));
  EXPECT_FALSE(std::filesystem::exists(icons / "tango.png"));
  // Two new images still cause one reload, not one each.
  EXPECT_EQ(reloads(), std::vector<std::string>{"location.reload()"});

  // The next start asks only for what is still missing, and a run that brings
  // nothing new does not reload.
  download_icons(*app, icons, heroicons, items, heroes);
  // Must hold before configs[1] is read. That second configuration leaves out blink, which is now
  // on disk, and asks again for lina and tango.
  ASSERT_EQ(configs.size(), 2u);
  EXPECT_EQ(configs[1].find("blink"), std::string::npos);
  EXPECT_NE(configs[1].find("heroes/lina.png"), std::string::npos);
  EXPECT_NE(configs[1].find("items/tango.png"), std::string::npos);
  EXPECT_EQ(reloads().size(), 1u);
}

TEST_F(DownloadIcons, without_a_temporary_folder_nothing_is_fetched) {
  // This folder does not exist, so the configuration has nowhere to go and curl is not started.
  fake.platform.folders_fake.temp_dir = temp.path() / "missing";
  download_icons(*app, icons, heroicons, {"blink"}, {"axe"});
  EXPECT_TRUE(fake.platform.processes_fake.calls().empty());
  EXPECT_TRUE(reloads().empty());
  EXPECT_TRUE(std::filesystem::is_directory(icons));  // step 1 still made the folders
}

}  // namespace
}  // namespace skryer
