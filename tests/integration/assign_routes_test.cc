// "/assign", "/screen-heroes" and "/screen/top" on the real server, with the
// game in front and the screen played by fakes.
#include <gtest/gtest.h>

#include "http/routes.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_screen_capture.h"
#include "support/test_server.h"

namespace skryer {
namespace {

using test::make_get;
using test::make_post;
using test::parse_response;
using test::raw_exchange;

// Own slot 1 (Radiant), own hero Rubick, Axe an ally on the minimap.
std::string assign_packet(const std::string& state = "DOTA_GAMERULES_STATE_GAME_IN_PROGRESS") {
  // Only the game state varies between callers. The token has to be the server's own, and
  // player_slot 1 is what makes slot 1 the own slot in the tests below.
  return R"({"auth": {"token": ")" + std::string(http::kGsiToken) + R"("},
    "map": {"matchid": "7000000001", "clock_time": 300, "game_time": 390, "game_state": ")" + state + R"("},
    "player": {"steamid": "76561190000000002", "team_name": "radiant", "player_slot": 1},
    "hero": {"name": "npc_dota_hero_rubick"},
    "minimap": {
      "o0": {"unitname": "npc_dota_hero_rubick", "team": 2, "image": "minimap_herocircle_self"},
      "o1": {"unitname": "npc_dota_hero_axe", "team": 2, "image": "minimap_herocircle"}}})";
}

// Every test starts its own server and posts one packet of a running match first, so no slot
// assignment carries over from one test to the next.
class HeroRoutes : public ::testing::Test {
 protected:
  void SetUp() override {
    s = test::start_test_server();
    ASSERT_EQ(status(make_post(s.port, "/gsi", assign_packet(), false)), 200);
  }
  int status(const std::string& request) { return parse_response(raw_exchange(s.port, request)).status; }
  // The parse result is dereferenced unchecked, so this is only for a server whose "/purchases"
  // answers with valid JSON.
  Json purchases() { return *json::parse(parse_response(raw_exchange(s.port, make_get(s.port, "/purchases"))).body); }

  test::RunningServer s;
};

// The cases run in order against one server, so the expected list is the state left by all
// requests so far: after a refusal it must still be [4], which shows that a refused body changes
// nothing.
TEST_F(HeroRoutes, assign_takes_whole_slots_and_refuses_the_rest) {
  struct Case {
    const char* body;
    int status;
    const char* manual;
  };
  // Axe given to slot 4 leaves slot 3, so one hero never holds two slots. Slot 1 is the player's
  // own. 3.0 is refused although its value is whole, because it is not written as an integer.
  // 9223372036854775808 is 2^63, one past the signed 64-bit range, and 18446744073709551616 is
  // 2^64, one past the unsigned one; neither may wrap round to a valid slot. In the last case a
  // hero that is no string clears slot 4 and still answers 200.
  const Case cases[] = {
      {R"({"slot": 3, "hero": "npc_dota_hero_axe"})", 200, "[3]"},
      {R"({"slot": 4, "hero": "npc_dota_hero_axe"})", 200, "[4]"},
      {R"({"slot": 1})", 400, "[4]"},
      {R"({"slot": 3.0, "hero": null})", 400, "[4]"},
      {R"({"slot": 4.5})", 400, "[4]"},
      {R"({"slot": "4"})", 400, "[4]"},
      {R"({"slot": 9223372036854775808})", 400, "[4]"},
      {R"({"slot": 18446744073709551616})", 400, "[4]"},
      {R"({"hero": "npc_dota_hero_axe"})", 400, "[4]"},
      {R"([4])", 400, "[4]"},
      {R"({"slot": 4, "hero": 5})", 200, "[]"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(status(make_post(s.port, "/assign", c.body)), c.status) << c.body;
    EXPECT_EQ(json::compact(purchases()["manual"]), c.manual) << c.body;
  }
  // Slot 6 is on the other side from own slot 1, so it shows under the foes' keys instead of
  // "manual".
  EXPECT_EQ(status(make_post(s.port, "/assign", R"({"slot": 6, "hero": "npc_dota_hero_lina"})")), 200);
  EXPECT_EQ(json::compact(purchases()["foesManual"]), "[6]");
  EXPECT_EQ(json::compact(purchases()["foes"]), R"({"6":"npc_dota_hero_lina"})");
}

// Lina is named for both 6 and 8, so neither can be believed; Zeus in 7 is named once and stays.
TEST_F(HeroRoutes, screen_heroes_give_a_twice_named_hero_to_neither_slot) {
  EXPECT_EQ(status(make_post(s.port, "/screen-heroes",
                             R"({"heroes": {"6": "npc_dota_hero_lina", "8": "npc_dota_hero_lina", "7": "npc_dota_hero_zuus"}})")),
            200);
  EXPECT_EQ(json::compact(purchases()["screen"]), "[7]");
  EXPECT_EQ(status(make_post(s.port, "/screen-heroes", R"({"heroes": {"1": "npc_dota_hero_sven"}})")), 400);
  // Slot 3 ends with Axe, from the key "03", so a leading zero is accepted. Slot 7 from the first
  // post is still listed: a later post adds to the earlier one.
  EXPECT_EQ(status(make_post(s.port, "/screen-heroes", R"({"heroes": {"+3": "npc_dota_hero_sven", "03": "npc_dota_hero_axe"}})")), 200);
  Json view = purchases();
  EXPECT_EQ(json::compact(view["screen"]), "[3,7]");
  EXPECT_EQ(json::compact(view["heroes"]["3"]), R"("npc_dota_hero_axe")");
}

// The fakes are members, so they are in place before SetUp starts the server.
class ScreenTop : public HeroRoutes {
 protected:
  void SetUp() override {
    HeroRoutes::SetUp();
    desktop.desktop.set_foreground(7, "/home/me/.steam/steamapps/common/dota 2 beta/game/bin/linuxsteamrt64/dota2");
    screen.capture.set_screen(platform::Rect{0, 0, 1920, 1080}, std::string(1920 * 1080 * 4, '\x40'));
  }
  // Each header line in extra must bring its own line end, since the blank line closing the head
  // follows directly. An empty extra leaves X-Overlay out.
  test::Response get(const std::string& extra = "X-Overlay: 1\r\n") {
    return parse_response(raw_exchange(s.port, "GET /screen/top HTTP/1.1\r\n" + test::host_line(s.port) + extra + "\r\n"));
  }
  platform::ScopedFakeDesktop desktop;
  platform::ScopedFakeScreenCapture screen;
};

TEST_F(ScreenTop, serves_the_strip_only_in_a_match_with_the_game_in_front) {
  auto r = get();
  EXPECT_EQ(r.status, 200);
  EXPECT_NE(r.head.find("Content-Type: image/bmp\r\n"), std::string::npos) << r.head;
  EXPECT_NE(r.head.find("Cache-Control: no-store\r\n"), std::string::npos) << r.head;
  EXPECT_EQ(r.body.size(), 499254u);
  EXPECT_EQ(get("").status, 400) << "no X-Overlay";

  desktop.desktop.set_foreground(8, "/usr/bin/xterm");
  EXPECT_EQ(get().status, 204) << "another window in front";
  // The game is in front again, under another folder, so the next 204 can only come from the
  // failing copy.
  desktop.desktop.set_foreground(7, "/opt/dota2");
  screen.capture.set_copy_fails(true);
  EXPECT_EQ(get().status, 204) << "the capture failed";
  screen.capture.set_copy_fails(false);

  // A failed capture also answers 204, so the status alone would not tell that no copy was tried;
  // the unchanged count does.
  size_t copies = screen.capture.copies().size();
  ASSERT_EQ(status(make_post(s.port, "/gsi", assign_packet("DOTA_GAMERULES_STATE_POST_GAME"), false)), 200);
  EXPECT_EQ(get().status, 204) << "the match is over";
  EXPECT_EQ(screen.capture.copies().size(), copies) << "no capture outside a match";
}

TEST_F(ScreenTop, a_stale_packet_means_no_match_and_no_capture) {
  // The clock is replaced before the packet is posted again, so that the packet's age is counted
  // in fake time. At exactly 15000 ms it still counts as a match; at 15001 ms it does not.
  platform::ScopedFakeClock clock;
  ASSERT_EQ(status(make_post(s.port, "/gsi", assign_packet(), false)), 200);
  clock.clock.advance_ms(15000);
  EXPECT_EQ(get().status, 200);
  clock.clock.advance_ms(1);
  // Counted after the successful request above, so that its copy is not taken for one made by the
  // stale request.
  size_t copies = screen.capture.copies().size();
  EXPECT_EQ(get().status, 204);
  EXPECT_EQ(screen.capture.copies().size(), copies);
}

}  // namespace
}  // namespace skryer
