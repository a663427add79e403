#pragma once
// A Steam folder on disk for the tests: libraries, game folders and
// accounts, written as Steam writes them.
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace skryer::test {

// An account file whose game block holds these launch options.
inline std::string account_with_options(const std::string& options) {
  return "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n"
         "\t\t\t\t\"apps\"\n\t\t\t\t{\n\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"" +
         options + "\"\n\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

class SteamTree {
 public:
  explicit SteamTree(std::filesystem::path root) : root_(std::move(root)) {
    std::filesystem::create_directories(root_ / "steamapps");
  }
  const std::filesystem::path& root() const { return root_; }

  // A game folder "steamapps/common/{dir}/game/dota" in the library.
  std::filesystem::path add_game(const std::filesystem::path& library, const std::string& dir = "dota 2 beta") {
    std::filesystem::path game = library / "steamapps/common" / dir;
    std::filesystem::create_directories(game / "game/dota");
    return game;
  }
  void set_manifest(const std::filesystem::path& library, const std::string& text) {
    write_text(library / "steamapps/appmanifest_570.acf", text);
  }
  void set_library_folders(const std::string& text) { write_text(root_ / "steamapps/libraryfolders.vdf", text); }
  // The current form: one block per library with its path.
  void list_libraries(const std::vector<std::filesystem::path>& libraries) {
    std::string text = "\"libraryfolders\"\n{\n";
    for (size_t i = 0; i < libraries.size(); ++i) {
      text += "\t\"" + std::to_string(i) + "\"\n\t{\n\t\t\"path\"\t\t\"" + libraries[i].string() +
              "\"\n\t\t\"label\"\t\t\"\"\n\t\t\"apps\"\n\t\t{\n\t\t\t\"570\"\t\t\"1\"\n\t\t}\n\t}\n";
    }
    set_library_folders(text + "}\n");
  }
  std::filesystem::path add_account(const std::string& id, const std::string& text) {
    std::filesystem::path file = account_file(id);
    write_text(file, text);
    return file;
  }
  std::filesystem::path account_file(const std::string& id) const {
    return root_ / "userdata" / id / "config/localconfig.vdf";
  }

 private:
  std::filesystem::path root_;
};

}  // namespace skryer::test
