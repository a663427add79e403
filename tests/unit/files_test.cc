#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/files.h"

namespace skryer {
namespace {

TEST(ReadFile, gives_regular_files_only_and_never_blocks_on_a_fifo) {
  test::TempDir dir;
  test::write_text(dir.path() / "a.json", "{}");
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(read_file(dir.path() / "a.json"), "{}");
  EXPECT_FALSE(read_file(dir.path() / "pipe.png"));
  EXPECT_FALSE(read_file(dir.path()));
  EXPECT_FALSE(read_file(dir.path() / "missing"));
}

std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, swaps_the_whole_content_and_leaves_nothing_beside_it) {
  test::TempDir dir;
  const auto file = dir.path() / "settings.json";
  test::write_text(file, "old content that is longer");
  ASSERT_TRUE(replace_file(file, "new"));
  EXPECT_EQ(test::read_text(file), "new");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"settings.json"});
}

TEST(ReplaceFile, keeps_the_old_file_when_the_new_one_cannot_take_its_place) {
  test::TempDir dir;
  // A folder under the name: the rename fails, the temporary goes.
  std::filesystem::create_directory(dir.path() / "busy.json");
  test::write_text(dir.path() / "busy.json" / "inside", "x");
  auto r = replace_file(dir.path() / "busy.json", "new");
  EXPECT_FALSE(r);
  EXPECT_FALSE(r.error().empty());
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"busy.json"});
  EXPECT_FALSE(replace_file(dir.path() / "missing-folder" / "a.json", "x"));
}

TEST(WritePrivateFile, creates_the_file_for_its_owner_alone_and_replaces_our_own_leftover) {
  test::TempDir dir;
  const auto file = dir.path() / "skryer-report-1.json";
  test::write_text(file, "stale");
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(write_private_file(file, "body"));
  EXPECT_EQ(test::read_text(file), "body");
  struct stat st{};
  ASSERT_EQ(::lstat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link of ours under the name goes; its target is never written.
  const auto target = dir.path() / "target";
  test::write_text(target, "keep");
  const auto link = dir.path() / "link.json";
  std::filesystem::create_symlink(target, link);
  ASSERT_TRUE(write_private_file(link, "body"));
  EXPECT_EQ(test::read_text(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(link));

  std::filesystem::create_directory(dir.path() / "folder.json");
  EXPECT_FALSE(write_private_file(dir.path() / "folder.json", "body"));
}

}  // namespace
}  // namespace skryer
