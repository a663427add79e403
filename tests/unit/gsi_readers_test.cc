/*
 * Pins how the low-level readers turn loosely typed game packets into values: text, whole numbers,
 * decimals, team-keyed shapes, the first slot of a team's half, and the parsed chat events. Most
 * tests are tables of JSON literals, where an empty literal stands for a missing value and reaches
 * the reader as a null pointer. The table rows run independently and name their input on failure,
 * so one broken row does not hide the others.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "gsi/readers.h"

namespace skryer {
namespace {

// Dereferences the parse result unchecked, so each literal passed in must be valid JSON.
Json parse(const char* text) { return *json::parse(text); }

// Each case reads {"v": ...}.v, or an absent value when the text is empty.
struct Read {
  const char* value;
  // The returned pointer aims into the caller's holder, so the holder has to outlive the reader
  // call; the loops declare a new one for each row.
  const Json* get(Json& holder) const {
    if (!*value) return nullptr;
    holder = parse(value);
    return &holder;
  }
};

// A null pointer gives "undefined", which stays distinct from a JSON null. 5 and 5.0 keep their
// different spellings, and 18446744073709551615 keeps every digit, which a trip through double
// would round away.
TEST(GsiReaders, value_as_text_writes_numbers_as_the_json_writer_does) {
  struct Case {
    Read in;
    const char* text;
  };
  const Case cases[] = {
      {{""}, "undefined"},
      {{"\"abc\""}, "\"abc\""},
      {{"5"}, "5"},
      {{"5.0"}, "5.0"},
      {{"-12"}, "-12"},
      {{"0.1"}, "0.1"},
      {{"198.5"}, "198.5"},
      {{"1e300"}, "1e+300"},
      {{"null"}, "null"},
      {{"true"}, "true"},
      {{"{\"a\": [1, 2]}"}, "{\"a\":[1,2]}"},
      {{"18446744073709551615"}, "18446744073709551615"},
  };
  for (const auto& c : cases) {
    Json holder;
    EXPECT_EQ(value_as_text(c.in.get(holder)), c.text) << c.in.value;
  }
}

// The value is filled in even when the flag is false: 3.5 gives {false, 3} and -3.5 gives {false,
// -3}, cut toward zero. A caller that needs an exact integer must therefore test the flag, not the
// value. Numbers beyond int64_t clamp to its limits and still count as whole, as 1e30 does.
TEST(GsiReaders, value_as_whole_truncates_numbers_and_refuses_the_rest) {
  struct Case {
    Read in;
    bool whole;
    int64_t value;
  };
  const Case cases[] = {
      {{"3"}, true, 3},
      {{"3.0"}, true, 3},
      {{"3.5"}, false, 3},
      {{"-3.5"}, false, -3},
      {{"-0.0"}, true, 0},
      {{"\"3\""}, false, 0},
      {{"null"}, false, 0},
      {{"true"}, false, 0},
      {{""}, false, 0},
      {{"1e30"}, true, INT64_MAX},
      {{"-1e30"}, true, INT64_MIN},
      {{"18446744073709551615"}, true, INT64_MAX},
  };
  for (const auto& c : cases) {
    Json holder;
    WholeNumber w = value_as_whole(c.in.get(holder));
    EXPECT_EQ(w.whole, c.whole) << c.in.value;
    EXPECT_EQ(w.value, c.value) << c.in.value;
  }
}

// Surrounding blanks, a leading plus and a bare dot on one side of the digits are accepted, but
// the entire text must be a number: "1e" and "2 3" give nothing. Hex such as "0x10" is refused
// although strtod would read it, and 1e400 overflows to infinity instead of failing.
TEST(GsiReaders, value_as_number_reads_numbers_and_whole_decimal_texts) {
  struct Case {
    Read in;
    std::optional<double> number;
  };
  const Case cases[] = {
      {{"2"}, 2.0},
      {{"-2.25"}, -2.25},
      {{"\" 2 \""}, 2.0},
      {{"\"\\t+1.5e3\\n\""}, 1500.0},
      {{"\".5\""}, 0.5},
      {{"\"5.\""}, 5.0},
      {{"\"-0\""}, -0.0},
      {{"\"1e400\""}, INFINITY},
      {{"\"-Infinity\""}, -INFINITY},
      {{"\"INF\""}, INFINITY},
      {{"\"two\""}, std::nullopt},
      {{"\"\""}, std::nullopt},
      {{"\".\""}, std::nullopt},
      {{"\"1e\""}, std::nullopt},
      {{"\"0x10\""}, std::nullopt},
      {{"\"2 3\""}, std::nullopt},
      {{"\"infinit\""}, std::nullopt},
      {{"null"}, std::nullopt},
      {{"[2]"}, std::nullopt},
      {{""}, std::nullopt},
  };
  for (const auto& c : cases) {
    Json holder;
    EXPECT_EQ(value_as_number(c.in.get(holder)), c.number) << c.in.value;
  }
  // NaN never equals itself, so it cannot be a row in the table above.
  Json nan_text = "NaN";
  auto nan = value_as_number(&nan_text);
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan(*nan));
}

// One key that is not "team" plus digits spoils the object, and so does an object with no keys.
// The values under the keys do not matter, as {"team10": 1} shows.
TEST(GsiReaders, is_team_keyed_needs_only_team_digit_keys) {
  struct Case {
    Read in;
    bool keyed;
  };
  const Case cases[] = {
      {{"{}"}, false},
      {{"{\"team2\": {}, \"team3\": {}}"}, true},
      {{"{\"team10\": 1}"}, true},
      {{"{\"team\": {}}"}, false},
      {{"{\"team2\": {}, \"name\": \"x\"}"}, false},
      {{"{\"Team2\": {}}"}, false},
      {{"{\"team2a\": {}}"}, false},
      {{"[{\"team2\": {}}]"}, false},
      {{"\"team2\""}, false},
      {{""}, false},
  };
  for (const auto& c : cases) {
    Json holder;
    EXPECT_EQ(is_team_keyed(c.in.get(holder)), c.keyed) << c.in.value;
  }
}

// The base is the first slot of the half: 0 for Radiant, 5 for Dire.
TEST(GsiReaders, team_base_slot_reads_the_team_name_in_any_case) {
  struct Case {
    const char* player;
    std::optional<int64_t> base;
  };
  const Case cases[] = {
      {R"({"team_name": "radiant"})", 0},
      {R"({"team_name": "Dire"})", 5},
      {R"({"team_name": "RADIANT"})", 0},
      {R"({"team_name": "spectator"})", std::nullopt},
      {R"({"team_name": ""})", std::nullopt},
      {R"({"team_name": 2})", std::nullopt},
      {R"({})", std::nullopt},
      {R"("radiant")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(team_base_slot(json::Document::from_json(parse(c.player))), c.base) << c.player;
}

TEST(GsiReaders, packet_events_keeps_parsed_chat_events_in_order_and_skips_the_rest) {
  // The raw string keeps the backslashes, so each "data" text holds JSON of its own that needs a
  // second parse. Only A, [1] and E survive: B has another event type, C is an object instead of a
  // text, and D has trailing characters. The array [1] stays because the payload need not be an
  // object.
  Json packet = parse(R"({"events": [
    {"event_type": "generic_event", "data": "{\"type\":\"A\"}"},
    {"event_type": "generic_event", "data": "{not json"},
    {"event_type": "roshan_killed", "data": "{\"type\":\"B\"}"},
    {"event_type": "generic_event", "data": {"type": "C"}},
    {"event_type": "generic_event"},
    "generic_event",
    {"event_type": "generic_event", "data": " [1] "},
    {"event_type": "generic_event", "data": "{\"type\":\"D\"} trailing"},
    {"event_type": "generic_event", "data": "{\"type\":\"E\"}"}
  ]})");
  auto events = packet_events(json::Document::from_json(packet));
  // Must stop the test on a wrong count, since the lines below index the result.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(json::compact(events[0]), R"({"type":"A"})");
  EXPECT_EQ(json::compact(events[1]), "[1]");
  EXPECT_EQ(json::compact(events[2]), R"({"type":"E"})");

  // An "events" value that is not an array, or a packet that is not an object, gives an empty list
  // and no error.
  for (const char* other : {R"({"events": {}})", R"({"events": "x"})", "[]", "null", "{}"})
    EXPECT_TRUE(packet_events(json::Document::from_json(parse(other))).empty()) << other;
}

}  // namespace
}  // namespace skryer
