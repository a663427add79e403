/*
 * Builds a Steam folder tree on disk and checks how the program finds its way from the Steam root
 * through the library list and the app manifest to the game folders, and to the account config
 * files. Both text files are optional: a missing or malformed one leads to the root library or the
 * default install folder, not to an error. Most tests rewrite one file per table row and ask again
 * on the same tree, so the answers must follow what is on disk now.
 */
#include "steam/steam_folders.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/fake/fake_platform.h"
#include "steam_tree.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
using Paths = std::vector<fs::path>;

class SteamFoldersTest : public ::testing::Test {
 protected:
  // The found folders come back as canonical paths, and the temporary folder may itself lie behind
  // a link, so the expected ones are resolved the same way.
  fs::path canonical(const fs::path& p) { return fs::canonical(p); }

  test::TempDir dir;
  // Declared after dir because its own path is taken from it.
  test::SteamTree steam{dir.path() / "Steam"};
};

TEST_F(SteamFoldersTest, root_counts_only_with_steamapps) {
  // The recorded Steam folder comes from the platform; the other lookups are handed the root and
  // need no fake.
  platform::ScopedFakePlatform fake;
  EXPECT_EQ(find_steam_root(), std::nullopt);  // nothing recorded
  fake.platform.steam_fake.set_folder(steam.root());
  EXPECT_EQ(find_steam_root(), steam.root());
  fs::create_directories(dir.path() / "Other");
  // The folder exists but has no steamapps inside, so it does not count.
  fake.platform.steam_fake.set_folder(dir.path() / "Other");
  EXPECT_EQ(find_steam_root(), std::nullopt);
}

TEST_F(SteamFoldersTest, reads_every_generation_of_the_library_list) {
  const fs::path second = dir.path() / "Library";
  fs::create_directories(second / "steamapps");
  // Both libraries hold a game in all rows, so a missing second entry can only mean that the list
  // did not lead there.
  const fs::path root_game = steam.add_game(steam.root());
  const fs::path second_game = steam.add_game(second);
  struct Case {
    const char* name;
    std::string text;
    Paths games;
  };
  // The root library is searched even when the list does not name it, as in the second row. Letter
  // case in the root key does not matter. A library given as a plain string instead of a block
  // with a path is passed over. One missing brace drops the whole list, even though the path
  // before it is readable.
  const Case cases[] = {
      {"current blocks with paths",
       "\"libraryfolders\"\n{\n\t\"contentstatsid\"\t\t\"-1\"\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" +
           steam.root().string() + "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + second.string() +
           "\"\n\t\t\"label\"\t\t\"\"\n\t}\n}\n",
       {root_game, second_game}},
      {"root key in capitals",
       "\"LibraryFolders\" { \"1\" { \"path\" \"" + second.string() + "\" } }",
       {root_game, second_game}},
      {"old form with plain strings",
       "\"LibraryFolders\"\n{\n\t\"TimeNextStatsReport\"\t\t\"1\"\n\t\"1\"\t\t\"" + second.string() + "\"\n}\n",
       {root_game}},
      {"2021 form with plain strings",
       "\"libraryfolders\"\n{\n\t\"1\"\t\t\"" + second.string() + "\"\n}\n",
       {root_game}},
      {"block without a path", "\"libraryfolders\" { \"1\" { \"label\" \"x\" } }", {root_game}},
      {"not well formed", "\"libraryfolders\" { \"1\" { \"path\" \"" + second.string() + "\" }", {root_game}},
      {"another root key", "\"folders\" { \"1\" { \"path\" \"" + second.string() + "\" } }", {root_game}},
  };
  for (const Case& c : cases) {
    steam.set_library_folders(c.text);
    Paths expected;
    for (const fs::path& p : c.games) expected.push_back(canonical(p));
    EXPECT_EQ(find_dota_dirs(steam.root()), expected) << c.name;
  }
}

TEST_F(SteamFoldersTest, lists_each_game_folder_once_and_skips_libraries_without_one) {
  const fs::path second = dir.path() / "Library";
  const fs::path empty = dir.path() / "Empty";
  fs::create_directories(empty / "steamapps/common/dota 2 beta");  // no game/dota
  // The link is made before the library is filled, so it leads nowhere until add_game runs.
  fs::create_directory_symlink(second, dir.path() / "Link");
  const fs::path second_game = steam.add_game(second);
  // The second library is listed three times, twice directly and once through the link; resolving
  // the paths makes them one.
  steam.list_libraries({steam.root(), dir.path() / "missing", empty, second, dir.path() / "Link", second});
  // The root has no game: only the second library's, once.
  EXPECT_EQ(find_dota_dirs(steam.root()), Paths{canonical(second_game)});
  // Without a list just the root is searched, and it holds no game here.
  fs::remove(steam.root() / "steamapps/libraryfolders.vdf");
  EXPECT_EQ(find_dota_dirs(steam.root()), Paths{});
}

TEST_F(SteamFoldersTest, takes_the_install_folder_from_the_manifest_else_the_default) {
  // Both install folders exist side by side, so the result shows which name was used.
  const fs::path custom = steam.add_game(steam.root(), "Dota Custom");
  const fs::path standard = steam.add_game(steam.root());
  struct Case {
    const char* name;
    std::string manifest;
    fs::path game;
  };
  // An empty, missing or non-text installdir leads to the default folder, and so does a manifest
  // without its closing brace, although the name in it could be read.
  const Case cases[] = {
      {"installdir given", "\"AppState\"\n{\n\t\"appid\"\t\t\"570\"\n\t\"installdir\"\t\t\"Dota Custom\"\n}\n", custom},
      {"capitals in the keys", "\"appstate\" { \"InstallDir\" \"Dota Custom\" }", custom},
      {"installdir empty", "\"AppState\" { \"installdir\" \"\" }", standard},
      {"installdir missing", "\"AppState\" { \"appid\" \"570\" }", standard},
      {"installdir a block", "\"AppState\" { \"installdir\" { } }", standard},
      {"not well formed", "\"AppState\" { \"installdir\" \"Dota Custom\"", standard},
  };
  for (const Case& c : cases) {
    steam.set_manifest(steam.root(), c.manifest);
    EXPECT_EQ(find_dota_dirs(steam.root()), Paths{canonical(c.game)}) << c.name;
  }
  // With no manifest at all the default folder is still tried.
  fs::remove(steam.root() / "steamapps/appmanifest_570.acf");
  EXPECT_EQ(find_dota_dirs(steam.root()), Paths{canonical(standard)});
}

TEST_F(SteamFoldersTest, reads_the_public_manifests) {
  const fs::path game = steam.add_game(steam.root());
  for (const char* name :
       {"aveyo_appmanifest_570_2017.acf", "aveyo_appmanifest_570_2018.acf", "aveyo_appmanifest_570_minimal.acf"}) {
    steam.set_manifest(steam.root(), test::read_text(fs::path(SKRYER_TESTDATA) / "steam/appmanifest" / name));
    // These manifests lead to the default folder, the one add_game creates when it gets no name.
    EXPECT_EQ(find_dota_dirs(steam.root()), Paths{canonical(game)}) << name;
  }
}

TEST_F(SteamFoldersTest, lists_every_account_with_a_config_file) {
  // A root without userdata gives an empty list.
  EXPECT_EQ(list_user_configs(steam.root()), Paths{});  // no userdata
  steam.add_account("111", "x");
  steam.add_account("222", "y");
  fs::create_directories(steam.root() / "userdata/333/config");                  // no file
  fs::create_directories(steam.root() / "userdata/444/config/localconfig.vdf");  // a folder
  test::write_text(steam.root() / "userdata/ac/localconfig.vdf", "not in config/");
  Paths found = list_user_configs(steam.root());
  // The order of a directory listing is not fixed, so the result is sorted before comparing.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (Paths{steam.account_file("111"), steam.account_file("222")}));
}

}  // namespace
}  // namespace skryer
