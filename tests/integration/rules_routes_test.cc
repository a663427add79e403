/*
 * Starts a real local server and checks what its routes for the display rules and their script
 * answer, down to the bytes and the content type. Each test sets up its own server, with a
 * developer folder or an active document where it needs one, and reads through the same small
 * helpers. The script is taken from the developer folder when a copy is there, while the data
 * route answers from the document in memory.
 */
#include <gtest/gtest.h>

#include <string>

#include "json/json.h"
#include "rules/document.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "util/embedded.h"

namespace skryer {
namespace {

test::Response get_path(uint16_t port, const std::string& path) {
  return test::parse_response(test::raw_exchange(port, test::make_get(port, path)));
}

// The line breaks on both sides make the whole header line match: a longer name ending the same
// way or a longer value does not count.
bool has_header(const test::Response& r, const std::string& line) {
  return r.head.find("\r\n" + line + "\r\n") != std::string::npos;
}

TEST(RulesRoutes, serve_the_built_in_engine_and_document) {
  auto s = test::start_test_server();

  auto script = get_path(s.port, "/rules.js");
  EXPECT_EQ(script.status, 200);
  EXPECT_TRUE(has_header(script, "Content-Type: text/javascript; charset=utf-8")) << script.head;
  EXPECT_EQ(script.body, *embedded_file("rules.js"));
  EXPECT_NE(script.body.find("DisplayRules"), std::string::npos);

  auto embedded = get_path(s.port, "/rules/embedded");
  EXPECT_EQ(embedded.status, 200);
  EXPECT_TRUE(has_header(embedded, "Content-Type: application/json")) << embedded.head;
  // The stored file is the pretty form plus its final line break.
  EXPECT_EQ(embedded.body + "\n", *embedded_file("data/display-rules.json"));
  auto doc = json::parse(embedded.body);
  ASSERT_TRUE(doc);
  // The same number as kBuiltIn in the exchange tests; a new embedded document has to change both.
  EXPECT_EQ(rules_rev(*doc), 1789828942719u);
}

TEST(RulesRoutes, serve_the_developer_copy_of_the_engine_when_there_is_one) {
  test::TempDir dev;
  test::write_text(dev.path() / "rules.js", "'use strict'; // developer copy\n");
  http::ServerFolders folders;
  folders.dev_dir = dev.path();
  auto s = test::start_test_server(folders);
  EXPECT_EQ(get_path(s.port, "/rules.js").body, "'use strict'; // developer copy\n");
}

TEST(RulesRoutes, data_route_answers_the_active_document_not_a_file) {
  test::TempDir dev;
  std::filesystem::create_directories(dev.path() / "data");
  // A decoy: if the route read the developer folder, revision 1 would come back instead of
  // 1800000000000.
  test::write_text(dev.path() / "data" / "display-rules.json", R"({"v": 1, "rev": 1})");
  http::ServerFolders folders;
  folders.dev_dir = dev.path();
  auto active = json::parse(R"({"v": 1, "rev": 1800000000000, "note": "активные", "me": {"stats": ["nw"]}})");
  ASSERT_TRUE(active);
  auto s = test::start_test_server(folders, ActiveRules{*active, "site", 1800000000000});

  auto r = get_path(s.port, "/data/display-rules.json");
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(has_header(r, "Content-Type: application/json")) << r.head;
  EXPECT_EQ(r.body, json::pretty(*active));
}

}  // namespace
}  // namespace skryer
