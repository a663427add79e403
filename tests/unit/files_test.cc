#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(ReplaceFile, is_never_blocked_by_what_an_earlier_run_left_under_its_names) {
  test::TempDir dir;
  const auto file = dir.path() / "settings.json";
  // A run with our process id (a sandbox gives each run the same one) that
  // was killed mid-save, many times over: folders and links under the names
  // it used.
  const std::string pid = std::to_string(::getpid());
  for (int n = 0; n < 1000; ++n) {
    auto stale = dir.path() / ("settings.json." + pid + "-" + std::to_string(n) + ".tmp");
    if (n % 2)
      std::filesystem::create_directory(stale);
    else
      std::filesystem::create_symlink(dir.path() / "elsewhere", stale);
  }
  for (int n = 0; n < 20; ++n) ASSERT_TRUE(replace_file(file, "v" + std::to_string(n))) << n;
  EXPECT_EQ(test::read_text(file), "v19");
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "elsewhere")) << "a link was followed";
  EXPECT_EQ(names_in(dir.path()).size(), 1001u) << "the saves left temporaries";
}

TEST(ReplaceFile, a_new_file_is_the_users_alone_and_a_replaced_one_keeps_its_permissions) {
  test::TempDir dir;
  const auto file = dir.path() / "record.json";
  ASSERT_TRUE(replace_file(file, "a"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::chmod(file.c_str(), 0644);
  ASSERT_TRUE(replace_file(file, "b"));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(Temporaries, are_told_by_their_name_and_only_ours_are_removed) {
  struct Case {
    const char* name;
    const char* target;  // empty: not a temporary of ours
  };
  const Case cases[] = {
      {"settings.json.Ab3dEf9hIj0K.tmp", "settings.json"},
      {"settings.json.1234-0.tmp", "settings.json"},
      {"1700000000000-71.json.00000000000z.tmp", "1700000000000-71.json"},
      {"display-rules.json.777-12.tmp", "display-rules.json"},
      {"settings.json.tmp", ""},
      {"settings.json.Ab3dEf9hIj0.tmp", ""},     // 11 characters
      {"settings.json.Ab3dEf9hIj0K_.tmp", ""},   // 13
      {"settings.json.Ab3d-f9hIj0K.tmp", ""},    // not digits around the dash
      {"settings.json.-5.tmp", ""},
      {"settings.json.5-.tmp", ""},
      {"settings.json.backup-1.tmp", ""},
      {"settings.json.Ab3dEf9hIj0K.TMP", ""},
      {".Ab3dEf9hIj0K.tmp", ""},
      {"notes.tmp", ""},
  };
  for (const Case& c : cases) {
    auto target = temporary_target(c.name);
    EXPECT_EQ(target.value_or(""), c.target) << c.name;
  }

  test::TempDir dir;
  for (const char* name : {"settings.json", "settings.json.Ab3dEf9hIj0K.tmp", "settings.json.1234-0.tmp",
                           "settings.json.backup-1.tmp", "other.json.Ab3dEf9hIj0K.tmp"})
    test::write_text(dir.path() / name, "x");
  std::filesystem::create_directory(dir.path() / "settings.json.1234-1.tmp");
  std::filesystem::create_symlink(dir.path() / "settings.json", dir.path() / "settings.json.1234-2.tmp");
  EXPECT_EQ(remove_temporaries_of(dir.path(), "settings.json"), 2u);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"other.json.Ab3dEf9hIj0K.tmp", "settings.json", "settings.json.1234-1.tmp",
                                      "settings.json.1234-2.tmp", "settings.json.backup-1.tmp"}));
  EXPECT_EQ(remove_temporaries_of(dir.path() / "missing", "settings.json"), 0u);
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
