/*
 * Feeds packets that are valid JSON but have the wrong shape through the status lines, the
 * ingestion and the views of the game state. A bad part must be read as if it were absent, while
 * good events beside it still count. bad_cases supplies the packets to two tests: one compares the
 * resulting state, the other repeats the run in a child process and checks that nothing reaches
 * the log. A third test sends non-objects in the middle of a match and checks what survives.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "gsi/gsi.h"
#include "gsi/slots.h"
#include "gsi_test_packets.h"
#include "journal/journal.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using test::parse_json;

// The data field is JSON text inside JSON, hence the doubled quoting. When read, it becomes
// {"item":44,"t":9} for slot 1.
const char* kGoodPurchase =
    R"({"event_type": "generic_event", "data": "{\"type\":\"CHAT_MESSAGE_ITEM_PURCHASE\",\"value\":44,\"playerid1\":1,\"time\":9}"})";

// Gives a valid player in slot 2 and a clock. The argument has to be complete members without
// outer braces, since it is placed before the closing one.
std::string radiant_slot2(const std::string& rest) {
  return R"({"player": {"team_name": "radiant", "player_slot": 2}, "map": {"clock_time": 10}, )" + rest + "}";
}

struct BadCase {
  const char* name;
  std::string packet;
  // The own slot after the packet. It needs a usable team name as well: slot 2 beside the team
  // name 2, a number, gives none.
  std::optional<int64_t> own;
  const char* by_slot;  // the model's purchases, compact
};

// Events are judged one by one. A player id given as the text "1" drops its event, while a time
// given as the text "9" is passed on as it came. A packet that is itself a text is not unpacked,
// even if that text holds an object.
std::vector<BadCase> bad_cases() {
  return {
      {"null", "null", std::nullopt, "{}"},
      {"a number", "5", std::nullopt, "{}"},
      {"a text", R"("{\"player\": {}}")", std::nullopt, "{}"},
      {"a list", R"([{"player": {"team_name": "radiant", "player_slot": 2}}])", std::nullopt, "{}"},
      {"every section of the wrong kind",
       R"({"map": [], "player": "radiant", "hero": 5, "items": [], "minimap": "x", "events": {"a": 1},
           "previously": 1, "auth": null})",
       std::nullopt, "{}"},
      {"numbers where texts are expected",
       R"({"map": {"game_state": 3, "matchid": 1.5}, "player": {"team_name": 2, "player_slot": 2, "steamid": 5},
           "hero": {"name": 7, "alive": 0}, "minimap": {"a": {"unitname": 5, "image": 6, "team": 2}},
           "events": [{"event_type": "generic_event", "data": "{\"type\":5,\"playerid1\":1}"}]})",
       std::nullopt, "{}"},
      {"texts where numbers are expected, next to a good event", radiant_slot2(R"("events": [
           {"event_type": "generic_event", "data": "{\"type\":\"CHAT_MESSAGE_ITEM_PURCHASE\",\"value\":1,\"playerid1\":\"1\",\"time\":9}"},
           {"event_type": "generic_event", "data": "{\"type\":\"CHAT_MESSAGE_ITEM_PURCHASE\",\"value\":2,\"playerid1\":1,\"time\":\"9\"}"}])"),
       2, R"({"1":[{"item":2,"t":"9"}]})"},
      {"event data that does not parse, and entries of every kind, around a good event",
       radiant_slot2(std::string(R"("events": [5, null, "generic_event", [], {"event_type": 5, "data": "{}"},
           {"event_type": "generic_event", "data": "{\"type\":\"CHAT_MESSAGE_ITEM_PURCHASE\",\"value\":3,"},
           {"event_type": "generic_event", "data": ""},
           {"event_type": "generic_event", "data": 5},
           {"event_type": "generic_event", "data": "[1, 2]"},
           {"event_type": "generic_event", "data": "null"},)") +
                     kGoodPurchase + "]"),
       2, R"({"1":[{"item":44,"t":9}]})"},
      {"a minimap and player of the wrong kinds inside",
       radiant_slot2(std::string(R"("hero": [], "minimap": {"a": [], "b": null, "c": {"unitname": []}},
           "items": {"team2": 5}, "events": [)") +
                     kGoodPurchase + "]"),
       2, R"({"1":[{"item":44,"t":9}]})"},
  };
}

// Turns the slot numbers into text keys, as JSON needs, so that all purchases compare as one line.
std::string by_slot_text(const GsiState& s) {
  Json out = Json::object();
  for (const auto& [slot, list] : s.by_slot) out[std::to_string(slot)] = list;
  return json::compact(out);
}

// The results are thrown away on purpose: the point is that each view copes with whatever the
// packet left in the state.
void take_all_views(GsiState& state) {
  state_json(state);
  allies_json(state);
  purchases_json(state);
  take_finished_records(state);
  in_game_now(state, 1);
  allies_of(state);
  foes_of(state);
  minimap_heroes(state);
  is_own_hero(state, "npc_dota_hero_axe");
}

TEST(GsiBadInput, is_read_as_absent_and_the_rest_of_the_packet_counts) {
  for (const auto& c : bad_cases()) {
    SCOPED_TRACE(c.name);
    auto packet = json::parse(c.packet);
    // Parsing must succeed here, because the cases are about wrong shapes and not about broken
    // syntax.
    ASSERT_TRUE(packet);
    GsiState state;
    GsiStatus status;
    gsi_status_lines(status, json::Document::from_json(*packet));
    ingest_packet(state, *packet, 42);
    // Even a useless packet is counted and sets the time of the last one.
    EXPECT_EQ(state.packets, 1u);
    EXPECT_EQ(state.last_packet_at, 42u);
    EXPECT_EQ(own_slot(state), c.own);
    EXPECT_EQ(by_slot_text(state), c.by_slot);
    EXPECT_TRUE(state.deaths.empty() && state.glyphs.empty() && state.enemies_seen.empty());
    // With no usable heroes the list is null, not an empty array.
    EXPECT_EQ(json::compact(allies_json(state)), R"({"list":null})");
    take_all_views(state);
  }
}

TEST(GsiBadInput, a_packet_that_is_no_object_is_stored_but_ends_no_match) {
  GsiState state;
  // A good packet first: own slot 2, and one purchase by player 1 that must outlive what follows.
  ingest_packet(state, test::playing_packet(2, 100, Json::array({test::purchase(1, 44, 9)})), 1);
  for (const char* text : {"null", "[]", "7", "\"x\""}) {
    ingest_packet(state, parse_json(text), 2);
    EXPECT_EQ(json::compact(state_json(state)["state"]), text);
  }
  // The good packet and the four non-objects.
  EXPECT_EQ(state.packets, 5u);
  EXPECT_EQ(state.by_slot[1].size(), 1u);
  EXPECT_TRUE(state.event_tracker.in_game);
  // The own slot is read from the last packet, so it is gone now, while purchases, the running
  // match and the Steam id are kept in the state.
  EXPECT_EQ(own_slot(state), std::nullopt);
  ASSERT_TRUE(state.steamid) << "the Steam id cache survives";
  EXPECT_EQ(*state.steamid, "76561190000000002");
}

// In a child process, so the log writer it sets up stays there; a freshly
// started one, since earlier tests may have set up the process-wide writer.
TEST(GsiBadInput, nothing_is_logged) {
  // The style is a setting of the whole process, so it is saved here and put back at the end.
  const std::string style = GTEST_FLAG_GET(death_test_style);
  // Makes the child start the test program afresh instead of going on from a fork of this process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const std::filesystem::path logs = dir.path() / "logs";
  // The child exits with 0 only if the log holds exactly one line and it is the probe. The probe
  // shows that the writer works, since an empty log would otherwise prove nothing.
  EXPECT_EXIT(
      {
        std::filesystem::create_directories(logs);
        journal_init(logs);
        for (const auto& c : bad_cases()) {
          GsiState state;
          GsiStatus status;
          Json packet = *json::parse(c.packet);
          gsi_status_lines(status, json::Document::from_json(packet));
          ingest_packet(state, packet, 1);
          take_all_views(state);
        }
        journal_write("INFO", "probe");
        std::string all;
        for (const auto& e : std::filesystem::directory_iterator(logs)) all += test::read_text(e.path());
        bool only_probe = all.find("probe") != std::string::npos && std::count(all.begin(), all.end(), '\n') == 1;
        std::exit(only_probe ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
  // A failed EXPECT_EXIT does not leave the test, so the style is put back in that case too.
  GTEST_FLAG_SET(death_test_style, style);
}

}  // namespace
}  // namespace skryer
