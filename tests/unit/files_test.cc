/*
 * Checks on real temporary folders how files are read, replaced whole, written for their owner
 * alone and cleared of leftovers. A save goes to a temporary beside the file that a link finally
 * leads to and is then renamed over it, so a failure leaves the old file in place. Temporaries
 * that a killed run leaves behind are recognised by their names and removed later. Most checks
 * therefore compare the complete listing of a folder, where a forgotten temporary shows up as an
 * extra name.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "util/files.h"

namespace skryer {
namespace {

TEST(ReadFile, gives_regular_files_only_and_never_blocks_on_a_fifo) {
  test::TempDir dir;
  test::write_text(dir.path() / "a.json", "{}");
  // Opening a FIFO for reading normally waits for a writer. There is none here, so a read_file
  // that blocked would hang the test instead of failing it.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.png").c_str(), 0600), 0);
  EXPECT_EQ(read_file(dir.path() / "a.json"), "{}");
  EXPECT_FALSE(read_file(dir.path() / "pipe.png"));
  EXPECT_FALSE(read_file(dir.path()));
  EXPECT_FALSE(read_file(dir.path() / "missing"));
}

// The directory iterator has no fixed order, so the names are sorted before they are compared.
std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplaceFile, swaps_the_whole_content_and_leaves_nothing_beside_it) {
  test::TempDir dir;
  const auto file = dir.path() / "settings.json";
  // The old text is longer than the new one, so a write in place without truncation would leave
  // its tail behind.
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
  // A missing parent folder is an error; the save does not create it.
  EXPECT_FALSE(replace_file(dir.path() / "missing-folder" / "a.json", "x"));
}

TEST(ReplaceFile, is_never_blocked_by_what_an_earlier_run_left_under_its_names) {
  test::TempDir dir;
  const auto file = dir.path() / "settings.json";
  // A run with our process id (a sandbox gives each run the same one) that
  // was killed mid-save, many times over: folders and links under the names
  // it used.
  const std::string pid = std::to_string(::getpid());
  // Even numbers become links and odd ones folders, 500 of each. The links lead to a file that
  // does not exist, so a save that wrote through one would create "elsewhere", which is checked
  // below.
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
  // The 1000 leftovers and settings.json make 1001; a temporary left by any of the twenty saves
  // would raise the count.
  EXPECT_EQ(names_in(dir.path()).size(), 1001u) << "the saves left temporaries";
}

TEST(ReplaceFile, a_new_file_is_the_users_alone_and_a_replaced_one_keeps_its_permissions) {
  test::TempDir dir;
  const auto file = dir.path() / "record.json";
  ASSERT_TRUE(replace_file(file, "a"));
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask 07777 drops the file type and keeps all permission bits, the special ones included.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  ::chmod(file.c_str(), 0644);
  // The rename puts a new file in the old one's place, so its 0644 must be carried over; otherwise
  // the file would fall back to 0600.
  ASSERT_TRUE(replace_file(file, "b"));
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(ReplaceFile, a_link_stays_a_link_and_the_file_at_the_end_of_its_chain_gets_the_bytes) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Makes `config/settings.json` lead to the file the save must reach.
    std::function<fs::path(const fs::path& root)> make;
    const char* old_text;  // nullptr: the file at the end does not exist yet
  };
  const Case cases[] = {
      {"absolute link to another folder",
       [](const fs::path& root) {
         fs::create_symlink(root / "dotfiles/skryer.json", root / "config/settings.json");
         return root / "dotfiles/skryer.json";
       },
       "old"},
      {"relative link, read from the link's folder",
       [](const fs::path& root) {
         // A relative link is stored as written and counts from the folder it lies in: from
         // config, "../dotfiles/skryer.json" leads to dotfiles/skryer.json. Read from the working
         // directory it would miss the file.
         fs::create_symlink("../dotfiles/skryer.json", root / "config/settings.json");
         return root / "dotfiles/skryer.json";
       },
       "old"},
      {"chain of two, the second relative to its own folder",
       [](const fs::path& root) {
         fs::create_symlink(root / "dotfiles/skryer.json", root / "config/settings.json");
         fs::create_symlink("../disk/real.json", root / "dotfiles/skryer.json");
         return root / "disk/real.json";
       },
       "old"},
      {"dangling link: the file it names is made",
       [](const fs::path& root) {
         fs::create_symlink("../dotfiles/skryer.json", root / "config/settings.json");
         return root / "dotfiles/skryer.json";
       },
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    for (const char* folder : {"config", "dotfiles", "disk"}) fs::create_directory(dir.path() / folder);
    const fs::path link = dir.path() / "config/settings.json";
    const fs::path target = c.make(dir.path());
    // Taken before the save, to show afterwards that the link still holds the same text and was
    // not made anew.
    const fs::path link_text = fs::read_symlink(link);
    if (c.old_text) {
      // The mode 0640 set here differs from the 0600 of a new file, so the check below can tell a
      // kept mode from a default one.
      test::write_text(target, c.old_text);
      ::chmod(target.c_str(), 0640);
    }
    ASSERT_TRUE(replace_file(link, "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(fs::read_symlink(link), link_text);
    EXPECT_EQ(test::read_text(target), "new");
    EXPECT_EQ(test::read_text(link), "new");
    struct stat st{};
    // lstat does not follow links, so this proves that the target itself is a regular file.
    ASSERT_EQ(::lstat(target.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, c.old_text ? 0640u : 0600u);
    // The temporary was made beside the target and is gone; the link's
    // folder holds only the link.
    EXPECT_EQ(names_in(target.parent_path()), std::vector<std::string>{target.filename()});
    EXPECT_EQ(names_in(dir.path() / "config"), std::vector<std::string>{"settings.json"});
  }

  // A chain that never ends, or ends in a missing folder: the save fails and
  // nothing changes.
  test::TempDir dir;
  const fs::path a = dir.path() / "a.json", b = dir.path() / "b.json", lost = dir.path() / "lost.json";
  // a leads to b and b back to a, so following them must stop with an error; the expected text is
  // the system's own for ELOOP.
  fs::create_symlink(b, a);
  fs::create_symlink(a, b);
  // Unlike the dangling link above, this one names a folder that does not exist, so there is no
  // place for the temporary.
  fs::create_symlink(dir.path() / "no-such-folder/x.json", lost);
  auto loop = replace_file(a, "new");
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error(), std::strerror(ELOOP));
  EXPECT_FALSE(replace_file(lost, "new"));
  EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.json", "b.json", "lost.json"}));
  EXPECT_TRUE(fs::is_symlink(a) && fs::is_symlink(b) && fs::is_symlink(lost));
}

TEST(Temporaries, of_a_linked_file_are_found_beside_the_file_it_leads_to) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path() / "config");
  std::filesystem::create_directory(dir.path() / "dotfiles");
  std::filesystem::create_symlink("../dotfiles/skryer.json", dir.path() / "config/settings.json");
  test::write_text(dir.path() / "dotfiles/skryer.json", "{}");
  test::write_text(dir.path() / "dotfiles/skryer.json.Ab3dEf9hIj0K.tmp", "{");
  test::write_text(dir.path() / "dotfiles/other.json.Ab3dEf9hIj0K.tmp", "{");
  // The call names the link's folder, yet the removal happens in dotfiles. The temporary of
  // other.json stays, because its name leads to a different file.
  EXPECT_EQ(remove_temporaries_of(dir.path() / "config", "settings.json"), 1u);
  EXPECT_EQ(names_in(dir.path() / "dotfiles"),
            (std::vector<std::string>{"other.json.Ab3dEf9hIj0K.tmp", "skryer.json"}));
}

TEST(Temporaries, are_told_by_their_name_and_only_ours_are_removed) {
  struct Case {
    const char* name;
    const char* target;  // empty: not a temporary of ours
  };
  // Between the file's name and ".tmp" there must be either exactly 12 letters or digits, or
  // digits on both sides of a dash. The file's own name may contain a dash, as
  // 1700000000000-71.json does, and may not be empty.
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
    // An empty text stands for no result, so the table needs no optional.
    EXPECT_EQ(target.value_or(""), c.target) << c.name;
  }

  test::TempDir dir;
  for (const char* name : {"settings.json", "settings.json.Ab3dEf9hIj0K.tmp", "settings.json.1234-0.tmp",
                           "settings.json.backup-1.tmp", "other.json.Ab3dEf9hIj0K.tmp"})
    test::write_text(dir.path() / name, "x");
  // This folder and this link have fitting names but are not regular files, so they stay. Of the
  // entries here only the 12-character one and 1234-0 are removed, which gives 2.
  std::filesystem::create_directory(dir.path() / "settings.json.1234-1.tmp");
  std::filesystem::create_symlink(dir.path() / "settings.json", dir.path() / "settings.json.1234-2.tmp");
  EXPECT_EQ(remove_temporaries_of(dir.path(), "settings.json"), 2u);
  EXPECT_EQ(names_in(dir.path()),
            (std::vector<std::string>{"other.json.Ab3dEf9hIj0K.tmp", "settings.json", "settings.json.1234-1.tmp",
                                      "settings.json.1234-2.tmp", "settings.json.backup-1.tmp"}));
  // A missing folder counts as nothing to remove, not as an error.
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
  // Here the link itself is replaced by a regular file, whereas replace_file would follow it and
  // write to the target.
  ASSERT_TRUE(write_private_file(link, "body"));
  EXPECT_EQ(test::read_text(target), "keep");
  EXPECT_FALSE(std::filesystem::is_symlink(link));

  // A folder under the name is not cleared away; the write fails.
  std::filesystem::create_directory(dir.path() / "folder.json");
  EXPECT_FALSE(write_private_file(dir.path() / "folder.json", "body"));
}

}  // namespace
}  // namespace skryer
