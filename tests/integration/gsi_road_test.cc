#include <gtest/gtest.h>

#include "http/routes.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "unit/gsi_test_packets.h"

namespace skryer {
namespace {

std::string with_token(Json packet) {
  packet["auth"] = {{"token", std::string(http::kGsiToken)}};
  return json::compact(packet);
}

Json get_json(uint16_t port, const std::string& path) {
  auto r = test::parse_response(test::raw_exchange(port, test::make_get(port, path)));
  EXPECT_EQ(r.status, 200) << path;
  return json::parse(r.body).value_or(Json());
}

// The game's packets over HTTP drive the model behind the views: purchases,
// deaths and glyphs of the player's half are counted once although the game
// repeats them, and the status lines reach the log.
TEST(GsiRoad, packets_posted_by_the_game_show_in_the_views_and_the_log) {
  auto log = test::global_log_file();
  auto s = test::start_test_server();
  Json events = Json::array({test::purchase(1, 44, 12), test::hero_kill(3, 20), test::glyph(4, 30),
                             test::purchase(7, 50, 12)});  // slot 7 plays for the other side
  for (int i = 0; i < 3; ++i) {
    auto r = test::raw_exchange(s.port, test::make_post(s.port, "/gsi", with_token(test::playing_packet(2, 100 + i, events))));
    ASSERT_EQ(test::parse_response(r).status, 200);
  }
  Json purchases = get_json(s.port, "/purchases");
  EXPECT_EQ(json::compact(purchases["bySlot"]), R"({"1":[{"item":44,"t":12}]})");
  EXPECT_EQ(json::compact(purchases["deaths"]), R"({"3":1})");
  EXPECT_EQ(json::compact(purchases["glyphs"]), R"({"4":[30]})");
  EXPECT_EQ(purchases["mySlot"], 2);
  Json state = get_json(s.port, "/state");
  EXPECT_EQ(state["packets"], 3);
  EXPECT_EQ(state["state"]["map"]["clock_time"], 102);
  EXPECT_TRUE(get_json(s.port, "/allies").is_object());
  std::string text = test::read_text(log);
  EXPECT_NE(text.find("INFO  first GSI packet from Dota: integration works\n"), std::string::npos) << text;
  EXPECT_NE(text.find("INFO  match 7000000001: GAME_IN_PROGRESS\n"), std::string::npos) << text;
}

}  // namespace
}  // namespace skryer
