#include <gtest/gtest.h>

#include "data/files.h"
#include "http/request.h"
#include "http/routes.h"
#include "http/server.h"
#include "platform/fake/fake_clock.h"

namespace skryer::http {
namespace {

class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string bytes, size_t chunk) : bytes_(std::move(bytes)), chunk_(chunk) {}
  long read(char* buffer, size_t size) override {
    size_t n = std::min({size, chunk_, bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return static_cast<long>(n);
  }

 private:
  std::string bytes_;
  size_t chunk_;
  size_t at_ = 0;
};

TEST(ContentLength, reads_digits_after_one_plus_and_zero_for_the_rest) {
  struct Case {
    const char* value;
    uint64_t length;
  };
  const Case cases[] = {
      {"173", 173}, {"+173", 173}, {"", 0},     {"+", 0},     {"-", 0},      {"-5", 0},
      {"12ab", 0},  {"1 2", 0},    {"++1", 0},  {"0", 0},     {"007", 7},
      {"18446744073709551615", 18446744073709551615ull}, {"18446744073709551616", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
}

TEST(RequestHead, parses_line_and_the_four_headers_whatever_the_chunking) {
  const std::string raw =
      "POST /gsi?x=1 HTTP/1.1\r\n"
      "HOST: LocalHost:3939\r\n"
      "content-type: application/json; charset=utf-8\r\n"
      "X-Overlay:  1 \r\n"
      "no colon here\r\n"
      "   \r\n"
      "Content-Length: 10\r\n"
      "content-length: +4\r\n"
      "\r\n"
      "body";
  for (size_t chunk : {1u, 3u, 8192u}) {
    MemorySource source(raw, chunk);
    BufferedReader reader(source);
    auto r = read_request_head(reader);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->method, "POST");
    EXPECT_EQ(r->path, "/gsi");
    EXPECT_EQ(r->host, "localhost:3939");
    EXPECT_TRUE(r->json);
    EXPECT_TRUE(r->overlay);
    EXPECT_EQ(r->content_length, 4u);  // the later header wins
    std::string body;
    ASSERT_TRUE(reader.read_exact(4, body));
    EXPECT_EQ(body, "body");
  }
}

TEST(RequestHead, header_values_that_do_not_count) {
  struct Case {
    const char* header;
    bool json;
    bool overlay;
  };
  const Case cases[] = {
      {"Content-Type: text/json", false, false},
      {"Content-Type: APPLICATION/JSON", false, false},
      {"Content-Type: application/jso", false, false},
      {"X-Overlay: 2", false, false},
      {"X-Overlay: 11", false, false},
      {"X-Overlay: 1", false, true},
  };
  for (const auto& c : cases) {
    MemorySource source(std::string("GET / HTTP/1.1\r\n") + c.header + "\r\n\r\n", 8192);
    BufferedReader reader(source);
    auto r = read_request_head(reader);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->json, c.json) << c.header;
    EXPECT_EQ(r->overlay, c.overlay) << c.header;
  }
}

TEST(RequestHead, odd_request_lines) {
  struct Case {
    std::string raw;
    bool readable;
    std::string method;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"GET\r\n\r\n", true, "GET", "/"},
      {"\r\n\r\n", true, "", "/"},
      {"", true, "", "/"},
      {"GET\t/state\u3000extra\r\n\r\n", true, "GET", "/state"},  // any Unicode white space splits
      {"GET /a%20b?q HTTP/1.1\n\n", true, "GET", "/a%20b"},      // not decoded
      {"GET /\xff HTTP/1.1\r\n\r\n", false, "", ""},               // not UTF-8
      {"GET / HTTP/1.1\r\nX: \xc3\r\n\r\n", false, "", ""},
  };
  for (const auto& c : cases) {
    MemorySource source(c.raw, 8192);
    BufferedReader reader(source);
    auto r = read_request_head(reader);
    ASSERT_EQ(r.has_value(), c.readable) << c.raw;
    if (!r) continue;
    EXPECT_EQ(r->method, c.method);
    EXPECT_EQ(r->path, c.path);
  }
}

TEST(RequestHead, overlong_lines_and_heads_close_the_connection) {
  const std::string long_value(kMaxLineBytes, 'v');
  struct Case {
    std::string raw;
    bool readable;
  };
  const std::vector<Case> cases = {
      {"GET /" + std::string(kMaxLineBytes, 'a') + " HTTP/1.1\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX: " + long_value + "\r\n\r\n", false},
      {"GET / HTTP/1.1\r\nX: " + long_value.substr(0, 60000) + "\r\n\r\n", true},
  };
  for (const auto& c : cases) {
    MemorySource source(c.raw, 8192);
    BufferedReader reader(source);
    EXPECT_EQ(read_request_head(reader).has_value(), c.readable) << c.raw.size();
  }
  std::string many = "GET / HTTP/1.1\r\n";
  while (many.size() <= kMaxHeadBytes) many += "X-Filler: " + std::string(1000, 'f') + "\r\n";
  MemorySource source(many + "\r\n", 8192);
  BufferedReader reader(source);
  EXPECT_FALSE(read_request_head(reader));
}

TEST(FileNames, only_plain_names_with_the_right_extension_pass) {
  struct Case {
    const char* name;
    const char* ext;
    bool ok;
  };
  const Case cases[] = {
      {"skull.png", ".png", true},  {"item_blink-2.png", ".png", true}, {"", ".png", false},
      {".hidden.png", ".png", false}, {"a b.png", ".png", false},      {"../x.png", ".png", false},
      {"a\\b.png", ".png", false},  {"c:x.png", ".png", false},        {"heroes.json", ".json", true},
      {"heroes.txt", ".json", false}, {"x.png", ".json", false},       {"a%20b.png", ".png", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_safe_file_name(c.name, c.ext), c.ok) << c.name;
}

TEST(ScreenHeroes, keeps_numbered_text_members_last_one_winning) {
  auto body = *json::parse(
      R"({"heroes":{"3":"npc_dota_hero_axe","x":"npc_dota_hero_lina","4":7,"+5":"a","05":"b","-":"c","":"d",
          "99999999999999999999":"e","-1":"f"}})");
  auto map = screen_heroes_map(body);
  EXPECT_EQ(map, (std::map<int64_t, std::string>{{-1, "f"}, {3, "npc_dota_hero_axe"}, {5, "b"}}));
  EXPECT_TRUE(screen_heroes_map(*json::parse(R"({"heroes":[1]})")).empty());
  EXPECT_TRUE(screen_heroes_map(Json(nullptr)).empty());
}

TEST(NowMs, is_zero_before_1970) {
  platform::ScopedFakeClock fake;
  fake.clock.set_system_ms(-5);
  EXPECT_EQ(now_ms(), 0u);
  fake.clock.set_system_ms(1700000000123);
  EXPECT_EQ(now_ms(), 1700000000123u);
}

}  // namespace
}  // namespace skryer::http
