// The built-in reference data files: their shapes and the keys the pages and
// the icon download rely on.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "data/files.h"
#include "json/json.h"
#include "support/test_support.h"

namespace skryer {
namespace {

Json built_in(std::string_view name) {
  auto bytes = embedded_data_file(name);
  if (!bytes) {
    ADD_FAILURE() << name << " is not built in";
    return Json::object();
  }
  auto doc = json::parse_unique(*bytes);
  if (!doc) {
    ADD_FAILURE() << name << " is not JSON with unique keys";
    return Json::object();
  }
  return *doc;
}

bool is_text_list(const Json& v) {
  if (!v.is_array()) return false;
  for (const auto& e : v)
    if (!e.is_string()) return false;
  return true;
}

std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> out;
  for (auto it = object.begin(); it != object.end(); ++it) out.push_back(it.key());
  return out;
}

const std::string kHeroPrefix = "npc_dota_hero_";

TEST(ReferenceData, built_in_copies_are_the_files_of_the_source_tree) {
  for (const char* name :
       {"heroes.json", "items-min.json", "abilities-min.json", "item-library.json", "hero-variants.json"}) {
    auto bytes = embedded_data_file(name);
    ASSERT_TRUE(bytes) << name;
    EXPECT_EQ(std::string(*bytes), test::read_text(std::filesystem::path(SKRYER_SOURCE_DIR) / "web/data" / name))
        << name;
  }
}

TEST(ReferenceData, only_the_six_names_are_built_in_data_files) {
  for (const char* name : {"", "heroes", "Heroes.json", "icons/skull.png", "../CMakeLists.txt", "items.json"})
    EXPECT_FALSE(embedded_data_file(name)) << name;
}

TEST(ReferenceData, heroes_have_the_33_members_in_order) {
  const std::vector<std::string> members = {"id",
                                            "name",
                                            "primary_attr",
                                            "attack_type",
                                            "roles",
                                            "img",
                                            "icon",
                                            "base_health",
                                            "base_health_regen",
                                            "base_mana",
                                            "base_mana_regen",
                                            "base_armor",
                                            "base_mr",
                                            "base_attack_min",
                                            "base_attack_max",
                                            "base_str",
                                            "base_agi",
                                            "base_int",
                                            "str_gain",
                                            "agi_gain",
                                            "int_gain",
                                            "attack_range",
                                            "projectile_speed",
                                            "attack_rate",
                                            "base_attack_time",
                                            "attack_point",
                                            "move_speed",
                                            "turn_rate",
                                            "cm_enabled",
                                            "legs",
                                            "day_vision",
                                            "night_vision",
                                            "localized_name"};
  const std::set<std::string> attrs = {"str", "agi", "int", "all"};
  const std::string cdn = "/apps/dota2/images/dota_react/heroes/";

  Json heroes = built_in("heroes.json");
  ASSERT_TRUE(heroes.is_object());
  EXPECT_EQ(heroes.size(), 127u);
  std::set<std::string> names;
  for (auto it = heroes.begin(); it != heroes.end(); ++it) {
    const Json& h = it.value();
    SCOPED_TRACE(it.key());
    ASSERT_EQ(keys_of(h), members);
    EXPECT_TRUE(std::regex_match(it.key(), std::regex("[1-9][0-9]*")));
    ASSERT_TRUE(h["id"].is_number_integer());
    EXPECT_EQ(std::to_string(h["id"].get<int64_t>()), it.key());
    ASSERT_TRUE(h["name"].is_string());
    const auto& name = h["name"].get_ref<const std::string&>();
    EXPECT_TRUE(name.rfind(kHeroPrefix, 0) == 0 && name.size() > kHeroPrefix.size()) << name;
    EXPECT_TRUE(names.insert(name).second) << "twice: " << name;
    EXPECT_TRUE(h["primary_attr"].is_string() && attrs.count(h["primary_attr"].get<std::string>()));
    EXPECT_TRUE(h["attack_type"] == "Melee" || h["attack_type"] == "Ranged");
    EXPECT_TRUE(is_text_list(h["roles"]));
    for (const char* image : {"img", "icon"})
      EXPECT_TRUE(h[image].is_string() && h[image].get<std::string>().rfind(cdn, 0) == 0) << image;
    for (size_t i = 7; i <= 26; ++i) EXPECT_TRUE(h[members[i]].is_number()) << members[i];
    EXPECT_TRUE(h["turn_rate"].is_number() || h["turn_rate"].is_null());
    EXPECT_TRUE(h["cm_enabled"].is_boolean());
    for (const char* whole : {"legs", "day_vision", "night_vision"}) EXPECT_TRUE(h[whole].is_number_integer()) << whole;
    EXPECT_TRUE(h["localized_name"].is_string() && !h["localized_name"].get<std::string>().empty());
  }
  EXPECT_EQ(heroes["1"]["name"], "npc_dota_hero_antimage");
  EXPECT_EQ(heroes["1"]["localized_name"], "Anti-Mage");
}

TEST(ReferenceData, items_are_found_by_id_and_by_key) {
  Json items = built_in("items-min.json");
  ASSERT_TRUE(items.is_object());
  EXPECT_EQ(items.size(), 501u);

  std::map<std::string, std::string> id_of_key;
  size_t recipes = 0;
  for (auto it = items.begin(); it != items.end(); ++it) {
    const Json& e = it.value();
    SCOPED_TRACE(it.key());
    EXPECT_TRUE(std::regex_match(it.key(), std::regex("[1-9][0-9]*")));
    ASSERT_TRUE(e["n"].is_string());
    ASSERT_TRUE(e["k"].is_string());
    EXPECT_TRUE(e["c"].is_number_integer());
    ASSERT_TRUE(e["q"].is_string());
    EXPECT_TRUE(std::regex_match(e["q"].get<std::string>(), std::regex("([a-z_]+(;[a-z_]+)*)?")));
    const auto& key = e["k"].get_ref<const std::string&>();
    EXPECT_TRUE(std::regex_match(key, std::regex("[a-z0-9_]+"))) << key;
    EXPECT_TRUE(id_of_key.emplace(key, it.key()).second) << "key twice: " << key;
    if (key.rfind("recipe_", 0) == 0) ++recipes;
    if (e.contains("p")) {
      EXPECT_TRUE(is_text_list(e["p"]) && !e["p"].empty());
    }
  }
  EXPECT_EQ(recipes, 85u);
  // Components at any depth are looked up by key, so every one must exist.
  for (const auto& [id, e] : items.items()) {
    if (!e.contains("p")) continue;
    for (const auto& part : e["p"]) EXPECT_TRUE(id_of_key.count(part.get<std::string>())) << id << " " << part;
  }

  struct Known {
    const char* id;
    const char* key;
    bool consumable;
  };
  // The purchase ids of the editor's example allies, and a few more.
  const Known known[] = {
      {"1", "blink", false},          {"42", "ward_observer", true},    {"43", "ward_sentry", true},
      {"40", "dust", true},           {"188", "smoke_of_deceit", true}, {"102", "force_staff", false},
      {"180", "arcane_boots", false}, {"254", "glimmer_cape", false},   {"116", "black_king_bar", false}};
  for (const auto& k : known) {
    SCOPED_TRACE(k.key);
    ASSERT_TRUE(items.contains(k.id));
    EXPECT_EQ(items[k.id]["k"], k.key);
    EXPECT_EQ(id_of_key[k.key], k.id);
    EXPECT_EQ(items[k.id]["q"].get<std::string>().find("consumable") != std::string::npos, k.consumable);
  }
  const Json& bkb = items["116"];
  EXPECT_EQ(bkb["n"], "Black King Bar");
  EXPECT_EQ(bkb["c"], 4050);
  EXPECT_EQ(bkb["p"], Json::parse(R"(["mithril_hammer","ogre_axe","recipe_black_king_bar"])"));
}

TEST(ReferenceData, abilities_list_each_heroes_slots_with_the_ultimate_at_index_5) {
  Json doc = built_in("abilities-min.json");
  ASSERT_EQ(keys_of(doc), (std::vector<std::string>{"a", "h", "icd"}));
  const Json& a = doc["a"];
  const Json& h = doc["h"];
  const Json& icd = doc["icd"];

  for (const auto& [key, ability] : a.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(ability["n"].is_string());
    if (ability.contains("cd")) {
      ASSERT_TRUE(ability["cd"].is_array());
      EXPECT_FALSE(ability["cd"].empty());
      for (const auto& s : ability["cd"]) EXPECT_TRUE(s.is_number() && s.get<double>() >= 0);
    }
    if (ability.contains("p")) {
      EXPECT_EQ(ability["p"], 1);
    }
  }

  // The hero lists are keyed by the short names of heroes.json, one for one.
  std::set<std::string> short_names;
  const Json heroes = built_in("heroes.json");
  for (const auto& [id, hero] : heroes.items())
    short_names.insert(hero["name"].get<std::string>().substr(kHeroPrefix.size()));
  std::set<std::string> listed;
  for (const auto& [hero, slots] : h.items()) {
    SCOPED_TRACE(hero);
    listed.insert(hero);
    ASSERT_TRUE(slots.is_array());
    EXPECT_GE(slots.size(), 6u);
    EXPECT_LE(slots.size(), 16u);
    for (const auto& s : slots) EXPECT_TRUE(s.is_string() || s.is_null());
    EXPECT_TRUE(slots[5].is_string());
  }
  EXPECT_EQ(listed, short_names);

  struct Ultimate {
    const char* hero;
    const char* key;
    const char* name;
  };
  const Ultimate ultimates[] = {{"antimage", "antimage_mana_void", "Mana Void"},
                                {"juggernaut", "juggernaut_omni_slash", "Omnislash"},
                                {"axe", "axe_culling_blade", "Culling Blade"},
                                {"invoker", "invoker_invoke", "Invoke"}};
  for (const auto& u : ultimates) {
    SCOPED_TRACE(u.hero);
    EXPECT_EQ(h[u.hero][5], u.key);
    EXPECT_EQ(a[u.key]["n"], u.name);
  }
  EXPECT_EQ(h["antimage"][3], nullptr);  // an empty slot
  EXPECT_EQ(a["antimage_mana_void"]["cd"], Json::parse("[100,85,70]"));
  EXPECT_EQ(a["antimage_mana_break"]["p"], 1);
  EXPECT_FALSE(a["antimage_blink"].contains("p"));

  EXPECT_EQ(icd.size(), 177u);
  for (const auto& [key, seconds] : icd.items()) EXPECT_TRUE(seconds.is_number_integer() && seconds > 0) << key;
  EXPECT_EQ(icd["black_king_bar"], 95);
  EXPECT_EQ(icd["blink"], 15);
}

TEST(ReferenceData, item_library_has_shops_neutral_tiers_and_every_listed_item) {
  Json lib = built_in("item-library.json");
  ASSERT_EQ(keys_of(lib), (std::vector<std::string>{"built", "shops", "neutral", "items"}));
  ASSERT_TRUE(lib["built"].is_string());
  EXPECT_TRUE(std::regex_match(lib["built"].get<std::string>(), std::regex("20[0-9]{2}-[01][0-9]-[0-3][0-9]")));
  const Json& items = lib["items"];
  ASSERT_TRUE(items.is_object());

  auto all_known = [&](const Json& list, const std::string& where) {
    ASSERT_TRUE(is_text_list(list)) << where;
    for (const auto& key : list) EXPECT_TRUE(items.contains(key.get<std::string>())) << where << ": " << key;
  };

  std::vector<std::string> shop_keys;
  for (const auto& shop : lib["shops"]) {
    ASSERT_EQ(keys_of(shop), (std::vector<std::string>{"key", "items"}));
    shop_keys.push_back(shop["key"].get<std::string>());
    EXPECT_FALSE(shop["items"].empty()) << shop["key"];
    all_known(shop["items"], shop_keys.back());
  }
  EXPECT_EQ(shop_keys,
            (std::vector<std::string>{"consumables", "attributes", "weapons_armor", "misc", "basics", "support",
                                      "magics", "defense", "weapons", "artifacts", "secretshop"}));

  ASSERT_EQ(lib["neutral"].size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    const Json& tier = lib["neutral"][i];
    ASSERT_EQ(keys_of(tier), (std::vector<std::string>{"tier", "items", "enh"}));
    EXPECT_EQ(tier["tier"], i + 1);
    EXPECT_FALSE(tier["items"].empty());
    all_known(tier["items"], "neutral items");
    all_known(tier["enh"], "enhancements");
  }

  for (const auto& [key, e] : items.items()) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(e["n"].is_string());
    EXPECT_TRUE(e["c"].is_number_integer());
    for (const auto& [member, value] : e.items()) {
      if (member == "parts") {
        all_known(value, "parts");
      } else if (member == "recipe") {
        EXPECT_TRUE(value.is_number_integer() && value > 0);
      } else if (member == "alt") {
        ASSERT_TRUE(value.is_array());
        for (const auto& list : value) all_known(list, "alt");
      } else {
        EXPECT_TRUE(member == "n" || member == "c") << "unexpected member " << member;
      }
    }
  }
  EXPECT_EQ(items["black_king_bar"], Json::parse(R"({"n":"Black King Bar","c":4050,
      "parts":["mithril_hammer","ogre_axe"],"recipe":1450})"));
  EXPECT_EQ(items["power_treads"]["alt"].size(), 2u);
}

TEST(ReferenceData, hero_variants_name_55_portraits_of_35_known_heroes) {
  Json variants = built_in("hero-variants.json");
  ASSERT_TRUE(variants.is_object());
  std::set<std::string> hero_names;
  const Json heroes = built_in("heroes.json");
  for (const auto& [id, hero] : heroes.items()) hero_names.insert(hero["name"].get<std::string>());
  const std::set<std::string> words = {"alt", "alt1", "alt2", "alt3", "game", "persona1"};

  std::set<std::string> files;
  for (const auto& [hero, list] : variants.items()) {
    SCOPED_TRACE(hero);
    EXPECT_TRUE(hero_names.count(hero));
    ASSERT_TRUE(is_text_list(list));
    for (const auto& v : list) {
      EXPECT_TRUE(words.count(v.get<std::string>())) << v;
      files.insert(hero.substr(kHeroPrefix.size()) + "__" + v.get<std::string>() + ".png");
    }
  }
  EXPECT_EQ(variants.size(), 35u);
  const std::set<std::string> expected = {"antimage__persona1.png",
                                          "axe__alt.png",
                                          "crystal_maiden__alt1.png",
                                          "crystal_maiden__persona1.png",
                                          "dragon_knight__persona1.png",
                                          "drow_ranger__alt1.png",
                                          "drow_ranger__alt2.png",
                                          "earthshaker__alt1.png",
                                          "earthshaker__alt2.png",
                                          "faceless_void__alt1.png",
                                          "faceless_void__alt2.png",
                                          "invoker__persona1.png",
                                          "juggernaut__alt1.png",
                                          "juggernaut__alt2.png",
                                          "legion_commander__alt1.png",
                                          "legion_commander__game.png",
                                          "lina__alt1.png",
                                          "mars__game.png",
                                          "mirana__persona1.png",
                                          "monkey_king__alt1.png",
                                          "monkey_king__game.png",
                                          "muerta__game.png",
                                          "nevermore__alt1.png",
                                          "ogre_magi__alt1.png",
                                          "ogre_magi__alt2.png",
                                          "oracle__game.png",
                                          "phantom_assassin__alt1.png",
                                          "phantom_assassin__persona1.png",
                                          "primal_beast__game.png",
                                          "pudge__alt1.png",
                                          "pudge__alt2.png",
                                          "pudge__alt.png",
                                          "pudge__persona1.png",
                                          "queenofpain__alt1.png",
                                          "queenofpain__alt2.png",
                                          "razor__alt1.png",
                                          "razor__alt2.png",
                                          "rubick__alt.png",
                                          "skeleton_king__alt1.png",
                                          "skeleton_king__alt2.png",
                                          "skywrath_mage__alt1.png",
                                          "skywrath_mage__alt2.png",
                                          "slardar__game.png",
                                          "snapfire__game.png",
                                          "spectre__alt1.png",
                                          "spectre__alt2.png",
                                          "techies__alt1.png",
                                          "terrorblade__alt1.png",
                                          "vengefulspirit__alt1.png",
                                          "vengefulspirit__alt2.png",
                                          "vengefulspirit__alt3.png",
                                          "windrunner__alt1.png",
                                          "windrunner__alt2.png",
                                          "wisp__alt.png",
                                          "zuus__alt1.png"};
  EXPECT_EQ(expected.size(), 55u);
  EXPECT_EQ(files, expected);
}

}  // namespace
}  // namespace skryer
