/*
 * Checks how heroes are given to player slots, by hand through assign_request and from the screen
 * through apply_screen_heroes. Both judge a pick by the last packet: the own slot, the own hero
 * and the allies on the minimap. Manual picks land in manual_allies and manual_foes, screen picks
 * in screen_heroes, and neither path writes to the other's maps. The step tables run on one state
 * from top to bottom, so each expected text includes what earlier rows left behind and rows cannot
 * be reordered freely.
 */
#include <gtest/gtest.h>

#include "gsi/assign.h"
#include "gsi/gsi.h"

namespace skryer {
namespace {

// Own slot 1 (Radiant) playing Rubick; Axe and Lion are allies on the
// minimap, Zeus a foe there (foes never count as minimap heroes).
constexpr const char* kPacket = R"({
  "player": {"steamid": "76561190000000002", "team_name": "radiant", "player_slot": 1},
  "hero": {"name": "npc_dota_hero_rubick"},
  "minimap": {
    "o0": {"unitname": "npc_dota_hero_rubick", "team": 2, "image": "minimap_herocircle_self"},
    "o1": {"unitname": "npc_dota_hero_axe", "team": 2, "image": "minimap_herocircle"},
    "o2": {"unitname": "npc_dota_hero_lion", "team": 2, "image": "minimap_herocircle"},
    "o3": {"unitname": "npc_dota_hero_zuus", "team": 3, "image": "minimap_herocircle"}}})";

// Puts the packet straight into last_packet without ingesting it, so the assignments have nothing
// but the packet to go by.
GsiState playing() {
  GsiState state;
  state.last_packet = *json::parse(kPacket);
  return state;
}

// Writes the slots in ascending order, each with the part of the name after the last underscore
// and a closing space: slot 3 with npc_dota_hero_axe gives "3=axe ". A name without an underscore
// is kept whole, because npos + 1 is 0.
std::string text_of(const std::map<int64_t, std::string>& map) {
  std::string out;
  for (const auto& [slot, hero] : map) out += std::to_string(slot) + "=" + hero.substr(hero.rfind('_') + 1) + " ";
  return out;
}

const std::string axe = "npc_dota_hero_axe";
const std::string lion = "npc_dota_hero_lion";
const std::string zuus = "npc_dota_hero_zuus";
const std::string lina = "npc_dota_hero_lina";
const std::string rubick = "npc_dota_hero_rubick";

TEST(AssignRequest, decides_each_pick_by_team_minimap_and_own_hero) {
  struct Step {
    const char* what;
    std::optional<int64_t> slot;
    // An empty hero clears the slot.
    std::optional<std::string> hero;
    bool accepted;
    // The complete map after the step, so a refused request must leave it as it was.
    const char* allies;
    const char* foes;
  };
  // With own slot 1, slots 0, 2, 3 and 4 belong to allies and 6 to 9 to foes. An ally must be on
  // the minimap in the own team. A foe need not be seen, but may be neither an ally nor the own
  // hero. Clearing an empty slot is accepted, while clearing the own slot or one outside 0 to 9 is
  // refused.
  const Step steps[] = {
      {"an ally on the minimap", 3, axe, true, "3=axe ", ""},
      {"the same hero for another slot moves it", 4, axe, true, "4=axe ", ""},
      {"a second ally beside it", 3, lion, true, "3=lion 4=axe ", ""},
      {"the own slot", 1, axe, false, "3=lion 4=axe ", ""},
      {"the own slot cleared", 1, std::nullopt, false, "3=lion 4=axe ", ""},
      {"the player's own hero for an ally", 2, rubick, false, "3=lion 4=axe ", ""},
      {"a hero the minimap does not show", 2, lina, false, "3=lion 4=axe ", ""},
      {"a foe for an ally slot", 2, zuus, false, "3=lion 4=axe ", ""},
      {"clearing an ally", 4, std::nullopt, true, "3=lion ", ""},
      {"clearing an empty slot", 0, std::nullopt, true, "3=lion ", ""},
      {"a foe", 6, zuus, true, "3=lion ", "6=zuus "},
      {"the same foe elsewhere moves it", 7, zuus, true, "3=lion ", "7=zuus "},
      {"a foe the minimap does not show", 8, lina, true, "3=lion ", "7=zuus 8=lina "},
      {"an ally named as a foe", 9, axe, false, "3=lion ", "7=zuus 8=lina "},
      {"the own hero as a foe", 9, rubick, false, "3=lion ", "7=zuus 8=lina "},
      {"a foe name without the hero prefix", 9, "lina", false, "3=lion ", "7=zuus 8=lina "},
      {"a path as a foe name", 9, "../../etc/passwd", false, "3=lion ", "7=zuus 8=lina "},
      {"odd characters after the prefix stay a name", 9, "npc_dota_hero_<b>../x", true, "3=lion ", "7=zuus 8=lina 9=<b>../x "},
      {"clearing a foe", 7, std::nullopt, true, "3=lion ", "8=lina 9=<b>../x "},
      {"slot 10", 10, zuus, false, "3=lion ", "8=lina 9=<b>../x "},
      {"slot -1 cleared", -1, std::nullopt, false, "3=lion ", "8=lina 9=<b>../x "},
      {"no slot", std::nullopt, axe, false, "3=lion ", "8=lina 9=<b>../x "},
  };
  GsiState state = playing();
  for (const auto& s : steps) {
    EXPECT_EQ(assign_request(state, s.slot, s.hero), s.accepted) << s.what;
    EXPECT_EQ(text_of(state.manual_allies), s.allies) << s.what;
    EXPECT_EQ(text_of(state.manual_foes), s.foes) << s.what;
  }
  EXPECT_TRUE(state.screen_heroes.empty());
}

TEST(ApplyScreenHeroes, keeps_only_what_the_packets_do_not_contradict) {
  struct Step {
    const char* what;
    // One batch of heroes as read from the screen. It is merged into the earlier ones and does not
    // replace them.
    std::map<int64_t, std::string> heroes;
    // True as soon as one hero of the batch is taken, even if others are dropped.
    bool accepted;
    const char* screen;
  };
  // In the first row lina is named for 6 and 8 and goes to neither, while zuus still gets 7. In
  // the third, axe moves from 3 to 2 and the entries for 4 and 7 stay. The contradicted batch puts
  // an ally on a foe slot, a foe on an ally slot and the own hero on two others.
  const Step steps[] = {
      {"a hero named twice goes to neither slot", {{6, lina}, {7, zuus}, {8, lina}}, true, "7=zuus "},
      {"allies as the minimap shows them", {{3, axe}, {4, lion}}, true, "3=axe 4=lion 7=zuus "},
      {"a hero moved to another slot leaves the old one", {{2, axe}}, true, "2=axe 4=lion 7=zuus "},
      {"a new hero replaces the slot's", {{7, lina}}, true, "2=axe 4=lion 7=lina "},
      {"only the own slot", {{1, axe}}, false, "2=axe 4=lion 7=lina "},
      {"only contradicted heroes", {{6, axe}, {8, rubick}, {3, zuus}, {0, rubick}}, false, "2=axe 4=lion 7=lina "},
      {"slots outside 0-9", {{-1, zuus}, {10, zuus}}, false, "2=axe 4=lion 7=lina "},
      {"names without the hero prefix", {{6, "zuus"}, {3, "axe"}}, false, "2=axe 4=lion 7=lina "},
      {"nothing", {}, false, "2=axe 4=lion 7=lina "},
  };
  GsiState state = playing();
  for (const auto& s : steps) {
    EXPECT_EQ(apply_screen_heroes(state, s.heroes), s.accepted) << s.what;
    EXPECT_EQ(text_of(state.screen_heroes), s.screen) << s.what;
  }
  EXPECT_TRUE(state.manual_allies.empty() && state.manual_foes.empty());
}

TEST(ApplyScreenHeroes, without_minimap_heroes_takes_foes_only) {
  GsiState state = playing();
  Json packet = state.last_packet.to_json();
  // Without the minimap no ally can be confirmed, so slot 3 is refused.
  packet.erase("minimap");
  state.last_packet = std::move(packet);
  EXPECT_FALSE(apply_screen_heroes(state, {{3, axe}}));
  // Axe is named twice, yet slot 6 gets it: the refused ally entry does not count as a duplicate,
  // and no minimap marks axe as an ally.
  EXPECT_TRUE(apply_screen_heroes(state, {{3, axe}, {6, axe}}));
  EXPECT_EQ(text_of(state.screen_heroes), "6=axe ");
}

TEST(HeroAssignment, refuses_everything_while_the_own_slot_is_unknown) {
  GsiState state = playing();
  Json packet = state.last_packet.to_json();
  // The team name stays in the packet, but without the own slot it is not enough to accept
  // anything.
  packet["player"].erase("player_slot");
  state.last_packet = std::move(packet);
  EXPECT_FALSE(assign_request(state, 3, axe));
  EXPECT_FALSE(assign_request(state, 6, zuus));
  // Even clearing a slot is refused.
  EXPECT_FALSE(assign_request(state, 6, std::nullopt));
  EXPECT_FALSE(apply_screen_heroes(state, {{3, axe}, {6, zuus}}));
  EXPECT_TRUE(state.manual_allies.empty() && state.manual_foes.empty() && state.screen_heroes.empty());
}

TEST(DuplicatedHeroes, names_heroes_held_by_more_than_one_slot) {
  // Slots of both teams count together: axe is held by 2 and 9. Zuus has one slot and is not
  // named.
  EXPECT_EQ(duplicated_heroes({{6, lina}, {7, zuus}, {8, lina}, {9, axe}, {2, axe}}),
            (std::set<std::string>{axe, lina}));
  EXPECT_TRUE(duplicated_heroes({{6, lina}, {7, zuus}}).empty());
}

}  // namespace
}  // namespace skryer
