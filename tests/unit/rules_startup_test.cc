// The start-up choice among the built-in document, the developer copy and the
// cached copy, and the stored form of saved copies.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rules/copies.h"
#include "rules/document.h"
#include "support/test_support.h"

namespace skryer {
namespace {

// The revision the built-in document is expected to carry. The rows below derive the newer
// revisions from it, so a built-in document with another revision needs this number changed too.
const uint64_t kBuiltIn = 1789828942719;

// The revision is spliced in unquoted, as raw JSON text, so a row can also pass a fraction or a
// negative number, which a uint64_t could not carry. The "me" member is the mark by which a chosen
// copy is recognised later.
std::string doc_with_rev(const std::string& rev) { return R"({"v": 1, "rev": )" + rev + R"(, "me": {"every": 2}})"; }

// The document, then blanks up to `size` bytes: still the same valid document.
std::string padded_to(std::string doc, size_t size) {
  // The size must not be below the text's length, or resize would cut the document instead of
  // padding it.
  doc.resize(size, ' ');
  return doc;
}

TEST(StartupRules, takes_the_greater_revision_and_an_equal_one_only_over_the_built_in_document) {
  const std::string same = std::to_string(kBuiltIn);
  const std::string newer = std::to_string(kBuiltIn + 5);
  const std::string newest = std::to_string(kBuiltIn + 9);
  struct Case {
    const char* name;
    // When false, no developer folder is passed, even if the row writes a developer copy there.
    bool dev_in_use;
    std::optional<std::string> dev;     // the developer copy's text, nothing: no file
    std::optional<std::string> cached;  // the cached copy's text
    // "site" stands for the cached copy, "dev" for the developer copy, "embedded" for the built-in
    // document.
    const char* source;
    uint64_t rev;
  };
  // The fractional row and the "v": 2 row carry numbers above the built-in revision,
  // 1799999999999.5 and 1899999999999 against 1789828942719. They would win if they were accepted,
  // so "embedded" there shows a rejection and not a lost comparison.
  const Case cases[] = {
      {"no copies", true, std::nullopt, std::nullopt, "embedded", kBuiltIn},
      {"cached copy with the built-in revision", false, std::nullopt, doc_with_rev(same), "site", kBuiltIn},
      {"developer copy of that revision wins, the cached one is passed over", true, doc_with_rev(same),
       doc_with_rev(same), "dev", kBuiltIn},
      {"newer cached copy over the developer copy", true, doc_with_rev(newer), doc_with_rev(newest), "site",
       kBuiltIn + 9},
      {"newer developer copy over the cached copy", true, doc_with_rev(newest), doc_with_rev(newer), "dev",
       kBuiltIn + 9},
      {"older copies lose to the built-in document", true, doc_with_rev("5"), doc_with_rev("6"), "embedded", kBuiltIn},
      {"fractional revision fails validation", false, std::nullopt, doc_with_rev("1799999999999.5"), "embedded",
       kBuiltIn},
      {"negative revision fails validation", false, std::nullopt, doc_with_rev("-1799999999999"), "embedded", kBuiltIn},
      {"broken developer copy is passed over", true, std::string("{\"v\": 1, "), doc_with_rev(newer), "site",
       kBuiltIn + 5},
      {"invalid developer copy is passed over", true, R"({"v": 2, "rev": 1899999999999})", std::nullopt, "embedded",
       kBuiltIn},
      {"developer copy without the developer folder in use", false, doc_with_rev(newest), doc_with_rev(newer), "site",
       kBuiltIn + 5},
      {"cached copy as large as a copy may be", false, std::nullopt, padded_to(doc_with_rev(newer), kRulesFileMaxBytes),
       "site", kBuiltIn + 5},
      {"cached copy past that bound counts as damaged", false, std::nullopt,
       padded_to(doc_with_rev(newer), kRulesFileMaxBytes + 1), "embedded", kBuiltIn},
      {"developer copy past that bound counts as damaged", true, padded_to(doc_with_rev(newest), 50u << 20),
       doc_with_rev(newer), "site", kBuiltIn + 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new folder for each row keeps an earlier row's copies out of the choice.
    test::TempDir dir;
    auto dev = dir.path() / "web";
    auto data = dir.path() / "data";
    std::filesystem::create_directories(dev / "data");
    std::filesystem::create_directories(data);
    if (c.dev) test::write_text(dev / "data/display-rules.json", *c.dev);
    if (c.cached) test::write_text(data / "display-rules.json", *c.cached);
    ActiveRules chosen = choose_startup_rules(c.dev_in_use ? std::optional(dev) : std::nullopt, data);
    EXPECT_EQ(chosen.source, c.source);
    EXPECT_EQ(chosen.rev, c.rev);
    // The revision reported beside the document must agree with the one inside it.
    EXPECT_EQ(rules_rev(chosen.doc), c.rev);
    // The built-in document has its own content, so the mark is looked for only in a chosen copy.
    if (chosen.source != std::string("embedded")) { EXPECT_EQ(json::compact(chosen.doc["me"]), R"({"every":2})"); }
  }
}

TEST(StartupRules, a_folder_under_the_developer_copys_name_does_not_count) {
  test::TempDir dir;
  // The last part of the path is made as a folder too, so the name exists but is no file.
  std::filesystem::create_directories(dir.path() / "web/data/display-rules.json");
  EXPECT_FALSE(dev_rules_exist(dir.path() / "web"));
  // The "data" folder is not made, so there is no cached copy either and only the built-in
  // document is left.
  ActiveRules chosen = choose_startup_rules(dir.path() / "web", dir.path() / "data");
  EXPECT_EQ(chosen.source, "embedded");
}

TEST(StartupRules, logs_the_chosen_revision_and_source) {
  auto log = test::global_log_file();
  test::TempDir dir;
  test::write_text(dir.path() / "display-rules.json", doc_with_rev(std::to_string(kBuiltIn + 1)));
  choose_startup_rules(std::nullopt, dir.path());
  EXPECT_NE(test::read_text(log).find(fmt::format("INFO  display rules: rev {} (site)\n", kBuiltIn + 1)),
            std::string::npos);
}

TEST(SaveJson, writes_the_pretty_form_with_a_final_line_break_into_new_folders) {
  test::TempDir dir;
  auto doc = json::parse(R"({"v": 1, "rev": 7, "list": [], "name": "Правила"})");
  auto path = dir.path() / "a/b/display-rules.json";
  ASSERT_TRUE(save_json(path, *doc));
  EXPECT_EQ(test::read_text(path), "{\n  \"v\": 1,\n  \"rev\": 7,\n  \"list\": [],\n  \"name\": \"Правила\"\n}\n");
  // Replaced whole: nothing else is left in the folder.
  size_t entries = 0;
  // A temporary file left beside the result would make this count 2.
  for (auto& e : std::filesystem::directory_iterator(dir.path() / "a/b")) entries += e.is_regular_file() ? 1 : 0;
  EXPECT_EQ(entries, 1u);
}

TEST(SaveJson, gives_the_systems_text_when_the_folder_cannot_be_made) {
  test::TempDir dir;
  // A plain file in the middle of the path makes creating "file/sub" fail, whatever rights the
  // test runs with.
  test::write_text(dir.path() / "file", "x");
  auto r = save_json(dir.path() / "file/sub/display-rules.json", Json::object());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "Not a directory");
}

}  // namespace
}  // namespace skryer
