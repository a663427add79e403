/*
 * Asks a newly started server for its state over a socket, with nothing posted first.
 */
#include <gtest/gtest.h>

#include "support/test_server.h"

namespace skryer {
namespace {

TEST(ServerSmoke, answers_state_before_any_packet) {
  auto s = test::start_test_server();
  auto r = test::parse_response(test::raw_exchange(s.port, test::make_get(s.port, "/state")));
  EXPECT_EQ(r.status, 200);
  // Compared as exact text, so key order, indentation and the absent final newline all count.
  EXPECT_EQ(r.body, "{\n  \"state\": null,\n  \"packets\": 0,\n  \"lastPacketAt\": 0\n}");
}

}  // namespace
}  // namespace skryer
