/*
 * Checks the match model that ingest_packet builds from a stream of packets: allied chat events
 * counted once, groups emptied on a new match, enemies gathered from the minimap, and the own slot
 * learned from a death. One GsiState takes the packets in order, and its event keys decide whether
 * a repeated event is new. The counts helper turns the counted groups into text for comparison.
 * For the death tests, learn_from_death plays one death from the last living packet to the moment
 * of decision.
 */
#include <gtest/gtest.h>

#include "gsi/gsi.h"
#include "gsi/slots.h"
#include "gsi_test_packets.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using test::glyph;
using test::hero_kill;
using test::parse_json;
using test::playing_packet;
using test::purchase;

// The counted chat events of the model, own slot included, as compact JSON.
std::string counts(const GsiState& s) {
  // The three groups start as objects, so an empty one prints as {} and not null. Slots become
  // text because JSON object keys must be strings.
  Json out = Json::object();
  Json by_slot = Json::object(), deaths = Json::object(), glyphs = Json::object();
  for (const auto& [slot, list] : s.by_slot) by_slot[std::to_string(slot)] = list;
  for (const auto& [slot, n] : s.deaths) deaths[std::to_string(slot)] = n;
  for (const auto& [slot, list] : s.glyphs) glyphs[std::to_string(slot)] = list;
  out["bySlot"] = by_slot;
  out["deaths"] = deaths;
  out["glyphs"] = glyphs;
  return json::compact(out);
}

TEST(GsiMatchFixture, counts_repeated_events_once_and_resets_every_group_on_a_new_match) {
  Json packets = parse_json(test::read_text(std::string(SKRYER_FIXTURES) + "/gsi/match_radiant_slot2.json"));
  // The table below is indexed by packet number, so a fixture of another length must stop the test
  // before it reads past the end.
  ASSERT_EQ(packets.size(), 11u);

  struct After {
    const char* counts;
    const char* enemies;
  };
  // Each row is the running total after that packet, not what the packet added. A row equal to the
  // one before means the packet brought nothing new to count.
  const After after[] = {
      {R"({"bySlot":{},"deaths":{},"glyphs":{}})", "[]"},
      {R"({"bySlot":{"0":[{"item":44,"t":55}]},"deaths":{},"glyphs":{}})", "[]"},
      {R"({"bySlot":{"0":[{"item":44,"t":55}],"1":[{"item":16,"t":58}]},"deaths":{},"glyphs":{}})", "[]"},
      {R"({"bySlot":{"0":[{"item":44,"t":55}],"1":[{"item":16,"t":58}]},"deaths":{"3":1},"glyphs":{"4":[195]}})",
       R"(["npc_dota_hero_axe"])"},
      {R"({"bySlot":{"0":[{"item":44,"t":55}],"1":[{"item":16,"t":58}]},"deaths":{"3":2},"glyphs":{"4":[195]}})",
       R"(["npc_dota_hero_axe"])"},
      // Hero selection after a played game.
      {R"({"bySlot":{},"deaths":{},"glyphs":{}})", "[]"},
      {R"({"bySlot":{},"deaths":{},"glyphs":{}})", "[]"},
      {R"({"bySlot":{"4":[{"item":42,"t":235}]},"deaths":{},"glyphs":{}})", "[]"},
      {R"({"bySlot":{"4":[{"item":42,"t":235}]},"deaths":{},"glyphs":{}})", "[]"},
      // The clock jumped back 160 s.
      {R"({"bySlot":{"0":[{"item":38,"t":95}]},"deaths":{},"glyphs":{}})", "[]"},
      // Exactly 30 s back is the same match.
      {R"({"bySlot":{"0":[{"item":38,"t":95}]},"deaths":{},"glyphs":{"1":[69]}})", "[]"},
  };

  GsiState state;
  for (size_t i = 0; i < packets.size(); ++i) {
    // The values are planted just before the packet that starts a new match, so finding them gone
    // afterwards shows that the reset reached these groups too.
    if (i == 5) {
      // Picks and the own-death slot of the old match must not survive it.
      state.manual_allies[1] = "npc_dota_hero_axe";
      state.manual_foes[6] = "npc_dota_hero_zuus";
      state.screen_heroes[3] = "npc_dota_hero_tiny";
      state.inferred_heroes[4] = "npc_dota_hero_pudge";
      state.unresolved_slots.insert(0);
      // This equals the slot the packets give, so mySlot reads 2 with or without it. The reset
      // therefore has to be checked on the field itself below.
      state.slot_from_death = 2;
    }
    ingest_packet(state, packets[i], 1000 + i);
    SCOPED_TRACE("after packet " + std::to_string(i));
    EXPECT_EQ(counts(state), after[i].counts);
    Json view = purchases_json(state);
    EXPECT_EQ(json::compact(view["enemies"]), after[i].enemies);
    EXPECT_EQ(view["mySlot"], 2);
    // The id stays the same through all eleven packets, so the resets in the table come from the
    // pick screen and from the clock, not from a change of id.
    EXPECT_EQ(view["matchid"], "7000000001");
    if (i == 5) {
      EXPECT_TRUE(state.manual_allies.empty() && state.manual_foes.empty() && state.screen_heroes.empty());
      EXPECT_TRUE(state.inferred_heroes.empty() && state.unresolved_slots.empty());
      EXPECT_FALSE(state.slot_from_death);
      EXPECT_TRUE(state.event_keys.empty());
    }
  }
  EXPECT_EQ(state.packets, 11u);
  EXPECT_EQ(state.last_packet_at, 1010u);
  EXPECT_FALSE(state.last_packet->contains("auth"));
}

TEST(GsiMatchFixture, purchases_view_of_a_running_match) {
  Json packets = parse_json(test::read_text(std::string(SKRYER_FIXTURES) + "/gsi/match_radiant_slot2.json"));
  GsiState state;
  // Stops at packet 4, because packet 5 opens a new match and would empty the view.
  for (size_t i = 0; i <= 4; ++i) ingest_packet(state, packets[i], 1000);
  // The comparison is on text, so key order and indentation are fixed as well. Pudge has a null
  // slot: he is seen on the minimap but not yet tied to a slot.
  EXPECT_EQ(json::pretty(purchases_json(state)), R"({
  "matchid": "7000000001",
  "bySlot": {
    "0": [
      {
        "item": 44,
        "t": 55
      }
    ],
    "1": [
      {
        "item": 16,
        "t": 58
      }
    ]
  },
  "glyphs": {
    "4": [
      195
    ]
  },
  "deaths": {
    "3": 2
  },
  "mySlot": 2,
  "heroes": {
    "2": "npc_dota_hero_lina"
  },
  "team": [
    {
      "slot": null,
      "heroName": "npc_dota_hero_pudge"
    }
  ],
  "manual": [],
  "conflicts": [],
  "enemies": [
    "npc_dota_hero_axe"
  ],
  "foes": {},
  "foesManual": [],
  "screen": []
})");
}

// Every case is one packet of a Radiant player in slot 2 carrying `events`.
TEST(GsiIngest, counts_only_allies_events_keyed_by_their_contents) {
  // The expected counts cover one packet into a fresh state, so nothing carries over between
  // cases.
  struct Case {
    const char* name;
    std::vector<Json> events;
    const char* counts;
  };
  // For a player in slot 2 the slots that count are 0, 1, 3 and 4. A slot written 1.0 is slot 1
  // and shares its key with the plain 1, so of the four purchases in that case two remain, at 12
  // and 13; 1.5 names no slot and is dropped. A missing value or time does not drop the event but
  // is kept as null.
  const Case cases[] = {
      {"own slot, other half, slot 10, slot as text, negative slot",
       {purchase(2, 44, 10), purchase(5, 44, 10), purchase(10, 44, 10), purchase("3", 44, 10), hero_kill(-1, 10),
        glyph(7, 10)},
       R"({"bySlot":{},"deaths":{},"glyphs":{}})"},
      {"a purchase without value or time copies null",
       {purchase(3, Json(), 12), purchase(4, 44, Json())},
       R"({"bySlot":{"3":[{"item":null,"t":12}],"4":[{"item":44,"t":null}]},"deaths":{},"glyphs":{}})"},
      {"the same item twice at different times, and a slot written 1.0",
       {purchase(1, 44, 12), purchase(1, 44, 13), purchase(1.0, 44, 12), purchase(1.5, 44, 12)},
       R"({"bySlot":{"1":[{"item":44,"t":12},{"item":44,"t":13}]},"deaths":{},"glyphs":{}})"},
      {"one event twice in the same packet",
       {hero_kill(0, 30), hero_kill(0, 30), glyph(4, 31), glyph(4, 31), glyph(4, Json())},
       R"({"bySlot":{},"deaths":{"0":1},"glyphs":{"4":[31,null]}})"},
      {"other chat types and non-objects",
       {test::chat("CHAT_MESSAGE_AEGIS", 1, 5), test::chat_entry(Json::array({1})), test::chat_entry("text"),
        test::chat_entry({{"type", 5}, {"playerid1", 1}})},
       R"({"bySlot":{},"deaths":{},"glyphs":{}})"},
  };
  for (const auto& c : cases) {
    GsiState state;
    ingest_packet(state, playing_packet(2, 100, Json(c.events)), 1);
    EXPECT_EQ(counts(state), c.counts) << c.name;
  }
}

TEST(GsiIngest, a_time_written_12_and_12_0_counts_twice_and_keys_say_undefined_when_absent) {
  GsiState state;
  ingest_packet(state, playing_packet(2, 100, Json::array({purchase(3, 44, 12)})), 1);
  ingest_packet(state, playing_packet(2, 101, Json::array({purchase(3, 44, 12.0), purchase(4, Json(), 15)})), 2);
  // The two times are equal as numbers, but the key holds the time as it was written, so 12 and
  // 12.0 make two keys and two purchases.
  EXPECT_EQ(state.by_slot[3].size(), 2u);
  EXPECT_TRUE(state.event_keys.count("3:44:12"));
  EXPECT_TRUE(state.event_keys.count("3:44:12.0"));
  // The key has the form slot:value:time. A null value becomes the word undefined there, while the
  // stored purchase keeps null.
  EXPECT_TRUE(state.event_keys.count("4:undefined:15"));
}

TEST(GsiIngest, events_seen_before_the_own_slot_is_known_count_once_it_is) {
  Json events = Json::array({purchase(1, 44, 12), hero_kill(3, 20)});
  Json unknown = playing_packet(2, 100, events);
  // Without the own slot there is no telling which half is allied.
  unknown["player"].erase("player_slot");
  GsiState state;
  ingest_packet(state, unknown, 1);
  // The keys must stay empty as well. If the first packet recorded them, the same events in the
  // next packet would look already seen and would never be counted.
  EXPECT_TRUE(state.by_slot.empty() && state.deaths.empty() && state.event_keys.empty());
  ingest_packet(state, playing_packet(2, 101, events), 2);
  EXPECT_EQ(counts(state), R"({"bySlot":{"1":[{"item":44,"t":12}]},"deaths":{"3":1},"glyphs":{}})");
}

TEST(GsiIngest, past_3000_event_keys_the_oldest_go_and_recent_repeats_still_count_once) {
  Json events = Json::array();
  // The item number makes each purchase distinct, giving the keys 1:0:10 to 1:2999:10, exactly as
  // many as are kept.
  for (int i = 0; i < 3000; ++i) events.push_back(purchase(1, i, 10));
  GsiState state;
  ingest_packet(state, playing_packet(2, 100, events), 1);
  EXPECT_EQ(state.event_keys.size(), 3000u);
  // The new purchase comes after the 3000 repeats, which are still matched by their keys. Its own
  // key is number 3001 and pushes out the oldest, 1:0:10.
  events.push_back(purchase(1, 3000, 10));
  ingest_packet(state, playing_packet(2, 101, events), 2);
  EXPECT_EQ(state.event_keys.size(), 3000u);
  EXPECT_FALSE(state.event_keys.count("1:0:10"));
  // Dropping a key forgets that the event was seen, not the purchase, so the list goes on growing
  // past 3000.
  EXPECT_EQ(state.by_slot[1].size(), 3001u);
  // The game repeats its latest events in the next packets: none is counted again.
  ingest_packet(state, playing_packet(2, 102, Json::array({purchase(1, 2999, 10), purchase(1, 3000, 10)})), 3);
  EXPECT_EQ(state.by_slot[1].size(), 3001u);
}

TEST(GsiIngest, trim_moves_the_last_key_into_each_removed_place) {
  GsiState state;
  // The expected order follows from removing previously, then added, then auth. First c moves into
  // the place of previously, then added is last and simply goes, then b moves into the place of
  // auth, leaving b, a, c. Removing auth first would put c at the front instead.
  ingest_packet(state, parse_json(R"({"auth": 1, "a": 1, "previously": 2, "b": 3, "added": 4, "c": 5})"), 7);
  EXPECT_EQ(json::compact(state_json(state)), R"({"state":{"b":3,"a":1,"c":5},"packets":1,"lastPacketAt":7})");
}

TEST(GsiIngest, enemies_are_hero_units_with_an_enemy_icon_of_any_team) {
  GsiState state;
  ingest_packet(state, parse_json(R"({"minimap": {
      "a": {"unitname": "npc_dota_hero_axe", "image": "minimap_enemyicon"},
      "b": {"unitname": "npc_dota_hero_zuus", "image": "minimap_enemyicon", "team": 2},
      "c": {"unitname": "npc_dota_hero_axe", "image": "minimap_enemyicon_dead"},
      "d": {"unitname": "npc_dota_hero_lina", "image": "minimap_herocircle"},
      "e": {"unitname": "npc_dota_hero_riki"},
      "f": {"unitname": "npc_dota_creep", "image": "minimap_enemyicon"},
      "g": {"unitname": "npc_dota_hero_tiny", "image": 5},
      "h": 7}})"),
                1);
  // The image here lacks the minimap_ prefix and still counts, so the icon is recognised by a part
  // of its name. Enemies add up over packets.
  ingest_packet(state, parse_json(R"({"minimap": {"a": {"unitname": "npc_dota_hero_bane", "image": "enemyicon"}}})"),
                2);
  // Axe appears twice in the first packet but once here, and the names come sorted, not in order
  // of arrival.
  EXPECT_EQ(json::compact(purchases_json(state)["enemies"]),
            R"(["npc_dota_hero_axe","npc_dota_hero_bane","npc_dota_hero_zuus"])");
}

// Own death: the player (Radiant, player_slot 2) dies at clock 600.
struct DeathCase {
  const char* name;
  // The same list goes into each packet after the death, as the game repeats its chat events.
  std::vector<Json> kills;
  // Empty when the kills do not point to exactly one other slot of the own team.
  std::optional<int64_t> learned;
};

std::optional<int64_t> learn_from_death(const DeathCase& c, int64_t player_slot = 2) {
  GsiState state;
  // A living packet has to come first, since a death is noticed as the change from alive to dead.
  ingest_packet(state, playing_packet(player_slot, 599, Json::array(), true), 1);
  ingest_packet(state, playing_packet(player_slot, 600, Json(c.kills), false), 2);
  // The decision falls two seconds after the death: at 601.9 it is still open, at 602 it is made.
  // Waiting lets a kill that is reported late, such as the one at 600.5, still count.
  ingest_packet(state, playing_packet(player_slot, 601.9, Json(c.kills), false), 3);
  EXPECT_TRUE(state.pending_own_death) << c.name << ": the kill may still come";
  ingest_packet(state, playing_packet(player_slot, 602, Json(c.kills), false), 4);
  EXPECT_FALSE(state.pending_own_death) << c.name;
  return state.slot_from_death;
}

TEST(GsiOwnDeath, learns_the_own_slot_from_one_kill_near_the_death) {
  // A kill counts within one second on either side of the death at 600, so 599.5 and 601 fit and
  // 598.9 does not. What must be unique is the slot, not the kill: two kills of slot 3 agree,
  // while one of slot 3 and one of slot 4 teach nothing.
  const DeathCase cases[] = {
      {"a kill of slot 3 half a second after the death", {hero_kill(3, 600.5)}, 3},
      {"the same kill repeated", {hero_kill(3, 600.5), hero_kill(3, 600.5)}, 3},
      {"two kills of one slot", {hero_kill(3, 599.5), hero_kill(3, 601)}, 3},
      {"kills of slots 3 and 4 within a second", {hero_kill(3, 600.5), hero_kill(4, 599.8)}, std::nullopt},
      {"a kill 1.1 s before the death", {hero_kill(3, 598.9)}, std::nullopt},
      {"a kill of the other team's slot", {hero_kill(7, 600)}, std::nullopt},
      {"a kill with its time as text", {hero_kill(3, "600")}, std::nullopt},
      {"no kill", {}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(learn_from_death(c), c.learned) << c.name;
  // A kill naming the slot the packets already give teaches nothing new.
  DeathCase own{"a kill of the own slot", {hero_kill(3, 600.5)}, std::nullopt};
  EXPECT_EQ(learn_from_death(own, 3), std::nullopt);
}

TEST(GsiOwnDeath, a_long_death_counts_once_and_a_later_death_replaces_the_slot) {
  GsiState state;
  Json kills = Json::array({hero_kill(3, 600.2)});
  ingest_packet(state, playing_packet(2, 599, kills, true), 1);
  // Forty packets report the player dead. If each were taken as a new death, the decision would
  // keep being put off.
  for (double clock = 600; clock < 640; clock += 1) ingest_packet(state, playing_packet(2, clock, kills, false), 2);
  EXPECT_EQ(state.slot_from_death, 3);
  // The slot learned from the death takes precedence over the 2 that the packets give.
  EXPECT_EQ(own_slot(state), 3);

  // Still dead, a kill of slot 4 at 620: no new death is noticed.
  kills.push_back(hero_kill(4, 620));
  ingest_packet(state, playing_packet(2, 641, kills, false), 3);
  // Four seconds after 641, any death wrongly noticed there would have been decided by now, so the
  // unchanged slot is conclusive.
  ingest_packet(state, playing_packet(2, 645, kills, false), 3);
  EXPECT_EQ(state.slot_from_death, 3);

  // Alive again, then dead at 700 with a kill of slot 4 at 700.2.
  ingest_packet(state, playing_packet(2, 650, kills, true), 4);
  kills.push_back(hero_kill(4, 700.2));
  // The death at 700 follows a living packet, so it is a new one, and the kill at 700.2 lies
  // within its second. The packet at 702 then closes the wait and slot 4 replaces slot 3.
  ingest_packet(state, playing_packet(2, 700, kills, false), 5);
  ingest_packet(state, playing_packet(2, 702, kills, false), 6);
  EXPECT_EQ(state.slot_from_death, 4);
  // Only the last 30 s of kills are kept.
  for (const auto& k : state.own_team_kills) EXPECT_LE(702 - k.t, 30.0);
  // The packets still carry the kills at 600.2 and 620, but both are more than 30 s old at 702,
  // which leaves the one at 700.2.
  EXPECT_EQ(state.own_team_kills.size(), 1u);

  // An unknown "alive" says nothing: no death, the last state stays.
  ingest_packet(state, playing_packet(2, 703, kills, Json()), 7);
  EXPECT_TRUE(state.own_dead);

  // A new match forgets all of it.
  Json next = playing_packet(2, 10, Json::array(), true);
  // The changed id is what makes this a new match.
  next["map"]["matchid"] = "7000000002";
  ingest_packet(state, next, 8);
  EXPECT_FALSE(state.slot_from_death);
  EXPECT_FALSE(state.own_dead);
  EXPECT_TRUE(state.own_team_kills.empty() && state.own_kill_keys.empty());
  // With the learned slot gone, the slot named by the packet applies again.
  EXPECT_EQ(own_slot(state), 2);
}

TEST(GsiOwnDeath, team_keyed_players_or_no_clock_skip_the_step) {
  GsiState state;
  Json keyed = playing_packet(2, 600, Json::array({hero_kill(3, 600)}), false);
  // Here the players are nested under team and player keys, so there is no single own player whose
  // death could be followed.
  keyed["player"] = parse_json(R"({"team2": {"player0": {"team_name": "radiant"}}})");
  ingest_packet(state, keyed, 1);
  EXPECT_FALSE(state.own_dead);
  EXPECT_TRUE(state.own_team_kills.empty());

  Json no_clock = playing_packet(2, 600, Json::array({hero_kill(3, 600)}), false);
  // A clock given as text is not read as a number. Without a time neither the death nor the kill
  // can be placed, so nothing is recorded.
  no_clock["map"]["clock_time"] = "600";
  ingest_packet(state, no_clock, 2);
  EXPECT_FALSE(state.own_dead);
  EXPECT_TRUE(state.own_team_kills.empty());
}

}  // namespace
}  // namespace skryer
