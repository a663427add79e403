// The icon-download lists read from the reference data at start-up.
#include "data/download_lists.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace skryer {
namespace {

using Names = std::vector<std::string>;

// The order is that of the entries in the text, so the parser must not sort the object by its ids:
// 9, 2, 5 stays 9, 2, 5.
TEST(DownloadLists, item_keys_are_the_k_texts_in_file_order) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    Names keys;
  };
  // Unusable input gives an empty list and no error. One bad entry drops only itself, but a fault
  // in the JSON, such as the missing last brace or the trailing x, drops the whole list, including
  // entries read before it.
  const Case cases[] = {
      {"file order, not id order",
       R"({"9":{"n":"B","k":"blink"},"2":{"k":"recipe_blink"},"5":{"k":"tango"}})",
       {"blink", "recipe_blink", "tango"}},
      {"entries without a text k are skipped",
       R"({"1":{"k":7},"2":{"n":"x"},"3":"k","4":{"k":"gem"},"5":null})",
       {"gem"}},
      {"not JSON", "{\"1\": {\"k\": \"blink\"}", {}},
      {"trailing text is not JSON", R"({"1":{"k":"blink"}} x)", {}},
      {"a list is not an items document", R"([{"k":"blink"}])", {}},
      {"missing file", std::nullopt, {}},
      {"empty file", "", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(item_keys_of(c.file), c.keys) << c.what;
}

// The prefix is matched in lower case only and cut off: npc_dota_hero_axe becomes axe.
TEST(DownloadLists, hero_names_need_the_prefix_and_something_after_it) {
  struct Case {
    const char* what;
    std::optional<std::string> file;
    Names names;
  };
  const Case cases[] = {
      {"short names in file order",
       R"({"2":{"name":"npc_dota_hero_axe"},"1":{"name":"npc_dota_hero_antimage"}})",
       {"axe", "antimage"}},
      {"a name without the prefix is left out",
       R"({"1":{"name":"antimage"},"2":{"name":"npc_dota_hero_axe"},"3":{"name":"NPC_DOTA_HERO_BANE"}})",
       {"axe"}},
      {"the bare prefix names no hero", R"({"1":{"name":"npc_dota_hero_"},"2":{"name":"npc_dota_hero_x"}})", {"x"}},
      {"a name that is not a text", R"({"1":{"name":1},"2":{},"3":[]})", {}},
      {"not JSON", "npc_dota_hero_axe", {}},
      {"missing file", std::nullopt, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(hero_names_of(c.file), c.names) << c.what;
}

TEST(DownloadLists, read_from_the_developer_copy_or_the_built_in_files) {
  DownloadLists built_in = read_download_lists(std::nullopt);
  // These counts and first names belong to the built-in data and have to be updated together with
  // it.
  EXPECT_EQ(built_in.item_keys.size(), 501u);
  EXPECT_EQ(built_in.item_keys.front(), "blink");
  EXPECT_EQ(built_in.hero_names.size(), 127u);
  EXPECT_EQ(built_in.hero_names.front(), "antimage");

  test::TempDir dev;
  // A broken developer file gives an empty list; the built-in one does not step in. Each file is
  // read on its own, so the heroes still load.
  test::write_text(dev.path() / "data" / "items-min.json", "this is not JSON");
  test::write_text(dev.path() / "data" / "heroes.json", R"({"1":{"name":"npc_dota_hero_lina"}})");
  DownloadLists developer = read_download_lists(dev.path());
  EXPECT_TRUE(developer.item_keys.empty());
  EXPECT_EQ(developer.hero_names, Names{"lina"});
}

}  // namespace
}  // namespace skryer
