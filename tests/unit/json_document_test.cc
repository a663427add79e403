// The packet document and the compact writer against the library: every
// text is accepted or refused alike, gives the same values (kinds of numbers,
// float bits, key order) and the same compact and pretty texts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "json/document.h"
#include "json/fast_json.h"
#include "json/shared_json.h"

namespace skryer {
namespace {

// Same kinds all the way down, floats by their bits, objects in order.
::testing::AssertionResult same_tree(const Json& a, const Json& b, const std::string& where = "$") {
  // The kind is compared before any value, so 1 against 1.0, or a signed against an unsigned
  // integer, already fails here. The branches below can therefore look at a alone to choose how
  // both are compared.
  if (a.type() != b.type())
    return ::testing::AssertionFailure() << where << ": kind " << a.type_name() << " vs " << b.type_name();
  if (a.is_number_float()) {
    // The bits are compared because == calls 0.0 and -0.0 equal, and a lost sign would then go
    // unnoticed.
    double x = a.get<double>(), y = b.get<double>();
    if (std::memcmp(&x, &y, sizeof x) != 0) return ::testing::AssertionFailure() << where << ": " << x << " vs " << y;
  } else if (a.is_array()) {
    if (a.size() != b.size()) return ::testing::AssertionFailure() << where << ": array sizes differ";
    // Each step down extends the path, so a difference deep inside is reported with its place,
    // such as $.a[1].
    for (size_t i = 0; i < a.size(); ++i)
      if (auto r = same_tree(a[i], b[i], where + "[" + std::to_string(i) + "]"); !r) return r;
  } else if (a.is_object()) {
    // The walk below tests only ia against its end, so equal sizes are what keep ib from running
    // past its own.
    if (a.size() != b.size()) return ::testing::AssertionFailure() << where << ": object sizes differ";
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
      // Keys are matched by position, not looked up: {"a":1,"b":2} and {"b":2,"a":1} are different
      // trees here.
      if (ia.key() != ib.key())
        return ::testing::AssertionFailure() << where << ": key " << ia.key() << " vs " << ib.key();
      if (auto r = same_tree(ia.value(), ib.value(), where + "." + ia.key()); !r) return r;
    }
  } else if (a != b) {
    // What is left is null, booleans, strings and integers, already known to be of one kind, so
    // the library's own comparison is exact.
    return ::testing::AssertionFailure() << where << ": values differ";
  }
  return ::testing::AssertionSuccess();
}

// Whether the reader kept the compact text; when it did, it must be the
// library's.
enum class Kept { kAny, kYes };

// Reads the text with both parsers and requires the same verdict; if both accept it, every way out
// of the document is compared with the library's tree: converted tree, kept text, written text,
// pretty text, equality and the shared value. A failed ASSERT leaves only this helper, so a
// caller's loop goes on with its next text.
void expect_like_library(const std::string& text, Kept kept = Kept::kAny) {
  SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) + "..." : text);
  auto expected = json::parse(text);
  auto got = json::Document::parse(text);
  ASSERT_EQ(got.has_value(), expected.has_value());
  // Agreeing on a refusal is a pass, and neither result may be dereferenced after it.
  if (!expected) return;
  Json tree = json::to_json(*got);
  EXPECT_TRUE(same_tree(tree, *expected));
  json::PooledText room;
  auto read_compact = got->kept_compact(room);
  // With kAny a missing kept text is fine, but one that is present is still compared below. Only
  // kYes makes its absence a failure.
  if (kept == Kept::kYes) {
    EXPECT_TRUE(read_compact);
  }
  if (read_compact) {
    EXPECT_EQ(*read_compact, json::compact(*expected));
  }
  EXPECT_EQ(json::compact(*got), json::compact(*expected));
  // The pretty text is made from the converted tree, so this also checks what to_json passed on.
  EXPECT_EQ(json::pretty(tree), json::pretty(*expected));
  EXPECT_TRUE(json::equal(*got, *expected));
  // The fast writer gets the library's own tree here, so a fault in it shows apart from any fault
  // in the document reader.
  EXPECT_EQ(json::compact_fast(*expected), json::compact(*expected));
  // This moves the document out of got, so it has to stay after every other use of it.
  SharedJson stored(std::move(*got));
  EXPECT_EQ(stored.compact_text(), json::compact(*expected));
}

TEST(JsonDocument, numbers_read_and_write_like_the_library) {
  // The long integers sit on both sides of the 64-bit limits: 18446744073709551615 is the largest
  // unsigned value and ...616 no longer fits; -9223372036854775808 is the smallest signed value
  // and ...809 no longer fits. The exponents do the same for doubles: 1e-400 is too small and
  // 1e400 too large for one.
  for (const char* text :
       {"0", "-0", "7", "-7", "18446744073709551615", "18446744073709551616", "-9223372036854775808",
        "-9223372036854775809", "123456789012345678901234567890", "-123456789012345678901234567890", "1.5", "-0.0",
        "0.1", "1e5", "1E+2", "2.5e-3", "1e-400", "-4.9e-324", "1.7976931348623157e308", "1e400", "-1e400", "12.0",
        "100000000000000000000.0", "1e21", "3.14159265358979323846",
        // Not numbers.
        "01", "-01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1.5.2", "Infinity", "NaN", "--1"}) {
    // The same token is read alone, in an array and as a member's value, because its end is found
    // differently: at the end of the input, at ] or at }.
    expect_like_library(text);
    expect_like_library(std::string("[") + text + "]");
    expect_like_library(std::string(R"({"n":)") + text + "}");
  }
  // A fraction whose form is longer than it was written leaves the compact
  // text to the writer, however much room the rest would have left.
  for (const char* text : {"[1e5]", "[1e15,\"long enough to hold it\"]", "{\"n\":1E+2}"}) {
    auto doc = json::Document::parse(text);
    json::PooledText room;
    EXPECT_FALSE(doc->kept_compact(room)) << text;
    // Without a kept text the writer has to give the library's form by itself.
    EXPECT_EQ(json::compact(*doc), json::compact(*json::parse(text))) << text;
  }
}

TEST(JsonDocument, strings_read_and_write_like_the_library) {
  for (const char* text :
       {R"("plain")", R"("")", R"("q\"b\\s\/")", R"("\b\f\n\r\t")", R"("\u00e9\u4E2D")", R"("\u0000x")",
        R"("\u001f\u007f")", R"("\ud83d\ude00")", "\"Скрайер 中 😀\"", "\"\x7f\"",
        // Double-encoded UTF-8, as the game sends player names.
        "\"\xC3\x90\xC2\xA1\"",
        // Refused: lone or reversed surrogates, bad escapes, raw control
        // characters, bytes that are not UTF-8, an open string.
        R"("\ud83d")", R"("\ud83dx")", R"("\ude00")", R"("\ud83d\u0041")", R"("\x")", R"("\u12")", R"("\u12g4")",
        "\"a\tb\"", "\"a\nb\"", "\"\xC3\x28\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", "\"\xF4\x90\x80\x80\"",
        "\"\xF8\x88\x80\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"", R"("open)", R"("\)"}) {
    expect_like_library(text);
    expect_like_library(std::string(R"({"k":)") + text + "}");
    // The string now stands as a key, which has to be unescaped and checked just as a value is.
    expect_like_library(std::string("{") + text + ":1}");
  }
}

TEST(JsonDocument, containers_white_space_and_repeated_keys_like_the_library) {
  std::string many_keys = "{";
  for (int i = 0; i < 40; ++i) many_keys += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // many_keys still ends in a comma at this point, so the repeated members can be appended
  // directly; only afterwards does the closing brace replace that comma. Swapping the two steps
  // would make both texts invalid.
  std::string repeated_in_many = many_keys + R"("k3":"late","k0":[1]})";
  many_keys.back() = '}';
  // Past a few thousand keys repeats are found another way.
  std::string huge_keys = "{";
  for (int i = 0; i < 5000; ++i) huge_keys += "\"h" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  // The repeat is of the very last key, h4999, so all 5000 different keys have been read before it
  // turns up.
  std::string repeated_in_huge = huge_keys + R"("h4999":"late"})";
  huge_keys.back() = '}';
  // Texts with a NUL byte are built with an explicit length, since a string made from a bare
  // literal would stop at the NUL. In the last of them the NUL stands inside a string, where it is
  // a raw control character and not an end of input.
  for (const std::string& text :
       {std::string("{}"), std::string("[]"), std::string(" \t\r\n[ [ ] , { } ]\n"),
        std::string(R"({"b":1,"a":{"d":[true,false,null],"c":{}}})"), std::string(R"({"a":1,"b":2,"a":3})"),
        std::string(R"({"x":{"a":1,"a":{"n":2}},"y":[{"z":1,"z":2}]})"), many_keys, repeated_in_many, huge_keys,
        repeated_in_huge, std::string("\xEF\xBB\xBF{\"bom\":1}"),
        // Refused.
        std::string(""), std::string("  "), std::string("{} x"), std::string("{,}"), std::string("[1,]"),
        std::string(R"({"a":1,})"), std::string(R"({"a"})"), std::string(R"({"a" 1})"), std::string("{1:2}"),
        std::string("[1 2]"), std::string("{"), std::string("[[]"), std::string("]"), std::string("nul"),
        std::string("truex"), std::string("/*c*/{}"), std::string("\xEF\xBB{}"), std::string("\v{}"),
        // A NUL byte ends the input where a token could begin.
        std::string("{}\0x", 4), std::string("[1] \0]", 6), std::string("\0", 1), std::string("[\0]", 3),
        std::string("[1,\0", 4), std::string("\"a\0\"", 4)}) {
    expect_like_library(text);
  }
}

TEST(JsonDocument, nesting_is_limited_where_the_library_would_recurse_without_end) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(json::Document::parse(nested(json::kMaxParseDepth)));
  EXPECT_FALSE(json::Document::parse(nested(json::kMaxParseDepth + 1)));
  // Objects and arrays count towards the same limit: the brackets use it up, and the empty object
  // inside is one level too many.
  EXPECT_FALSE(
      json::Document::parse(std::string(json::kMaxParseDepth, '[') + "{}" + std::string(json::kMaxParseDepth, ']')));
  // Two million open brackets must come back as a plain refusal; a reader that called itself for
  // each of them would run out of stack first.
  EXPECT_FALSE(json::Document::parse(std::string(2'000'000, '[')));
}

TEST(JsonDocument, real_packets_read_and_write_like_the_library) {
  size_t seen = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SKRYER_TESTDATA) + "/gsi")) {
    if (entry.path().extension() != ".json") continue;
    // Binary mode hands over the bytes as they are stored, line ends included.
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    SCOPED_TRACE(entry.path().string());
    // The game's packets hold no repeated keys and no fractions that a
    // shorter form would grow: their compact text is the one read.
    expect_like_library(text.str(), Kept::kYes);
    ++seen;
  }
  // Without this bound the test would pass on a folder that holds no packets, having compared
  // nothing.
  EXPECT_GT(seen, 20u);
}

// Every accessor of every value in the document answers as the library's
// tree answers.
::testing::AssertionResult same_answers(const json::Value& v, const Json& j, const std::string& where = "$") {
  auto fail = [&](const char* what) { return ::testing::AssertionFailure() << where << ": " << what; };
  if (v.type() != j.type()) return fail("kind");
  // Scalars are asked too, and the equal sizes let the loop below advance both iterators while
  // testing only one.
  if (v.size() != j.size() || v.empty() != j.empty()) return fail("size");
  if (v.is_number() != j.is_number() || v.is_number_integer() != j.is_number_integer() ||
      v.is_number_unsigned() != j.is_number_unsigned() || v.is_structured() != j.is_structured())
    return fail("number kind");
  if (j.is_number()) {
    if (v.get<double>() != j.get<double>()) return fail("as double");
    // Integers are read through both signed and unsigned types, so the wrapped value has to agree
    // as well: -2 read as uint64_t is 18446744073709551614.
    if (j.is_number_integer() && (v.get<int64_t>() != j.get<int64_t>() || v.get<uint64_t>() != j.get<uint64_t>()))
      return fail("as integer");
  }
  if (j.is_boolean() && v.get<bool>() != j.get<bool>()) return fail("boolean");
  if (j.is_string() && (v.text() != j.get_ref<const std::string&>() || v.get<std::string>() != j.get<std::string>()))
    return fail("text");
  if (!j.is_structured()) return ::testing::AssertionSuccess();
  auto jt = j.begin();
  for (auto vt = v.begin(); vt != v.end(); ++vt, ++jt) {
    // key() may be called only on an object's iterator; the library throws for an array, hence the
    // condition.
    std::string at = where + "[" + (j.is_object() ? jt.key() : "") + "]";
    if (j.is_object()) {
      if (vt.key() != jt.key()) return fail("key order");
      // The lookup must lead to the very value the iterator stands on, not to an equal one, so
      // addresses are compared. This relies on keys being unique within an object.
      const json::Value* found = v.find(jt.key());
      if (!found || found != &vt.value() || !json::member(v, jt.key())) return fail("lookup");
    }
    if (auto r = same_answers(*vt, *jt, at); !r) return r;
  }
  // Asked of arrays and empty containers too, where a lookup has to come back empty-handed;
  // scalars have returned above.
  if (v.find("no such key") || v.contains("no such key")) return fail("missing key found");
  return ::testing::AssertionSuccess();
}

TEST(JsonDocument, every_value_answers_as_the_library_answers) {
  // The first text holds every kind of value, nested containers and a key written with an escape,
  // which must be found under its decoded name.
  std::vector<std::string> texts = {
      R"({"a":1,"b":-2,"c":2.5,"d":"x","e":true,"f":null,"g":[],"h":{},"i":[1,[2,{"j":"k"}]],"a\u00e9":"\n"})",
      R"([18446744073709551615,-9223372036854775808,1e300,0,-0,12.0])",
      R"("only")",
      "7",
      "null",
      "false"};
  for (const auto& entry : std::filesystem::recursive_directory_iterator(std::string(SKRYER_TESTDATA) + "/gsi")) {
    if (entry.path().extension() != ".json") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    texts.push_back(text.str());
  }
  for (const auto& text : texts) {
    auto doc = json::Document::parse(text);
    auto tree = json::parse(text);
    ASSERT_TRUE(doc && tree) << text.substr(0, 80);
    EXPECT_TRUE(same_answers(*doc, *tree)) << text.substr(0, 80);
  }
}

TEST(JsonDocument, removing_a_root_key_moves_the_last_member_into_its_place) {
  struct Case {
    const char* text;
    const char* key;
  };
  // Besides the first, middle and last member, the rows cover an only member, an absent key, and
  // roots that are not objects. In the last row only the root's b goes: the b inside a stays.
  const Case cases[] = {{R"({"a":1,"b":2,"c":3})", "a"},
                        {R"({"a":1,"b":2,"c":3})", "b"},
                        {R"({"a":1,"b":2,"c":3})", "c"},
                        {R"({"a":1})", "a"},
                        {R"({"a":1})", "x"},
                        {R"([1,2])", "a"},
                        {R"("a")", "a"},
                        {R"({"a":{"b":1},"b":2})", "b"}};
  for (const auto& c : cases) {
    auto doc = json::Document::parse(c.text);
    Json tree = *json::parse(c.text);
    EXPECT_EQ(doc->remove_key(c.key), json::remove_key(tree, c.key)) << c.text << " " << c.key;
    EXPECT_EQ(json::compact(*doc), json::compact(tree)) << c.text << " " << c.key;
    json::PooledText room;
    auto kept = doc->kept_compact(room);
    // Removal must not cost the document its kept text: it is required here even when the members
    // have changed places.
    ASSERT_TRUE(kept) << c.text;
    EXPECT_EQ(*kept, json::compact(tree)) << c.text << " " << c.key;
  }
  // The packet's own trim: three keys out, each time the last in its place.
  std::string packet = R"({"provider":{"n":1},"auth":{"token":"t"},"map":[1, 2],"previously":{"x":{}},"added":{},)"
                       R"( "player":"p","hero":{"a":"\u00e9"}})";
  // Traced: removing previously puts hero in its place, removing added then brings player there,
  // and removing auth moves player up again. That leaves provider, player, map, hero.
  auto doc = json::Document::parse(packet);
  Json tree = *json::parse(packet);
  for (const char* key : {"previously", "added", "auth"}) {
    doc->remove_key(key);
    json::remove_key(tree, key);
  }
  json::PooledText room;
  auto kept = doc->kept_compact(room);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, json::compact(tree));
  // The literal guards against the document and the library's tree being trimmed wrongly in the
  // same way.
  EXPECT_EQ(*kept, R"({"provider":{"n":1},"player":"p","map":[1,2],"hero":{"a":"é"}})");

  // As the game sends them, the three come last: the rest stays where it
  // was read, and its text is the one read, closed after the last member.
  std::string game = R"({"provider":{},"map":{"a":[1, "x"]},"previously":{"map":{}},"added":{},"auth":{"t":1}})";
  auto in_order = json::Document::parse(game);
  // Removing previously first pulls auth into its place; added is then last and simply goes, and
  // so does auth after it. provider and map never move.
  for (const char* key : {"previously", "added", "auth"}) in_order->remove_key(key);
  json::PooledText unused;
  auto text = in_order->kept_compact(unused);
  ASSERT_TRUE(text);
  EXPECT_EQ(*text, R"({"provider":{},"map":{"a":[1,"x"]}})");
  // An untouched room shows that the text was handed out without being built there.
  EXPECT_EQ(unused.size(), 0u);
}

TEST(JsonDocument, a_document_from_the_library_holds_the_same_value) {
  Json v = *json::parse(R"({"z":[1,-1,1.5,"s\u0001"],"a":{"b":null,"c":true}})");
  EXPECT_EQ(json::compact(json::Document::from_json(v)), json::compact(v));
  EXPECT_TRUE(json::Document::from_json(Json()).root().is_null());
  EXPECT_TRUE(json::Document().root().is_null());
  // Values that no JSON text holds come back as the text that the library writes.
  EXPECT_EQ(json::compact(json::Document::from_json(Json{{"nan", std::nan("")}})), R"({"nan":null})");
}

TEST(JsonDocument, compact_writer_matches_the_library_on_values_it_did_not_read) {
  Json v = Json::object();
  // The literal is split because a hex escape takes all the hex digits that follow it: "\xffb"
  // would be read as one number. The C3 at the end is a lead byte with nothing after it.
  v["bad utf8"] = std::string(
      "a\xff"
      "b\xC3");
  // The length is given explicitly and covers the six characters: three controls, a quote, a
  // backslash and a slash.
  v["controls"] = std::string("\x01\x1f\x7f\"\\/", 6);
  v["inf"] = std::numeric_limits<double>::infinity();
  v["nan"] = std::nan("");
  // The smallest signed integer has no positive counterpart, so a writer that simply negated it
  // would overflow.
  v["min"] = std::numeric_limits<int64_t>::min();
  v["max"] = std::numeric_limits<uint64_t>::max();
  v["floats"] = {0.0, -0.0, 1.0, 1e300, 5e-324, 0.30000000000000004, 123456.789};
  v["binary"] = Json::binary({1, 2, 3});
  EXPECT_EQ(json::compact_fast(v), json::compact(v));
}

TEST(JsonDocument, shared_value_writes_its_compact_text_once) {
  SharedJson none;
  EXPECT_EQ(none.compact_text(), "null");
  SharedJson packet(*json::parse(R"({"b":[1,2.0],"a":"é"})"));
  // The copy is taken before any text has been asked for, so the equal addresses below mean that
  // one text, written later, serves both.
  SharedJson share = packet;
  EXPECT_EQ(packet.compact_text(), R"({"b":[1,2.0],"a":"é"})");
  EXPECT_EQ(share.compact_text().data(), packet.compact_text().data());
  // Assigning a new value detaches packet alone; share must go on giving the old text.
  packet = Json::array();
  EXPECT_EQ(packet.compact_text(), "[]");
  EXPECT_EQ(share.compact_text(), R"({"b":[1,2.0],"a":"é"})");
}

}  // namespace
}  // namespace skryer
