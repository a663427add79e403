/*
 * Runs content_folders on a real temporary tree with a developer folder "web" and a local folder
 * "local", and checks which of the two supplies the pages and icons. One test builds a usable
 * developer folder; the other spoils it in one way per table row and expects the local folders and
 * an empty watch list. SKRYER_NO_DEV belongs to the whole process, so the fixture unsets it before
 * and after each test.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include "main/setup.h"
#include "support/test_support.h"

namespace skryer {
namespace {

class DeveloperFolder : public ::testing::Test {
 protected:
  void SetUp() override { ::unsetenv("SKRYER_NO_DEV"); }
  void TearDown() override { ::unsetenv("SKRYER_NO_DEV"); }
  // Declared first because dev and local are built from its path.
  test::TempDir dir;
  std::filesystem::path dev = dir.path() / "web";
  std::filesystem::path local = dir.path() / "local";
};

TEST_F(DeveloperFolder, IsUsedWhenItsOverlayPageExistsAndWatchesBothPages) {
  test::write_text(dev / "overlay.html", "<html>");
  std::filesystem::create_directories(dev / "data/icons");
  ContentFolders c = content_folders(dev, local);
  ASSERT_TRUE(c.dev_dir);
  EXPECT_EQ(*c.dev_dir, dev);
  EXPECT_EQ(c.icons_dir, dev / "data/icons");
  EXPECT_EQ(c.heroicons_dir, local / "heroicons");  // the developer folder has none
  ASSERT_EQ(c.page_watch.size(), 2u);
  EXPECT_EQ(c.page_watch[0].file, dev / "overlay.html");
  EXPECT_EQ(c.page_watch[0].label, "overlay");
  // settings.html was not written, so the watch list names the page even while it is absent.
  EXPECT_EQ(c.page_watch[1].file, dev / "settings.html");
  EXPECT_EQ(c.page_watch[1].label, "settings");
}

TEST_F(DeveloperFolder, IsNotUsedWithoutItsOverlayPageOrWhenSwitchedOff) {
  struct Case {
    const char* name;
    bool overlay_file;
    bool overlay_folder;
    const char* no_dev;
  };
  const Case cases[] = {
      {"no overlay page", false, false, nullptr},
      {"overlay.html is a folder", false, true, nullptr},
      {"SKRYER_NO_DEV empty", true, false, ""},
      {"SKRYER_NO_DEV 0", true, false, "0"},
  };
  for (const Case& c : cases) {
    // Clears the previous row's overlay.html, which may be a file or a folder.
    std::filesystem::remove_all(dev);
    std::filesystem::create_directories(dev / "data/icons");
    std::filesystem::create_directories(dev / "data/heroicons");
    if (c.overlay_file) test::write_text(dev / "overlay.html", "<html>");
    if (c.overlay_folder) std::filesystem::create_directories(dev / "overlay.html");
    // Null unsets the variable; "" and "0" both set it, and either one switches the developer
    // folder off.
    if (c.no_dev)
      ::setenv("SKRYER_NO_DEV", c.no_dev, 1);
    else
      ::unsetenv("SKRYER_NO_DEV");
    ContentFolders f = content_folders(dev, local);
    EXPECT_FALSE(f.dev_dir) << c.name;
    EXPECT_EQ(f.icons_dir, local / "icons") << c.name;
    EXPECT_EQ(f.heroicons_dir, local / "heroicons") << c.name;
    EXPECT_TRUE(f.page_watch.empty()) << c.name;
  }
  EXPECT_FALSE(content_folders("", local).dev_dir);
}

}  // namespace
}  // namespace skryer
