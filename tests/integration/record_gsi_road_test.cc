#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <regex>

#include "http/routes.h"
#include "record/record_files.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

Json fixture_match() {
  return *json::parse(test::read_text(fs::path(SKRYER_FIXTURES) / "gsi/match_dire_slot7.json"));
}

std::string golden_record() {
  return test::read_text(fs::path(SKRYER_FIXTURES) / "records/match_dire_slot7.record.json");
}

// The record with the golden file's start instant in place of its own.
std::string with_golden_start(const std::string& record) {
  std::smatch start;
  std::string golden = golden_record();
  std::regex_search(golden, start, std::regex(R"("started_at":\d+)"));
  return std::regex_replace(record, std::regex(R"("started_at":\d+)"), start.str());
}

// A whole match posted as the game posts it leaves one file, named for its
// start instant and match id, holding the record byte for byte.
TEST(RecordGsiRoad, a_match_posted_over_http_is_saved_as_its_record_file) {
  auto log = test::global_log_file();
  test::TempDir dir;
  http::ServerFolders folders;
  folders.records_dir = dir.path() / "matches";
  auto s = test::start_test_server(folders);
  uint64_t before = http::now_ms();
  for (const Json& packet : fixture_match()) {
    auto r = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", json::compact(packet))));
    ASSERT_EQ(r.status, 200);
  }
  uint64_t after = http::now_ms();

  auto files = list_pending_records(folders.records_dir);
  ASSERT_EQ(files.size(), 1u);
  std::string name = files[0].filename().string();
  std::smatch m;
  ASSERT_TRUE(std::regex_match(name, m, std::regex(R"((\d+)-7100000042\.json)"))) << name;
  // The earliest estimate came from a packet at clock 150 at the latest.
  uint64_t started_at = std::stoull(m[1]);
  EXPECT_GE(started_at, before - 150000);
  EXPECT_LE(started_at, after + 78000);
  std::string record = test::read_text(files[0]);
  EXPECT_NE(record.find("\"started_at\":" + m[1].str() + ","), std::string::npos);
  EXPECT_EQ(with_golden_start(record), golden_record());
  EXPECT_NE(test::read_text(log).find("INFO  match record saved: " + name + "\n"), std::string::npos);
}

// The game may hang up before it reads the answer: the record it finished is
// saved all the same.
TEST(RecordGsiRoad, a_record_is_saved_when_the_answer_cannot_be_written) {
  test::TempDir dir;
  http::ServerFolders folders;
  folders.records_dir = dir.path() / "matches";
  http::Server server(folders, ActiveRules{});
  Json packets = fixture_match();
  server.gsi.with([&](GsiState& s) {
    for (size_t i = 0; i + 2 < packets.size(); ++i) ingest_packet(s, packets[i], http::now_ms());
  });

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  std::string request = test::make_post(3939, "/gsi", json::compact(packets[packets.size() - 2]));
  ASSERT_EQ(::send(fds[1], request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  ::close(fds[1]);  // gone before the answer
  EXPECT_FALSE(http::handle_connection(server, fds[0], 3939));

  auto files = list_pending_records(folders.records_dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(with_golden_start(test::read_text(files[0])), golden_record());
}

// The next match begins before the game sent the post-game state: the record
// it closes names the allies and foes of its own match, not of the next.
TEST(RecordGsiRoad, a_record_closed_by_the_next_match_keeps_its_own_sides) {
  test::TempDir dir;
  http::ServerFolders folders;
  folders.records_dir = dir.path() / "matches";
  auto s = test::start_test_server(folders);
  Json first = fixture_match();
  Json next = *json::parse(test::read_text(fs::path(SKRYER_FIXTURES) / "gsi/match_radiant_slot2.json"));
  auto post = [&](const Json& packet) {
    auto r = test::parse_response(test::raw_exchange(s.port, test::make_post(s.port, "/gsi", json::compact(packet))));
    ASSERT_EQ(r.status, 200);
  };
  // The first match up to its last playing packet, at clock 150.
  for (const Json& packet : first) {
    const Json* map = json::member(packet, "map");
    if (map && json::member(*map, "game_state") && (*map)["game_state"] == "DOTA_GAMERULES_STATE_POST_GAME") break;
    post(packet);
  }
  EXPECT_TRUE(list_pending_records(folders.records_dir).empty());
  for (Json packet : next) {
    packet["auth"]["token"] = std::string(http::kGsiToken);  // the fixture carries another
    post(packet);
  }

  auto files = list_pending_records(folders.records_dir);
  ASSERT_EQ(files.size(), 1u);
  Json record = *json::parse(test::read_text(files[0]));
  Json golden = *json::parse(golden_record());
  EXPECT_EQ(record["matchid"], "7100000042");
  EXPECT_EQ(record["win"], nullptr) << "closed without a result";
  EXPECT_EQ(record["duration"], 150.0);
  ASSERT_FALSE(golden["allies"].empty());
  EXPECT_EQ(record["allies"], golden["allies"]);
  EXPECT_EQ(record["foes"], golden["foes"]);
  EXPECT_EQ(record.back(), record["foes"]) << "the sides stay the last two keys";
}

}  // namespace
}  // namespace skryer
