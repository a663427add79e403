/*
 * Pins the JSON helpers to literal results: texts are parsed or values built, passed through one
 * helper, and the outcome is compared with a fixed text or verdict. Compact text is the usual
 * measure, since it shows key order, the kind of each number and replaced bytes at once. The cases
 * mark where the parsers differ: plain parsing lets a repeated key through, the unique one refuses
 * it, and the bounded one limits only the depth.
 */
#include <gtest/gtest.h>

#include "json/document.h"
#include "json/json.h"

namespace skryer {
namespace {

TEST(JsonForms, pretty_and_compact_keep_order_floats_and_utf8) {
  Json v = Json::object();
  v["zeta"] = 1.0;
  v["alpha"] = Json::array();
  v["name"] = "Скрайер 中";
  v["nested"] = {{"b", 2}, {"a", Json::object()}};
  EXPECT_EQ(json::compact(v), R"({"zeta":1.0,"alpha":[],"name":"Скрайер 中","nested":{"b":2,"a":{}}})");
  EXPECT_EQ(json::pretty(v),
            "{\n  \"zeta\": 1.0,\n  \"alpha\": [],\n  \"name\": \"Скрайер 中\",\n  \"nested\": {\n"
            "    \"b\": 2,\n    \"a\": {}\n  }\n}");
}

TEST(JsonForms, invalid_utf8_is_replaced_not_thrown) {
  Json v = std::string("a\xff" "b");
  // EF BF BD is U+FFFD, the replacement character; the b after the bad byte survives.
  EXPECT_EQ(json::compact(v), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(JsonForms, parse_rejects_trailing_text_and_detects_duplicates) {
  EXPECT_FALSE(json::parse("{} x"));
  EXPECT_FALSE(json::parse(""));
  EXPECT_TRUE(json::parse(" [1, 2] \n"));
  auto dup = json::parse(R"({"a":1,"b":2,"a":3})");
  ASSERT_TRUE(dup);
  // The later value wins but stays in the place where the key first stood.
  EXPECT_EQ(json::compact(*dup), R"({"a":3,"b":2})");
  // Repeats count within one object at any depth: the two c here clash, while the next text has
  // them in separate objects.
  EXPECT_FALSE(json::parse_unique(R"({"a":1,"b":{"c":1,"c":2}})"));
  EXPECT_TRUE(json::parse_unique(R"({"a":{"c":1},"b":{"c":2}})"));
  EXPECT_FALSE(json::parse_unique(R"({"a":1)"));
}

TEST(JsonForms, text_from_outside_nested_past_the_packet_bound_is_refused) {
  auto lists = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The object is a level of its own, so it wraps one list fewer to reach the same total depth.
  auto in_object = [&](size_t depth) { return "{\"a\":" + lists(depth - 1) + "}"; };
  struct Case {
    std::string text;
    bool read;
  };
  const Case cases[] = {
      {lists(json::kMaxParseDepth), true},
      {lists(json::kMaxParseDepth + 1), false},
      {in_object(json::kMaxParseDepth), true},
      {in_object(json::kMaxParseDepth + 1), false},
      {lists(100000), false},  // deep enough to end the process in any recursive copy
      {"[1, {\"b\": [2]}]", true},
      {"[1", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    EXPECT_EQ(json::parse_bounded(c.text).has_value(), c.read);
    EXPECT_EQ(json::parse_unique(c.text).has_value(), c.read);
  }
  auto read = json::parse_bounded(R"({"a":1,"a":2})");
  ASSERT_TRUE(read);
  EXPECT_EQ(json::compact(*read), R"({"a":2})");
}

TEST(JsonForms, equality_never_matches_integer_with_fraction) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // -1 and 18446744073709551615 have the same 64 bits, so comparing them raw would wrongly match.
  const Case cases[] = {
      {"1", "1.0", false},          {"1.0", "1.0", true},       {"-1", "18446744073709551615", false},
      {"5", "5", true},             {"[1,{\"a\":2}]", "[1,{\"a\":2}]", true},
      {"[1,{\"a\":2}]", "[1,{\"a\":2.0}]", false},
      {"{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1}", false},  // order counts
      {"null", "false", false},     {"\"x\"", "\"x\"", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json::equal(*json::parse(c.a), *json::parse(c.b)), c.equal) << c.a << " vs " << c.b;
  }
  // 5 as signed and as unsigned is the same integer.
  EXPECT_TRUE(json::equal(Json(int64_t{5}), Json(uint64_t{5})));
}

TEST(JsonForms, removal_moves_last_key_into_the_gap) {
  struct Case {
    const char* key;
    const char* after;
  };
  // Removing a puts d, the last member, in front of b; removing d itself moves nothing.
  const Case cases[] = {
      {"a", R"({"d":4,"b":2,"c":3})"},
      {"c", R"({"a":1,"b":2,"d":4})"},
      {"d", R"({"a":1,"b":2,"c":3})"},
      {"x", R"({"a":1,"b":2,"c":3,"d":4})"},
  };
  for (const auto& c : cases) {
    // Parsed anew for each row, because removal changes the value in place.
    Json v = *json::parse(R"({"a":1,"b":2,"c":3,"d":4})");
    json::remove_key(v, c.key);
    EXPECT_EQ(json::compact(v), c.after) << c.key;
    // The rebuilt object still finds its members by key.
    if (std::string(c.key) != "x") {
      EXPECT_EQ(v.find(c.key), v.end());
    }
  }
}

}  // namespace
}  // namespace skryer
