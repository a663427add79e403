// Editor saves through POST "/rules" and the editor's "/rules/info", on a real
// server with real files.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "json/json.h"
#include "online/base_url.h"
#include "platform/fake/fake_clock.h"
#include "rules/copies.h"
#include "rules/document.h"
#include "support/stream_client.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

// The fake clock's time in milliseconds, which a save stamps as the revision. It lies above the
// embedded revision, 1789828942719, so a saved document wins at the next startup choice.
constexpr uint64_t kNow = 1800000000123;

class RulesSave : public ::testing::Test {
 protected:
  RulesSave() { time.clock.set_system_ms(static_cast<int64_t>(kNow)); }

  // Called by each test and not from SetUp, because some tests have to prepare the folders first.
  // The server and the startup choice get the same folders.
  void start(std::optional<std::filesystem::path> dev = std::nullopt) {
    http::ServerFolders folders;
    folders.data_dir = data();
    folders.dev_dir = std::move(dev);
    running = test::start_test_server(folders, choose_startup_rules(folders.dev_dir, folders.data_dir));
  }
  // The fixture does not create this folder, which lets one test put a plain file in its place.
  std::filesystem::path data() const { return dir.path() / "data"; }
  std::filesystem::path cached() const { return data() / "display-rules.json"; }

  test::Response post(const std::string& path, const std::string& body) {
    return test::parse_response(test::raw_exchange(running.port, test::make_post(running.port, path, body)));
  }
  test::Response get(const std::string& path) {
    return test::parse_response(test::raw_exchange(running.port, test::make_get(running.port, path)));
  }
  uint64_t active_rev() { return running.server->rules.copy().rev; }

  // The server is declared last and so destroyed first, before its folder is removed and the fake
  // clock is taken away.
  platform::ScopedFakeClock time;
  test::TempDir dir;
  test::RunningServer running;
};

TEST_F(RulesSave, refuses_bad_bodies_with_the_first_message_and_changes_nothing) {
  start();
  test::StreamClient stream(running.port);
  ASSERT_TRUE(stream.wait_for("data: ", 1));
  struct Case {
    const char* body;
    const char* error;
  };
  // A null "rules" counts as present and fails as not an object, while an array around the object
  // counts as a missing field. The last case shows how a message names the place, with the index
  // inside a list.
  const Case cases[] = {
      {"not json", "нет поля rules"},
      {R"([{"rules": {"v": 1}}])", "нет поля rules"},
      {R"({"doc": {"v": 1}})", "нет поля rules"},
      {R"({"rules": null})", "не объект"},
      {R"({"rules": {"v": 2}})", "v: ожидается 1"},
      {R"({"rules": {"v": 1, "party": {"items": {"rules": [{"if": null}]}}}})", "party.items.rules[0].if: не объект"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    auto r = post("/rules", c.body);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(r.body, fmt::format(R"({{"error":"{}"}})", c.error));
  }
  EXPECT_FALSE(std::filesystem::exists(cached()));
  EXPECT_EQ(active_rev(), rules_rev(embedded_rules()));
  // This wait is meant to run out: a second message would mean that a refused save had been
  // broadcast.
  EXPECT_FALSE(stream.wait_for("data: ", 2, 300));
}

TEST_F(RulesSave, stamps_the_revision_stores_serves_broadcasts_and_wins_after_a_restart) {
  start();
  test::StreamClient stream(running.port);
  ASSERT_TRUE(stream.wait_for("data: ", 1));

  auto r = post("/rules", R"({"rules": {"v": 1, "me": {"stats": ["gpm"], "every": 3}, "note": "заметка"}})");
  EXPECT_EQ(r.status, 200);
  // A save from the editor into the cached copy is reported with the source "site", the same as a
  // fetched document.
  EXPECT_EQ(r.body, fmt::format(R"({{"rev":{},"source":"site"}})", kNow));

  // A missing revision goes last; the file is the pretty form.
  auto want = json::parse(
      fmt::format(R"({{"v": 1, "me": {{"stats": ["gpm"], "every": 3}}, "note": "заметка", "rev": {}}})", kNow));
  EXPECT_EQ(test::read_text(cached()), json::pretty(*want) + "\n");
  EXPECT_EQ(get("/data/display-rules.json").body, json::pretty(*want));
  ASSERT_TRUE(stream.wait_for("data: ", 2));
  EXPECT_NE(stream.text.find(fmt::format(R"("rulesRev":{}}})", kNow)), std::string::npos);

  // Reading the same folder again stands for the restart.
  ActiveRules after_restart = choose_startup_rules(std::nullopt, data());
  EXPECT_EQ(after_restart.source, "site");
  EXPECT_EQ(after_restart.rev, kNow);
}

TEST_F(RulesSave, an_existing_revision_keeps_its_place) {
  start();
  auto r = post("/rules", R"({"rules": {"v": 1, "rev": 5, "consOrder": ["tango"]}, "other": true})");
  ASSERT_EQ(r.status, 200) << r.body;
  // Revision 5 is replaced where it stands, between "v" and "consOrder", and "other" is dropped
  // because it lies outside "rules". Comparing text and not values is what checks the order.
  EXPECT_EQ(json::compact(*json::parse(test::read_text(cached()))),
            fmt::format(R"({{"v":1,"rev":{},"consOrder":["tango"]}})", kNow));
}

TEST_F(RulesSave, goes_to_the_developer_copy_while_it_exists_else_to_the_cached_copy) {
  auto dev = dir.path() / "web";
  // Only the folder exists at first, without the file, so the first save goes to the cached copy.
  std::filesystem::create_directories(dev / "data");
  start(dev);
  auto r = post("/rules", R"({"rules": {"v": 1}})");
  EXPECT_EQ(r.body, fmt::format(R"({{"rev":{},"source":"site"}})", kNow));
  EXPECT_TRUE(std::filesystem::exists(cached()));
  EXPECT_EQ(running.server->rules.copy().source, "site");

  // Written while the server runs: the choice of the target is made at each save, not once at the
  // start.
  test::write_text(dev / "data/display-rules.json", R"({"v": 1, "rev": 3})");
  // Removed so that its absence after the second save proves that only the developer copy was
  // written.
  std::filesystem::remove(cached());
  // Moves the clock so the second save gets a revision of its own, 1800000000133.
  time.clock.advance_ms(10);
  r = post("/rules", R"({"rules": {"v": 1, "rev": 3}})");
  EXPECT_EQ(r.body, fmt::format(R"({{"rev":{},"source":"dev"}})", kNow + 10));
  EXPECT_EQ(rules_rev(*json::parse(test::read_text(dev / "data/display-rules.json"))), kNow + 10);
  EXPECT_FALSE(std::filesystem::exists(cached()));
  EXPECT_EQ(running.server->rules.copy().source, "dev");
}

TEST_F(RulesSave, an_unwritable_data_folder_answers_the_systems_text_and_keeps_the_rules) {
  // With a plain file named "data" no path below it can be opened, and the system reports that as
  // "Not a directory". The server must still start, on the embedded rules.
  test::write_text(dir.path() / "data", "a file where the folder should be");
  start();
  auto r = post("/rules", R"({"rules": {"v": 1}})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"Not a directory"})");
  EXPECT_EQ(active_rev(), rules_rev(embedded_rules()));
  EXPECT_EQ(running.server->rules.copy().source, "embedded");
}

TEST_F(RulesSave, refuses_a_document_that_its_new_revision_takes_past_the_size_limit) {
  start();
  // 262,130 bytes in compact form: valid as sent, 20 bytes more with its revision.
  Json doc = json::parse(R"({"v": 1, "pad": ""})").value();
  // The document with an empty pad takes 16 bytes, so the pad gets 262,114 letters. The save then
  // adds ,"rev":1800000000123 which is 20 bytes, and makes it 262,150.
  doc["pad"] = std::string(262130 - json::compact(doc).size(), 'x');
  // Proves that the document passes as sent, so the refusal below can only come from a check made
  // after the revision is added.
  ASSERT_TRUE(validate_rules(doc));
  Json body = Json::object();
  body["rules"] = doc;
  auto r = post("/rules", json::compact(body));
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.body, R"({"error":"слишком большой файл правил"})");
  EXPECT_FALSE(std::filesystem::exists(cached()));
}

TEST_F(RulesSave, info_lists_revision_source_copy_account_and_language_in_order) {
  auto dev = dir.path() / "web";
  start(dev);
  auto info = get("/rules/info");
  EXPECT_EQ(info.status, 200);
  uint64_t built_in = rules_rev(embedded_rules());
  // The answer is compared as text, so the order of the fields counts. Without a linked account
  // the server shown is the built-in address, and "dev" is false while the developer file does not
  // exist.
  EXPECT_EQ(info.body, fmt::format(R"({{"rev":{0},"source":"embedded","dev":false,"linked":false,"admin":false,)"
                                   R"("server":"{1}","lang":"ru","embeddedRev":{0}}})",
                                   built_in, kBuiltinServiceUrl));

  test::write_text(dev / "data/display-rules.json", R"({"v": 1})");
  running.server->online.set(OnlineCfg{"http://127.0.0.1:9/base//", "tok", "Имя", true});
  running.server->lang.set("zh");
  ASSERT_EQ(post("/rules", R"({"rules": {"v": 1}})").status, 200);
  info = get("/rules/info");
  EXPECT_EQ(info.body, fmt::format(R"({{"rev":{},"source":"dev","dev":true,"linked":true,"admin":true,)"
                                   R"("server":"http://127.0.0.1:9/base","lang":"zh","embeddedRev":{}}})",
                                   kNow, built_in));
}

}  // namespace
}  // namespace skryer
