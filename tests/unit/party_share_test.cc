// Party sharing: the snapshot built from the last packet, its change
// signature, when a snapshot goes out, and what the answer leaves behind.
#include <gtest/gtest.h>

#include <condition_variable>

#include "gsi/gsi.h"
#include "http/events.h"
#include "online/live_snapshot.h"
#include "online/party.h"
#include "unit/log_tail.h"
#include "unit/online_test_fixture.h"

namespace skryer {
namespace {

const std::string kPartyBase = "http://service.test";

// A player in a running match with a few abilities and items.
Json playing_packet() {
  // The keys are out of order on purpose and mixed with entries the snapshot must drop: an ability
  // without a number, empty names, a stash slot and a neutral slot.
  return json::parse(R"({
    "map": {"matchid": "7000000001", "game_time": 600, "clock_time": 540,
            "game_state": "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS"},
    "player": {"steamid": "76561198000000001", "team_name": "radiant", "player_slot": 2},
    "hero": {"name": "npc_dota_hero_axe", "level": 12, "alive": true, "respawn_seconds": 0, "health": 900},
    "abilities": {
      "ability10": {"name": "special_bonus_1", "level": 1},
      "ability1": {"name": "axe_battle_hunger", "level": 4, "cooldown": 2.5, "charges": 2, "ultimate": false},
      "ability": {"name": "not_numbered"},
      "ability0": {"name": "axe_berserkers_call", "level": 4, "can_cast": true, "cooldown": 0},
      "ability2": {"name": "empty"},
      "ability3": {"name": ""}
    },
    "items": {
      "slot6": {"name": "item_magic_wand", "charges": 7},
      "slot0": {"name": "item_blink", "cooldown": 12, "item_charges": 0, "purchaser": 2},
      "slot1": {"name": "empty"},
      "stash0": {"name": "item_tango"},
      "neutral0": {"name": "item_trinket"},
      "teleport0": {"name": "item_tpscroll", "charges": 1, "cooldown": 0}
    }
  })")
      .value();
}

// Each call starts from a fresh GsiState, so nothing carries over from an earlier packet. A packet
// that yields no snapshot comes back as a null Json, which the tests check with is_null().
Json snapshot_of(const Json& packet) {
  GsiState state;
  ingest_packet(state, packet, 1700000000000);
  auto snapshot = build_live_snapshot(state);
  return snapshot ? *snapshot : Json();
}

TEST(LiveSnapshot, holds_the_own_hero_its_abilities_by_number_and_its_items_by_slot) {
  Json snapshot = snapshot_of(playing_packet());
  // Abilities are ordered by number, not by key text, so ability10 comes after ability1. The
  // ability's "charges" is renamed "ability_charges", while items keep "charges". teleport0 gets
  // slot 15, behind the inventory slots. The comparison is on text, so member order counts too.
  EXPECT_EQ(json::compact(snapshot),
            R"({"matchid":"7000000001","team":"radiant","slot":2,"game_time":600,)"
            R"("hero":{"level":12,"alive":true,"respawn_seconds":0,"name":"npc_dota_hero_axe"},)"
            R"("abilities":[{"name":"axe_berserkers_call","level":4,"can_cast":true,"cooldown":0,"slot":0},)"
            R"({"name":"axe_battle_hunger","level":4,"cooldown":2.5,"ultimate":false,"slot":1,"ability_charges":2},)"
            R"({"name":"special_bonus_1","level":1,"slot":10}],)"
            R"("items":[{"name":"item_blink","cooldown":12,"item_charges":0,"slot":0},)"
            R"({"name":"item_magic_wand","charges":7,"slot":6},)"
            R"({"name":"item_tpscroll","cooldown":0,"charges":1,"slot":15}]})");
  // Cooldowns enter the signature only as running or not: 2.5 and 12 both give true, 0 gives
  // false. A countdown therefore does not look like a change, but its start or end does. The hero
  // part is name, level and alive; game_time is left out, or every second would count as a change.
  EXPECT_EQ(change_signature(snapshot),
            "npc_dota_hero_axe/12/true/"
            "axe_berserkers_call:0:4:false:0:0|axe_battle_hunger:1:4:true:2:0|special_bonus_1:10:1:false:0:0/"
            "item_blink:0:0:true:0:0|item_magic_wand:6:0:false:0:7|item_tpscroll:15:0:false:0:1");
}

TEST(LiveSnapshot, adds_shard_scepter_and_moon_shard_unless_the_inventory_holds_them) {
  struct Case {
    std::string hero;   // members added to "hero"
    std::string items;  // the "items" object
    std::vector<std::string> added;
  };
  // A scepter in slot2 or a shard in slot5 stops the extra entry, while the same item in slot7 or
  // slot8 does not. The flag must be a real boolean, so the text "true" adds nothing. For the moon
  // shard the key's presence is enough, whether its value is {} or 1.
  const std::vector<Case> cases = {
      {R"("aghanims_scepter": true)", R"({"slot2": {"name": "item_ultimate_scepter"}})", {}},
      {R"("aghanims_scepter": true)", R"({"slot7": {"name": "item_ultimate_scepter"}})", {"item_ultimate_scepter_2"}},
      {R"("aghanims_scepter": true)", R"({})", {"item_ultimate_scepter_2"}},
      {R"("aghanims_scepter": "true")", R"({})", {}},
      {R"("aghanims_shard": true)", R"({"slot5": {"name": "item_aghanims_shard"}})", {}},
      {R"("aghanims_shard": true)", R"({"slot8": {"name": "item_aghanims_shard"}})", {"item_aghanims_shard"}},
      {R"("permanent_buffs": {"modifier_item_moon_shard_consumed": {}})", R"({})", {"item_moon_shard"}},
      {R"("aghanims_shard": true, "aghanims_scepter": true, "permanent_buffs": {"modifier_item_moon_shard_consumed": 1})",
       R"({})",
       {"item_aghanims_shard", "item_ultimate_scepter_2", "item_moon_shard"}},
  };
  for (const auto& c : cases) {
    Json packet = playing_packet();
    Json hero = json::parse("{" + c.hero + "}").value();
    // Merges the case's members into the full hero, so its name and level stay and a snapshot can
    // still be built.
    for (auto it = hero.begin(); it != hero.end(); ++it) packet["hero"][it.key()] = it.value();
    packet["items"] = json::parse(c.items).value();
    Json snapshot = snapshot_of(packet);
    std::vector<std::string> added;
    for (const Json& item : snapshot["items"]) {
      // Slot 16 marks the entries derived from hero flags. They hold just a name and a slot, hence
      // the size of 2.
      if (item["slot"] == 16) {
        EXPECT_EQ(item.size(), 2u);
        added.push_back(item["name"].get<std::string>());
      }
    }
    EXPECT_EQ(added, c.added) << c.hero << " " << c.items;
  }
}

TEST(LiveSnapshot, is_built_only_for_a_named_hero_of_a_player_in_the_match) {
  // Each entry replaces one place in an otherwise good packet, so that change alone must prevent
  // the snapshot. The team2 values have the nested shape with several players, where there is no
  // own player or hero to read.
  const std::vector<std::pair<std::string, Json>> changes = {
      {"/map/game_state", "DOTA_GAMERULES_STATE_POST_GAME"},
      {"/map/game_state", "DOTA_GAMERULES_STATE_HERO_SELECTION"},
      {"/player", json::parse(R"({"team2": {"player0": {"steamid": "1"}}})").value()},
      {"/hero", json::parse(R"({"team2": {"player0": {"name": "npc_dota_hero_axe"}}})").value()},
      {"/hero/name", ""},
      {"/hero/name", 5},
      {"/map", "x"},
  };
  for (const auto& [pointer, value] : changes) {
    Json packet = playing_packet();
    packet[Json::json_pointer(pointer)] = value;
    EXPECT_TRUE(snapshot_of(packet).is_null()) << pointer << " " << value;
  }
  // Pre-game already counts as being in the match, unlike hero selection and post-game above.
  Json pre_game = playing_packet();
  pre_game["map"]["game_state"] = "DOTA_GAMERULES_STATE_PRE_GAME";
  EXPECT_FALSE(snapshot_of(pre_game).is_null());
}

TEST(LiveSnapshot, of_a_real_pre_game_packet_keeps_only_named_inventory_entries) {
  auto packet = json::parse(test::read_text(SKRYER_FIXTURES "/gsi/mrbean355/samples_playing.json"));
  ASSERT_TRUE(packet);
  Json snapshot = snapshot_of(*packet);
  ASSERT_TRUE(snapshot.is_object());
  EXPECT_EQ(snapshot["hero"]["name"], "npc_dota_hero_oracle");
  EXPECT_EQ(snapshot["team"], "radiant");
  // Starting at -1 lets slot 0 pass, and the strict comparison below rules out duplicate slots as
  // well as a wrong order.
  int64_t last = -1;
  for (const Json& item : snapshot["items"]) {
    EXPECT_NE(item["name"], "empty");
    EXPECT_GT(item["slot"].get<int64_t>(), last);
    last = item["slot"].get<int64_t>();
    EXPECT_LE(last, 16);
  }
  EXPECT_EQ(snapshot["abilities"].size(), 4u);
}

class PartyShareTest : public test::OnlineTest {
 protected:
  // Every test starts linked, with a token and a server that answers with no friends; tests that
  // need something else override it afterwards.
  PartyShareTest() {
    link("tok");
    server->online.set(OnlineCfg{kPartyBase, "tok", "", false});
    answer("/api/live", 200, R"({"friends":[]})");
  }
  // One accepted packet at the current fake time.
  void packet(const Json& p) {
    // Ingest comes first because the update builds its snapshot from the stored state, not from an
    // argument. The packet is stamped with the fake clock, so tests control its age.
    server->gsi.with([&](GsiState& s) { ingest_packet(s, p, http::now_ms()); });
    party_share_update(*server);
  }
  size_t sent() { return requests("/api/live").size(); }
};

TEST_F(PartyShareTest, sends_a_change_after_200_ms_and_the_same_state_once_a_second) {
  Json p = playing_packet();
  packet(p);
  wait_for_job_threads();
  EXPECT_EQ(sent(), 1u);

  time.clock.advance_ms(150);
  // From 0 to 5 the cooldown flips to running, which changes the signature; a step from 5 to 4
  // would not.
  p["abilities"]["ability0"]["cooldown"] = 5;
  packet(p);
  wait_for_job_threads();
  EXPECT_EQ(sent(), 1u) << "a change 150 ms after the last send waits";

  // 150 + 100 = 250 ms since the first send, past the 200 ms gap. The held-back change needs this
  // further packet to go out.
  time.clock.advance_ms(100);
  packet(p);
  wait_for_job_threads();
  EXPECT_EQ(sent(), 2u) << "the change goes out 250 ms after the first";

  // The same state every 100 ms: one snapshot a second.
  for (int i = 0; i < 20; ++i) {
    time.clock.advance_ms(100);
    packet(p);
    wait_for_job_threads();
  }
  // The loop covers 2000 ms after the second send, so the unchanged state goes out at 1000 and at
  // 2000 ms: 2 + 2 = 4.
  EXPECT_EQ(sent(), 4u);
  auto live = requests("/api/live");
  const std::vector<std::string> tail = {"--max-time",       "4",
                                         "--request",        "POST",
                                         "--header",         "Content-Type: application/json",
                                         "--data-binary",    json::compact(snapshot_of(p)),
                                         kPartyBase + "/api/live"};
  // Comparing from the back pins the last nine arguments and leaves those before them open.
  EXPECT_TRUE(std::equal(tail.rbegin(), tail.rend(), live.back().args.rbegin()));
  ASSERT_TRUE(live.back().input);
  // The bearer header is handed over through the call's input; the argument tail above carries
  // only the content type.
  EXPECT_EQ(*live.back().input, "header = \"Authorization: Bearer tok\"\n");
}

TEST_F(PartyShareTest, never_sends_two_at_once_and_drops_what_arrives_meanwhile) {
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // The fake process blocks until released, which keeps the first upload in flight for as long as
  // the test wants. Its output is the body, then the status code on a line of its own.
  fake.platform.processes_fake.set_respond([&](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
    std::unique_lock<std::mutex> g(m);
    cv.wait(g, [&] { return release; });
    return platform::ProcessOutput{0, "{\"friends\":[{\"hero\":{\"name\":\"a\"}}]}\n200", ""};
  });
  Json p = playing_packet();
  packet(p);
  for (int i = 0; i < 5; ++i) {
    // 1500 ms and a new level each time would satisfy both timing rules, so only the upload in
    // flight can hold these packets back.
    time.clock.advance_ms(1500);
    p["hero"]["level"] = 13 + i;
    packet(p);
  }
  EXPECT_TRUE(server->party.copy().in_flight);
  {
    // The flag is set under the mutex the responder waits with, so the wake-up cannot be lost
    // between its check and its wait.
    std::lock_guard<std::mutex> g(m);
    release = true;
  }
  cv.notify_all();
  wait_for_job_threads();
  // Still one call after the release: levels 13 to 17 were dropped, not queued. The next send
  // would have to come from a new packet.
  EXPECT_EQ(fake.platform.processes_fake.calls().size(), 1u);
  PartyShare party = server->party.copy();
  EXPECT_FALSE(party.in_flight);
  EXPECT_EQ(party.friends.size(), 1u);
}

TEST_F(PartyShareTest, nothing_goes_out_without_a_token_or_a_match) {
  // With an empty token even a good in-match packet is not sent; below, the token is back but the
  // game is over.
  server->online.set(OnlineCfg{kPartyBase, "", "", false});
  packet(playing_packet());
  server->online.set(OnlineCfg{kPartyBase, "tok", "", false});
  Json post = playing_packet();
  post["map"]["game_state"] = "DOTA_GAMERULES_STATE_POST_GAME";
  packet(post);
  wait_for_job_threads();
  EXPECT_EQ(sent(), 0u);
  EXPECT_EQ(server->party.copy().last_sent, "");
}

TEST_F(PartyShareTest, keeps_the_friends_of_the_last_good_answer_and_logs_each_new_count_once) {
  struct Step {
    int status;
    std::string body;
    size_t friends;    // stored afterwards
    std::string line;  // expected new log line, if any
  };
  // The order matters, since each step starts from the friends and the logged count the one before
  // left. Step two swaps a friend but keeps the count at 2, so it logs nothing. The three failures
  // keep the old list. Valid JSON without a friends array counts as an answer with 0 friends,
  // logged once although two such steps follow each other.
  const std::vector<Step> steps = {
      {200, R"({"friends":[{"slot":1},{"slot":3}]})", 2, "INFO  party sharing: 2 friend(s) in this match"},
      {200, R"({"friends":[{"slot":1},{"slot":4}]})", 2, ""},
      {503, "", 2, "WARN  party sharing: server returned 503"},
      {200, "not json", 2, "WARN  party sharing: unexpected server response"},
      {0, "", 2, "WARN  party sharing: no connection to the site"},
      {200, R"({"friends":{"slot":1}})", 0, "INFO  party sharing: 0 friend(s) in this match"},
      {200, R"([1,2])", 0, ""},
  };
  Json p = playing_packet();
  for (const auto& s : steps) {
    test::LogTail log;
    answer("/api/live", s.status, s.body);
    // A full second makes the unchanged state due again, so each step makes exactly one request.
    time.clock.advance_ms(1000);
    uint64_t before = server->party.copy().fetched_at;
    packet(p);
    wait_for_job_threads();
    PartyShare party = server->party.copy();
    EXPECT_FALSE(party.in_flight);
    ASSERT_TRUE(party.friends.is_array()) << s.body;
    EXPECT_EQ(party.friends.size(), s.friends) << s.body;
    // fetched_at moves for a 200 with parsable JSON, even of the wrong shape; a failure leaves it,
    // so the kept friends go on ageing.
    EXPECT_EQ(party.fetched_at != before, s.status == 200 && s.body != "not json") << s.body;
    if (!s.line.empty()) {
      EXPECT_EQ(log.count(s.line), 1u) << log.text();
    }
    EXPECT_EQ(log.count("friend(s)"), s.line.find("friend(s)") != std::string::npos ? 1u : 0u) << s.body;
  }
  // The stream carries the list while it is fresh.
  answer("/api/live", 200, R"({"friends":[{"slot":9}]})");
  time.clock.advance_ms(1000);
  packet(p);
  wait_for_job_threads();
  EXPECT_EQ(json::compact(http::sse_snapshot(*server)["friends"]), R"([{"slot":9}])");
  // Just over 10 seconds after the answer the stream gives an empty list, though no newer answer
  // replaced the stored one.
  time.clock.advance_ms(10001);
  EXPECT_EQ(json::compact(http::sse_snapshot(*server)["friends"]), "[]");
}

TEST_F(PartyShareTest, an_upload_thread_that_cannot_start_leaves_no_upload_in_flight) {
  test::LogTail log;
  fail_job_threads_for_tests(true);
  // The thread start itself fails here, so no job ever runs that could clear in_flight; the update
  // has to undo the flag itself. If it stayed set, the upload at the end of this test would never
  // go out.
  packet(playing_packet());
  EXPECT_FALSE(server->party.copy().in_flight);
  EXPECT_EQ(log.count("WARN  party sharing: Resource temporarily unavailable"), 1u);
  fail_job_threads_for_tests(false);
  time.clock.advance_ms(1000);
  packet(playing_packet());
  wait_for_job_threads();
  EXPECT_EQ(sent(), 1u);
}

}  // namespace
}  // namespace skryer
