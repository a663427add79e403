#include <gtest/gtest.h>

#include <set>
#include <string>

#include "json/json.h"
#include "rules/document.h"
#include "rules/store.h"
#include "support/test_support.h"
#include "util/embedded.h"

namespace skryer {
namespace {

// Applies a case's building steps: fill a list, nest a value, pad to a size.
Json build_case_document(const Json& c) {
  Json doc = c.at("doc");
  if (const Json* repeat = json::member(c, "repeat")) {
    Json& list = doc.at(Json::json_pointer(repeat->at("at").get<std::string>()));
    while (list.size() < repeat->at("count").get<size_t>()) list.push_back(repeat->at("item"));
  }
  if (const Json* nest = json::member(c, "nest")) {
    Json& target = doc.at(Json::json_pointer(nest->at("at").get<std::string>()));
    Json value = std::move(target);
    for (size_t i = 0; i < nest->at("depth").get<size_t>(); ++i) {
      Json outer = Json::array();
      outer.push_back(std::move(value));
      value = std::move(outer);
    }
    target = std::move(value);
  }
  if (const Json* pad_to = json::member(c, "padTo")) {
    doc["pad"] = "";
    size_t size = json::compact(doc).size();
    doc["pad"] = std::string(pad_to->get<size_t>() - size, 'x');
  }
  return doc;
}

TEST(RulesValidation, agrees_with_the_shared_case_table) {
  auto table = json::parse(test::read_text(SKRYER_FIXTURES "/rules/validator_cases.json"));
  ASSERT_TRUE(table);
  const Json& cases = table->at("cases");
  ASSERT_GT(cases.size(), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    Json doc = build_case_document(c);
    auto result = validate_rules(doc);
    const Json& expected = c.at("program");
    if (expected.is_null()) {
      ASSERT_TRUE(result) << result.error();
      if (const Json* rev = json::member(c, "rev")) {
        EXPECT_EQ(*result, rev->get<uint64_t>());
      }
    } else {
      ASSERT_FALSE(result) << "passed with revision " << *result;
      EXPECT_EQ(result.error(), expected.get<std::string>());
    }
  }
}

TEST(RulesValidation, every_refusal_reads_in_english_for_the_log_with_its_path_kept) {
  auto table = json::parse(test::read_text(SKRYER_FIXTURES "/rules/validator_cases.json"));
  ASSERT_TRUE(table);
  auto cyrillic = [](const std::string& text) {
    for (unsigned char c : text)
      if (c == 0xD0 || c == 0xD1) return true;
    return false;
  };
  for (const auto& c : table->at("cases")) {
    auto result = validate_rules(build_case_document(c));
    if (result) continue;
    std::string english = rules_message_in_english(result.error());
    SCOPED_TRACE(result.error());
    EXPECT_FALSE(cyrillic(english)) << english;
    size_t colon = result.error().rfind(": ");
    if (colon != std::string::npos) {
      EXPECT_EQ(english.substr(0, colon + 2), result.error().substr(0, colon + 2));
    }
  }
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"v: ожидается 1", "v: expected 1"},
      {"не объект", "not an object"},
      {"party.layout.rows[0].take: виды из skills/items/cons",
       "party.layout.rows[0].take: kinds from skills/items/cons"},
      {"слишком большой файл правил", "rules file too large"},
      // The exchange's own texts go through to_english.
      {"сервер ответил 503", "server returned 503"},
      {"непонятный ответ сервера", "unexpected server response"},
  };
  for (const auto& c : cases) EXPECT_EQ(rules_message_in_english(c.in), c.out);
}

TEST(RulesValidation, revision_is_read_only_from_a_non_negative_whole_rev) {
  struct Case {
    const char* doc;
    uint64_t rev;
  };
  const Case cases[] = {
      {R"({"rev": 42})", 42},  {R"({"rev": 18446744073709551615})", 18446744073709551615ull},
      {R"({"rev": 0})", 0},    {R"({"rev": -5})", 0},
      {R"({"rev": 7.0})", 0},  {R"({"rev": "7"})", 0},
      {R"({"rev": null})", 0}, {R"({})", 0},
      {R"([{"rev": 7}])", 0},  {R"(7)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    auto doc = json::parse(c.doc);
    ASSERT_TRUE(doc);
    EXPECT_EQ(rules_rev(*doc), c.rev);
  }
}

TEST(RulesValidation, key_lists_hold_only_short_lower_case_ascii_keys) {
  struct Case {
    const char* value;
    bool key_list;
  };
  const Case cases[] = {
      {R"([])", true},
      {R"(["magic_stick", "item2", "_"])", true},
      {R"(["Magic_Stick"])", false},
      {R"(["magic stick"])", false},
      {R"([""])", false},
      {R"(["мечь"])", false},
      {R"(["tango", 1])", false},
      {R"(["tango", null])", false},
      {R"("tango")", false},
      {R"({"0": "tango"})", false},
      {R"(null)", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    auto value = json::parse(c.value);
    ASSERT_TRUE(value);
    EXPECT_EQ(is_key_list(*value), c.key_list);
  }
  EXPECT_TRUE(is_key_list(Json::array({std::string(64, 'a')})));
  EXPECT_FALSE(is_key_list(Json::array({std::string(65, 'a')})));
  EXPECT_FALSE(is_key_list(Json::array({std::string("ab\0c", 4)})));
}

TEST(BuiltInRules, is_stored_pretty_with_a_final_line_break_and_validates) {
  auto text = embedded_file("data/display-rules.json");
  ASSERT_TRUE(text);
  EXPECT_EQ(text->size(), 8792u);
  Json doc = embedded_rules();
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(json::pretty(doc) + "\n", *text);
  EXPECT_EQ(json::compact(doc).size(), 4700u);
  auto validated = validate_rules(doc);
  ASSERT_TRUE(validated) << validated.error();
  EXPECT_EQ(*validated, 1789828942719u);
  EXPECT_EQ(rules_rev(doc), 1789828942719u);
}

std::vector<std::string> member_names(const Json& object) {
  std::vector<std::string> names;
  for (auto it = object.begin(); it != object.end(); ++it) names.push_back(it.key());
  return names;
}

TEST(BuiltInRules, keeps_its_member_order_and_key_lists) {
  Json doc = embedded_rules();
  using Names = std::vector<std::string>;
  EXPECT_EQ(member_names(doc), (Names{"v", "rev", "consOrder", "party", "history", "me"}));
  EXPECT_EQ(member_names(doc["party"]), (Names{"layout", "skills", "items", "cons"}));
  EXPECT_EQ(member_names(doc["history"]), (Names{"layout", "items", "cons", "skills"}));
  EXPECT_EQ(member_names(doc["party"]["items"]), (Names{"default", "rules", "inventory"}));
  EXPECT_EQ(member_names(doc["history"]["items"]), (Names{"default", "max", "bigCost", "rules"}));
  EXPECT_EQ(member_names(doc["party"]["layout"]), (Names{"rowMax", "rows", "collapse", "overflowUp", "cut"}));
  for (const char* section : {"party", "history"}) {
    for (const auto& [kind, record] : doc[section].items()) {
      if (kind == "layout") continue;
      for (const auto& rule : record["rules"]) {
        SCOPED_TRACE(rule["name"].get<std::string>());
        EXPECT_EQ(member_names(rule), (Names{"name", "then", "if"}));
      }
    }
  }
  // The two long name lists: distinct keys, as many as the labels promise.
  struct List {
    const Json& names;
    size_t count;
  };
  const List lists[] = {{doc["party"]["skills"]["rules"][0]["if"]["names"], 47},
                        {doc["party"]["items"]["rules"][4]["if"]["names"], 44},
                        {doc["consOrder"], 12}};
  for (const auto& list : lists) {
    EXPECT_TRUE(is_key_list(list.names));
    std::set<std::string> distinct(list.names.begin(), list.names.end());
    EXPECT_EQ(list.names.size(), list.count);
    EXPECT_EQ(distinct.size(), list.count);
  }
}

TEST(BuiltInRules, is_the_answer_of_the_embedded_route) {
  auto answer = rules_embedded_json();
  ASSERT_TRUE(answer);
  EXPECT_TRUE(json::equal(*answer, embedded_rules()));
}

}  // namespace
}  // namespace skryer
