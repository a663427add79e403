// The icon download's configuration read by the real curl: file:// images
// into folders whose names need curl's escapes.
#include <gtest/gtest.h>

#include "data/icon_download.h"
#include "platform/linux/linux_platform.h"
#include "support/test_support.h"
#include "util/files.h"

namespace skryer {
namespace {

TEST(IconCurlConfig, real_curl_fetches_into_folders_named_with_a_space_a_quote_and_a_backslash) {
  test::TempDir dir;
  auto cdn = dir.path() / "cdn";
  // The sizes decide the outcome below: 300 and 303 bytes are kept as images, 90 bytes are not.
  // The different lengths also show that each image reached its own folder.
  std::string png(300, 'i');
  test::write_text(cdn / "items/blink.png", png);
  test::write_text(cdn / "heroes/axe.png", png + "axe");
  test::write_text(cdn / "heroes/lina.png", std::string(90, 'e'));  // an error page's size

  // Inside the quoted values of a curl config, a quote, a backslash and a tab need escapes, while
  // a space needs only the quotes.
  const char* folder_names[] = {"with space", "with \"quote\"", "with \\ backslash", "tab\there"};
  for (const char* name : folder_names) {
    SCOPED_TRACE(name);
    auto items = dir.path() / name / "icons";
    auto heroes = dir.path() / name / "heroicons";
    std::filesystem::create_directories(items);
    std::filesystem::create_directories(heroes);
    // The base address stands where the CDN's would, so blink is read from items/blink.png below
    // it. Each name gives one target, present on the CDN or not.
    IconPlan plan =
        plan_icon_download(items, heroes, {"blink", "missing_item"}, {"axe", "lina"}, "file://" + cdn.string());
    ASSERT_EQ(plan.targets.size(), 4u);
    auto config = dir.path() / "skryer-icons.curl";
    ASSERT_TRUE(write_private_file(config, plan.config));

    platform::PosixProcesses processes;
    auto run = processes.run("curl",
                             {"--silent", "--fail", "--location", "--parallel", "--parallel-max", "8", "--max-time",
                              "30", "--config", config.string()},
                             std::nullopt);
    ASSERT_TRUE(run) << run.error();
    EXPECT_NE(run->exit_code, 0u);  // one image is missing on the CDN

    // Of four targets, blink and axe count. missing_item was never fetched, and lina's 90 bytes
    // are removed although the copy itself worked.
    EXPECT_EQ(settle_downloads(plan.targets), 2u);
    EXPECT_EQ(test::read_text(items / "blink.png"), png);
    EXPECT_EQ(test::read_text(heroes / "axe.png"), png + "axe");
    EXPECT_FALSE(std::filesystem::exists(items / "missing_item.png"));
    EXPECT_FALSE(std::filesystem::exists(heroes / "lina.png"));
    // Only names ending in .png may remain, so a download left under another extension fails here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path() / name / "icons"))
      EXPECT_EQ(entry.path().extension(), ".png") << entry.path();
  }
}

}  // namespace
}  // namespace skryer
