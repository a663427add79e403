// "/data/", "/icons/" and "/heroicons/" served by a real server over loopback.
#include <gtest/gtest.h>

#include "data/files.h"
#include "support/test_server.h"
#include "support/test_support.h"
#include "util/embedded.h"

namespace skryer {
namespace {

// Starts a real server with at most one folder set, fetches paths over a raw loopback connection
// and compares status, headers and body with files written by the test or with the copies embedded
// in the program. The three routes differ in which source wins: under "/data/" a developer file
// goes before the embedded one, under "/icons/" the embedded one goes before the folder, and
// "/heroicons/" has the folder alone. Files can change while the server runs, and the next request
// sees it.
test::Response get(uint16_t port, const std::string& path) {
  return test::parse_response(test::raw_exchange(port, test::make_get(port, path)));
}

// The line breaks on both sides make it match a whole header line, not a part of a longer one. The
// status line has no break before it and so can't match.
bool has_line(const test::Response& r, const std::string& line) {
  return r.head.find("\r\n" + line + "\r\n") != std::string::npos;
}

// The name must be one that is embedded, since the result is dereferenced unchecked.
std::string built_in(const std::string& path) { return std::string(*embedded_file(path)); }

// A server that has only the one folder under test.
test::RunningServer serve(std::filesystem::path http::ServerFolders::*field, const std::filesystem::path& dir) {
  // The member pointer picks the folder to set; the others stay empty.
  http::ServerFolders folders;
  folders.*field = dir;
  return test::start_test_server(std::move(folders));
}

test::RunningServer serve_dev(const std::filesystem::path& dev) {
  http::ServerFolders folders;
  folders.dev_dir = dev;
  return test::start_test_server(std::move(folders));
}

TEST(DataRoutes, developer_copy_wins_while_it_exists_then_the_built_in_copy_answers) {
  test::TempDir dev;
  const auto copy = dev.path() / "data" / "heroes.json";
  // Deliberately broken JSON: the route has to send the file's bytes as they are, without parsing
  // them.
  test::write_text(copy, "{ not json at all");
  auto s = serve_dev(dev.path());

  auto r = get(s.port, "/data/heroes.json");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "{ not json at all");
  EXPECT_TRUE(has_line(r, "Content-Type: application/json"));
  // Not cached, so a changed developer copy shows on the next load.
  EXPECT_TRUE(has_line(r, "Cache-Control: no-store"));

  // Removed under the running server: the choice between the copies is made at each request, not
  // at start.
  std::filesystem::remove(copy);
  r = get(s.port, "/data/heroes.json");
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, built_in("data/heroes.json"));

  // A developer folder may carry a data file the program does not ship.
  test::write_text(dev.path() / "data" / "notes.json", "[]");
  EXPECT_EQ(get(s.port, "/data/notes.json").body, "[]");
}

TEST(DataRoutes, built_in_files_answer_and_other_names_get_404) {
  auto s = test::start_test_server();
  for (const char* name :
       {"heroes.json", "items-min.json", "abilities-min.json", "item-library.json", "hero-variants.json"}) {
    auto r = get(s.port, std::string("/data/") + name);
    EXPECT_EQ(r.status, 200) << name;
    EXPECT_EQ(r.body, built_in(std::string("data/") + name)) << name;
  }
  // Names are case-sensitive and limited to what the route knows. "/data/icons/skull.png" fails
  // although that file is embedded under this very path: it is served only as "/icons/skull.png".
  for (const char* path : {"/data/items.json", "/data/icons.json", "/data/Heroes.json", "/data/heroes.txt",
                           "/data/icons/skull.png", "/data/.hidden.json", "/data/"}) {
    auto r = get(s.port, path);
    EXPECT_EQ(r.status, 404) << path;
    EXPECT_EQ(r.body, "") << path;
  }
}

TEST(DataRoutes, ui_icons_are_always_built_in_and_downloaded_icons_are_served) {
  test::TempDir icons;
  // Has the name of an embedded icon and must lose to it, the reverse of the developer copy under
  // "/data/".
  test::write_text(icons.path() / "glyph.png", "a downloaded file named like the glyph");
  test::write_text(icons.path() / "blink.png", "blink icon bytes");
  auto s = serve(&http::ServerFolders::icons_dir, icons.path());

  auto glyph = get(s.port, "/icons/glyph.png");
  EXPECT_EQ(glyph.status, 200);
  EXPECT_EQ(glyph.body, built_in("data/icons/glyph.png"));
  EXPECT_TRUE(has_line(glyph, "Content-Type: image/png"));
  // 604800 seconds are seven days.
  EXPECT_TRUE(has_line(glyph, "Cache-Control: max-age=604800"));

  for (const char* name :
       {"skull.png", "aghs_scepter.png", "aghs_scepter_on.png", "aghs_shard.png", "aghs_shard_on.png"})
    EXPECT_EQ(get(s.port, std::string("/icons/") + name).body, built_in(std::string("data/icons/") + name)) << name;

  auto blink = get(s.port, "/icons/blink.png");
  EXPECT_EQ(blink.status, 200);
  EXPECT_EQ(blink.body, "blink icon bytes");

  // An icon in neither place, two with the wrong extension, and no name at all.
  for (const char* path : {"/icons/tango.png", "/icons/glyph.svg", "/icons/aghs_scepter.svg", "/icons/"})
    EXPECT_EQ(get(s.port, path).status, 404) << path;
}

TEST(DataRoutes, hero_portraits_come_only_from_the_portrait_folder) {
  test::TempDir portraits;
  test::write_text(portraits.path() / "pudge__alt.png", "a portrait the user added");
  test::write_text(portraits.path() / "axe.png", "downloaded axe");
  // Only the portrait folder is set, so a portrait asked for as an item icon below has nowhere to
  // come from.
  auto s = serve(&http::ServerFolders::heroicons_dir, portraits.path());

  auto pudge = get(s.port, "/heroicons/pudge__alt.png");
  EXPECT_EQ(pudge.status, 200);
  EXPECT_EQ(pudge.body, "a portrait the user added");
  EXPECT_TRUE(has_line(pudge, "Cache-Control: max-age=604800"));
  EXPECT_EQ(get(s.port, "/heroicons/axe.png").body, "downloaded axe");

  // No portrait is built in: one that is not in the folder is missing.
  EXPECT_EQ(get(s.port, "/heroicons/wisp__alt.png").status, 404);
  // A numbered variant gets no fallback to another portrait either.
  EXPECT_EQ(get(s.port, "/heroicons/drow_ranger__alt1.png").status, 404);
  // Item icons and portraits live in different folders.
  EXPECT_EQ(get(s.port, "/icons/axe.png").status, 404);
}

}  // namespace
}  // namespace skryer
