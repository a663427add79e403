#include <gtest/gtest.h>

#include <deque>
#include <iostream>

#include "gsi/gsi.h"
#include "gsi_test_packets.h"

namespace skryer {
namespace {

// About an hour of one match at the game's rate of five to six packets a
// second. Each packet repeats the last ten chat events, as the game does; an
// ally buys something every fourth packet, some hero dies every fiftieth, a
// glyph every four hundredth, and the player dies every five hundredth.
TEST(GsiLongMatch, the_model_stays_bounded_over_twenty_thousand_packets) {
  constexpr int kPackets = 20000;
  constexpr double kStep = 0.18;
  const int64_t ally_slots[] = {0, 1, 3, 4};

  GsiState state;
  std::deque<Json> recent;
  size_t max_event_keys = 0, max_own_kills = 0, distinct_purchases = 0, clears = 0;
  size_t last_keys = 0;
  Json minimap = test::parse_json(R"({
      "a": {"unitname": "npc_dota_hero_lina", "team": 2, "image": "minimap_herocircle_self", "visionrange": 1800},
      "b": {"unitname": "npc_dota_hero_axe", "team": 3, "image": "minimap_enemyicon", "visionrange": 0},
      "c": {"unitname": "npc_dota_hero_pudge", "team": 2, "image": "minimap_herocircle", "visionrange": 1800}})");

  for (int i = 0; i < kPackets; ++i) {
    double clock = -90 + i * kStep;
    auto add = [&](Json e) {
      recent.push_back(std::move(e));
      if (recent.size() > 10) recent.pop_front();
    };
    if (i % 4 == 0) {
      add(test::purchase(ally_slots[(i / 4) % 4], i, clock));
      ++distinct_purchases;
    }
    if (i % 50 == 0) add(test::hero_kill((i / 50) % 10, clock));
    if (i % 400 == 0) add(test::glyph(ally_slots[(i / 400) % 4], clock));
    bool dead = i % 500 >= 450;

    Json packet = test::playing_packet(2, clock, Json(std::vector<Json>(recent.begin(), recent.end())), !dead);
    packet["minimap"] = minimap;
    ingest_packet(state, std::move(packet), 1'700'000'000'000 + i * 180);

    ASSERT_LE(state.event_keys.size(), 3000u) << "packet " << i;
    for (const auto& k : state.own_team_kills) ASSERT_LE(clock - k.t, 30.0) << "packet " << i;
    if (state.event_keys.size() == 3000u && last_keys == 3000u) ++clears;
    last_keys = state.event_keys.size();
    max_event_keys = std::max(max_event_keys, state.event_keys.size());
    max_own_kills = std::max(max_own_kills, state.own_team_kills.size());
  }

  size_t purchases = 0;
  for (const auto& [slot, list] : state.by_slot) purchases += list.size();
  std::cout << "after " << kPackets << " packets: event_keys " << state.event_keys.size() << " (max " << max_event_keys
            << ", at the bound for " << clears << " packets), own_team_kills max " << max_own_kills << ", own_kill_keys "
            << state.own_kill_keys.size() << ", purchases kept " << purchases << " of " << distinct_purchases
            << " bought, deaths " <<
      [&] {
        uint64_t n = 0;
        for (const auto& [s, d] : state.deaths) n += d;
        return n;
      }() << ", enemies_seen "
            << state.enemies_seen.size() << "\n";

  EXPECT_GE(clears, 1u) << "the match should reach 3000 keys";
  EXPECT_LE(max_own_kills, 4u);
  EXPECT_EQ(state.enemies_seen.size(), 1u);
  EXPECT_EQ(state.packets, static_cast<uint64_t>(kPackets));
  // Dropping the oldest keys never counts a repeated event twice.
  EXPECT_EQ(purchases, distinct_purchases);

  // The match record of the whole hour: every distinct chat event once, one
  // sample per 30 s of clock.
  Json end = test::playing_packet(2, -90 + kPackets * kStep);
  end["map"]["game_state"] = "DOTA_GAMERULES_STATE_POST_GAME";
  ingest_packet(state, std::move(end), 1'700'000'000'000 + kPackets * 180);
  auto records = take_finished_records(state);
  ASSERT_EQ(records.size(), 1u);
  const Json& record = records[0].body;
  std::cout << "match record after " << kPackets << " packets: " << json::compact(record).size() << " bytes, "
            << record["series"].size() << " samples, " << record["events"].size() << " events\n";
  EXPECT_EQ(record["series"].size(), static_cast<size_t>((-90 + (kPackets - 1) * kStep) / 30) + 1);
  EXPECT_EQ(record["events"].size(), distinct_purchases + kPackets / 50) << "purchases and kills; glyphs are not kept";
}

}  // namespace
}  // namespace skryer
