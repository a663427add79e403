/*
 * Checks how settings are written as JSON, read back, limited and kept on disk. The reader takes
 * records as objects or as positional arrays, fills in defaults for what is absent, and refuses a
 * damaged text as a whole. The storage tests join the file with the credential store: the token is
 * held in the settings in memory and in the store, while the file keeps an empty text in its
 * place. Store writes finish in the background, so a test waits for the keeper to be idle before
 * it looks at the store.
 */
#include "app/settings.h"

#include <gtest/gtest.h>

#include <string>

#include "app/credential_keeper.h"
#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

namespace skryer {
namespace {

const std::filesystem::path kFixtures = SKRYER_FIXTURES "/settings";
// Long enough for any store call of the fake, however busy the machine.
constexpr std::chrono::seconds kNoStall{60};

TEST(SettingsFile, DefaultFileMatchesTheGoldenFileByteForByte) {
  Settings s = default_settings();
  // The golden file has its language set; the other fields are the plain defaults.
  s.lang = "ru";
  EXPECT_EQ(settings_to_json(s), test::read_text(kFixtures / "default-ru.json"));
}

TEST(SettingsFile, TokenIsNeverWrittenAndTextsAreEscaped) {
  Settings s = default_settings();
  s.online.token = "secret-token-123";
  // Holds a quote and a backslash, the characters that need escaping, next to Cyrillic letters
  // that stay as they are.
  s.online.name = "Игрок \"1\"\\";
  s.hotkeys.disabled = {"quit", "show"};
  std::string text = settings_to_json(s);
  EXPECT_EQ(text.find("secret-token-123"), std::string::npos);
  // The key stays in the file with an empty text, so the layout is the same with and without a
  // token.
  EXPECT_NE(text.find("\"token\": \"\""), std::string::npos);
  EXPECT_NE(text.find("\"name\": \"Игрок \\\"1\\\"\\\\\""), std::string::npos);
  EXPECT_NE(text.find("\"disabled\": [\n      \"quit\",\n      \"show\"\n    ]"), std::string::npos);
  auto back = parse_settings(text);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->online.name, s.online.name);
  // The file alone cannot bring a token back; load_settings has to take it from the credential
  // store.
  EXPECT_EQ(back->online.token, "");
}

TEST(SettingsReader, ReadsObjectMembersByKeyAndKeepsDefaultsForTheRest) {
  struct Case {
    const char* name;
    std::string text;
    std::function<void(const Settings&)> check;
  };
  // An array fills the fields by position, so ["right", 0.7] sets the side and the scale and
  // leaves the rest at their defaults. Reading does not limit numbers: a scale of 9 comes through
  // as 9, and normalize_settings is what brings it into range. A key may be repeated where the
  // reader does not know it, as "theme" is here.
  const Case cases[] = {
      {"empty object", "{}",
       [](const Settings& s) { EXPECT_EQ(settings_to_json(s), settings_to_json(default_settings())); }},
      {"whole number for a float", R"({"scale": 2})",
       [](const Settings& s) {
         EXPECT_EQ(s.scale, 2.0);
         EXPECT_EQ(s.top, 185.0);
         EXPECT_EQ(s.side, "left");
       }},
      {"unknown keys skipped whatever their value",
       R"({"theme": {"a": [1, null, {"b": {}}]}, "x": null, "y": {"k": 1, "k": 2}, "theme": 5, "volume": 7.5})",
       [](const Settings& s) { EXPECT_EQ(s.volume, 7.5); }},
      {"hotkeys with only show", R"({"hotkeys": {"show": "Alt+S"}})",
       [](const Settings& s) {
         EXPECT_EQ(s.hotkeys.show, "Alt+S");
         EXPECT_EQ(s.hotkeys.quit, "Ctrl+Shift+Q");
         EXPECT_EQ(s.hotkeys.size_down, "Ctrl+Shift+\u2212");
         EXPECT_TRUE(s.hotkeys.disabled.empty());
       }},
      {"online record as a short array", R"({"online": ["https://a.test", "tok"]})",
       [](const Settings& s) {
         EXPECT_EQ(s.online.server, "https://a.test");
         EXPECT_EQ(s.online.token, "tok");
         EXPECT_EQ(s.online.name, "");
         EXPECT_FALSE(s.online.admin);
       }},
      {"short top-level array", R"(["right", 0.7])",
       [](const Settings& s) {
         EXPECT_EQ(s.side, "right");
         EXPECT_EQ(s.scale, 0.7);
         EXPECT_EQ(s.top, 185.0);
       }},
      {"out-of-range numbers used as read", R"({"scale": 9, "top": -40, "volume": 1e300})",
       [](const Settings& s) {
         EXPECT_EQ(s.scale, 9.0);
         EXPECT_EQ(s.top, -40.0);
         EXPECT_EQ(s.volume, 1e300);
       }},
      {"integer beyond 64 bits read as a float", R"({"top": 123456789012345678901234567890})",
       [](const Settings& s) { EXPECT_DOUBLE_EQ(s.top, 1.2345678901234568e29); }},
      {"white space after the value", "  {\"lang\": \"zh\"} \n\t\r ",
       [](const Settings& s) { EXPECT_EQ(s.lang, "zh"); }},
      {"repeated key inside a skipped member", R"({"theme": {"scale": 1, "scale": 2}, "scale": 1.5})",
       [](const Settings& s) { EXPECT_EQ(s.scale, 1.5); }},
  };
  for (const Case& c : cases) {
    auto s = parse_settings(c.text);
    // The ASSERT ends the whole test at the first text that is refused, because there would be no
    // settings to check.
    ASSERT_TRUE(s.ok()) << c.name << ": " << s.error();
    c.check(*s);
  }
}

TEST(SettingsReader, ReadsTheArrayFormOfEveryRecord) {
  // Each field is checked by itself, since two values swapped by position could still be of the
  // right type.
  auto s = parse_settings(test::read_text(kFixtures / "array-form.json"));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->side, "right");
  EXPECT_EQ(s->scale, 1.5);
  EXPECT_EQ(s->top, 200.0);
  EXPECT_FALSE(s->sound);
  EXPECT_EQ(s->volume, 30.0);
  EXPECT_FALSE(s->peek);
  EXPECT_EQ(s->peek_radius, 120.0);
  EXPECT_FALSE(s->only_in_game);
  EXPECT_EQ(s->hotkeys.show, "Alt+H");
  EXPECT_EQ(s->hotkeys.quit, "Alt+Q");
  EXPECT_EQ(s->hotkeys.disabled, std::vector<std::string>{"quit"});
  EXPECT_EQ(s->online.server, "https://example.test");
  EXPECT_EQ(s->online.name, "Player");
  EXPECT_TRUE(s->online.admin);
  EXPECT_EQ(s->lang, "en");
  EXPECT_TRUE(s->editor);
}

// With levels = 2 this gives {"theme": [[]]}. The outer object is not part of the count, and
// "theme" is a key the reader does not know, so the nesting is only skipped over.
std::string deep_nesting(int levels) {
  std::string inner = std::string(levels, '[') + std::string(levels, ']');
  return "{\"theme\": " + inner + "}";
}

TEST(SettingsReader, RejectsDamagedFilesAsAWhole) {
  struct Case {
    const char* name;
    std::string text;
  };
  // The surplus rows go one past the record's size: 13 elements for 12 settings, and 9 for 8
  // hotkey fields. 1e400 is beyond the range of a double, while 1e300 is accepted in the test
  // above. The bytes ed a0 80 would encode U+D800, which UTF-8 does not allow. The row with a
  // thousand levels is valid without its last bracket, so that bracket alone causes the refusal.
  const Case cases[] = {
      {"empty", ""},
      {"only white space", " \n "},
      {"truncated", R"({"side": "right", "scale": 1.)"},
      {"truncated object", R"({"side": "right")"},
      {"not UTF-8 inside a text", "{\"side\": \"r\xff\xfeght\"}"},
      {"Latin-1 name", "{\"lang\": \"fran\xe7\x61is\"}"},
      {"encoded surrogate", "{\"side\": \"\xed\xa0\x80\"}"},
      {"repeated field", R"({"scale": 1.0, "scale": 2.0})"},
      {"repeated field in hotkeys", R"({"hotkeys": {"show": "A", "show": "B"}})"},
      {"repeated field in online", R"({"online": {"admin": true, "admin": false}})"},
      {"repeated field in an array-form record",
       R"(["left", 1, 185, true, 50, true, 80, true, {"quit": "A", "quit": "B"}])"},
      {"text where a number goes", R"({"scale": "1.5"})"},
      {"number where a text goes", R"({"side": 1})"},
      {"text where a boolean goes", R"({"sound": "yes"})"},
      {"number where a boolean goes", R"({"editor": 1})"},
      {"null for a text", R"({"lang": null})"},
      {"null for a record", R"({"hotkeys": null})"},
      {"number in disabled", R"({"hotkeys": {"disabled": ["quit", 3]}})"},
      {"object for disabled", R"({"hotkeys": {"disabled": {}}})"},
      {"text for a record", R"({"online": "x"})"},
      {"number as the document", "42"},
      {"text as the document", "\"settings\""},
      {"null as the document", "null"},
      {"float beyond 64 bits", R"({"scale": 1e400})"},
      {"too many elements", R"(["left", 1, 185, true, 50, true, 80, true, {}, {}, "", false, 1])"},
      {"too many hotkeys elements", R"({"hotkeys": ["a","b","c","d","e","f","g",[],"h"]})"},
      {"trailing text", R"({"scale": 1.0} x)"},
      {"second value", R"({} {})"},
      {"trailing comma", R"({"scale": 1.0,})"},
      {"a comment", "{} // note"},
      {"thousand-level nesting with a bad end", deep_nesting(1000) + "]"},
  };
  for (const Case& c : cases) {
    EXPECT_FALSE(parse_settings(c.text).ok()) << c.name;
  }
}

TEST(SettingsReader, SkipsAThousandLevelNestingInAnUnknownMember) {
  auto s = parse_settings(deep_nesting(1000));
  EXPECT_TRUE(s.ok());
}

TEST(SettingsReader, RefusesNestingPastAThousandLevelsInsideTheRecord) {
  // One level more than the test above accepts, so the two together fix the bound at exactly 1000
  // levels below the document's own object.
  EXPECT_FALSE(parse_settings(deep_nesting(1001)).ok());
  // Deep files were read with a memory of the square of their depth.
  EXPECT_FALSE(parse_settings(deep_nesting(30000)).ok());
  // Here the document itself is the nest. A reader that called itself once per level with no bound
  // could use up the stack on three million of them.
  EXPECT_FALSE(parse_settings(std::string(3000000, '[') + std::string(3000000, ']')).ok());
  std::string deep_objects;
  // Objects count towards the bound just as arrays do: 1001 of them under "theme" are refused.
  for (int i = 0; i < 1001; ++i) deep_objects += "{\"k\": ";
  deep_objects += "1" + std::string(1001, '}');
  EXPECT_FALSE(parse_settings("{\"theme\": " + deep_objects + "}").ok());
  // The bound holds inside a record too, and repeats are still found there
  // beside deep values.
  auto deep_in_hotkeys = parse_settings("{\"hotkeys\": {\"x\": " + std::string(999, '[') + std::string(999, ']') +
                                        ", \"show\": \"A\"}}");
  // The hotkeys object is a level too: with the 999 arrays inside it the depth is 1000, which is
  // still accepted. The field after the deep value must also be read correctly.
  ASSERT_TRUE(deep_in_hotkeys.ok());
  EXPECT_EQ(deep_in_hotkeys->hotkeys.show, "A");
  // One array more makes 1 + 1000 = 1001 levels, which is refused.
  EXPECT_FALSE(parse_settings("{\"hotkeys\": {\"x\": " + std::string(1000, '[') + std::string(1000, ']') + "}}").ok());
  // The inner repeat lies inside the unknown "x" and would be no error by itself; the repeat that
  // counts is the one among the hotkeys' own fields.
  auto repeated = parse_settings(R"({"hotkeys": {"x": [[[{"show": 1, "show": 2}]]], "show": "A", "show": "B"}})");
  ASSERT_FALSE(repeated.ok());
  EXPECT_EQ(repeated.error(), "duplicate field `show`");
  // The object is the ninth element, the place of the hotkeys, so repeats are also looked for in a
  // record reached by position.
  auto array_form = parse_settings(R"(["left", 1, 185, true, 50, true, 80, true, {"show": "A", "show": "B"}])");
  ASSERT_FALSE(array_form.ok());
  EXPECT_EQ(array_form.error(), "duplicate field `show`");
  // A repeat deep inside a value nobody reads is no repeat of a field.
  EXPECT_TRUE(parse_settings(R"({"theme": {"a": {"scale": 1, "scale": 2}}, "online": {"x": [{"k": 1, "k": 2}]}})").ok());
}

TEST(SettingsReader, NamesTheRepeatedField) {
  auto s = parse_settings(R"({"scale": 1, "side": "left", "scale": 2})");
  ASSERT_FALSE(s.ok());
  // The reader's message names the key that was repeated.
  EXPECT_EQ(s.error(), "duplicate field `scale`");
}

TEST(SettingsNormalise, LimitsAndRoundsHalvesAwayFromZero) {
  struct Case {
    double scale, top, peek_radius, volume;
    double want_scale, want_top, want_peek_radius, want_volume;
  };
  // A half rounds away from zero: 80.5 becomes 81, where rounding to even would give 80. A peek
  // radius of 300.6 would round to 301, so the 300 comes from the upper limit. The scale is
  // rounded to hundredths by way of a multiplication: 0.625 * 100 is exactly 62.5 and gives 0.63,
  // while 1.005 * 100 falls just short of its half and gives 1.0.
  const Case cases[] = {
      {0.44, -5, 80.5, 150, 0.5, 0, 81, 100},       {2.504, 1000.4, 300.6, -1, 2.5, 1000, 300, 0},
      {1.005, 185.5, 79.5, 49.5, 1.0, 186, 80, 50},  // 1.005 * 100 lies just below 100.5
      {0.625, 0.49, 0.5, 99.49, 0.63, 0, 1, 99},     // 0.625 is exact: its half goes up
      {1.0, 185, 80, 50, 1.0, 185, 80, 50},
  };
  for (const Case& c : cases) {
    Settings s = default_settings();
    s.scale = c.scale;
    s.top = c.top;
    s.peek_radius = c.peek_radius;
    s.volume = c.volume;
    // Works in place. The results are compared exactly, so a scale must be the very double that
    // the literal stands for, such as 0.63.
    normalize_settings(s);
    EXPECT_EQ(s.scale, c.want_scale) << c.scale;
    EXPECT_EQ(s.top, c.want_top) << c.top;
    EXPECT_EQ(s.peek_radius, c.want_peek_radius) << c.peek_radius;
    EXPECT_EQ(s.volume, c.want_volume) << c.volume;
  }
}

class SettingsStorage : public ::testing::Test {
 protected:
  // Has to stay the first member: the store below is a reference into it, and the keeper holds on
  // to that store. Members are destroyed in reverse order, so the keeper goes before the platform
  // it uses.
  platform::ScopedFakePlatform fake;
  platform::FakeCredentialStore& store = fake.platform.credentials_fake;
  CredentialKeeper keeper{store};
  test::TempDir dir;
  std::filesystem::path file = dir.path() / "roaming" / "local.skryer" / "settings.json";
};

TEST_F(SettingsStorage, MovesATokenFromAnOlderFileIntoTheCredentialStore) {
  Settings old = default_settings();
  old.lang = "en";
  std::string text = settings_to_json(old);
  // Puts a token where the writer leaves an empty one. The 11 is the length of "token": "" with
  // its quotes and blank, so a change in the written form has to be followed here and in the later
  // test that does the same.
  text.replace(text.find("\"token\": \"\""), 11, "\"token\": \"tok-42\"");
  test::write_text(file, text);

  Settings s = load_settings(file, keeper);
  // The store is written in the background; reading its secrets before the keeper is idle could
  // miss the token.
  ASSERT_TRUE(keeper.wait_idle(kNoStall));
  EXPECT_EQ(s.online.token, "tok-42");
  EXPECT_EQ(store.secrets().at(std::string(kTokenCredential)), "tok-42");
  std::string rewritten = test::read_text(file);
  EXPECT_EQ(rewritten.find("tok-42"), std::string::npos);
  // The rewritten file equals the text from before the token was put in, so nothing but the token
  // has changed.
  EXPECT_EQ(rewritten, settings_to_json(old));
}

TEST_F(SettingsStorage, TakesTheTokenFromTheCredentialStoreAndLeavesAValidFileAlone) {
  Settings saved = default_settings();
  saved.lang = "zh";
  saved.scale = 1.25;
  test::write_text(file, settings_to_json(saved));
  store.set_secret(std::string(kTokenCredential), "from-store");
  // Taken after the file is written and before it is loaded, so an equal time afterwards means
  // that loading did not write it again.
  auto before = std::filesystem::last_write_time(file);

  Settings s = load_settings(file, keeper);
  EXPECT_EQ(s.online.token, "from-store");
  EXPECT_EQ(s.scale, 1.25);
  EXPECT_EQ(std::filesystem::last_write_time(file), before);
  // The log holds a single read: a token that came from the store is not written back to it.
  EXPECT_EQ(fake.platform.log.calls(), std::vector<std::string>{"credentials.read"});
}

TEST_F(SettingsStorage, MissingOrDamagedFileGivesDefaults) {
  // The first text repeats a field and the second is not UTF-8. Even the readable scale of 2 is
  // not kept, because damage anywhere gives the defaults as a whole.
  for (const std::string& text : {std::string("{\"scale\": 2, \"scale\": 2}"), std::string("\xff\xfe{}")}) {
    test::write_text(file, text);
    Settings s = load_settings(file, keeper);
    EXPECT_EQ(settings_to_json(s), settings_to_json(default_settings()));
  }
  // The loop has left a damaged file behind; removing it turns the last check into the case of no
  // file at all.
  std::filesystem::remove(file);
  EXPECT_EQ(settings_to_json(load_settings(file, keeper)), settings_to_json(default_settings()));
}

TEST_F(SettingsStorage, AFailedWriteIsLoggedWithTheSystemsReason) {
  auto log = test::global_log_file();
  // A plain file stands where the settings' folder should be, so the write fails whatever rights
  // the test runs with.
  test::write_text(dir.path() / "roaming" / "blocked", "a file where the folder should be");
  write_settings_file(dir.path() / "roaming" / "blocked" / "settings.json", default_settings());
  // The log is where the test looks for the failure, and the line must carry the system's own
  // reason after the fixed text.
  EXPECT_NE(test::read_text(log).find("WARN  settings could not be saved to a file: Not a directory\n"),
            std::string::npos);
}

TEST_F(SettingsStorage, SavingWritesOrRemovesTheCredential) {
  Settings s = default_settings();
  s.online.token = "paired";
  save_settings(file, s, keeper);
  ASSERT_TRUE(keeper.wait_idle(kNoStall));
  EXPECT_EQ(store.secrets().at(std::string(kTokenCredential)), "paired");
  // The settings still hold the token here, yet the texts match, because settings_to_json writes
  // an empty token whatever the record holds.
  EXPECT_EQ(test::read_text(file), settings_to_json(s));
  EXPECT_EQ(test::read_text(file).find("paired"), std::string::npos);

  // An empty token after one was saved means that the user has signed out, so the save removes the
  // credential instead of leaving the old one.
  s.online.token.clear();
  save_settings(file, s, keeper);
  ASSERT_TRUE(keeper.wait_idle(kNoStall));
  EXPECT_TRUE(store.secrets().empty());
}

TEST_F(SettingsStorage, UnavailableStoreKeepsTheTokenInMemoryOnly) {
  // Set before loading, so the token found in the file cannot be moved into the store.
  store.set_available(false);
  Settings old = default_settings();
  std::string text = settings_to_json(old);
  text.replace(text.find("\"token\": \"\""), 11, "\"token\": \"tok-7\"");
  test::write_text(file, text);

  Settings s = load_settings(file, keeper);
  EXPECT_EQ(s.online.token, "tok-7");
  // The token is taken out of the file even though the store could not accept it, which leaves the
  // loaded settings as its only holder in this test.
  EXPECT_EQ(test::read_text(file).find("tok-7"), std::string::npos);
}

TEST_F(SettingsStorage, AStoreThatCouldNotBeReadAtStartKeepsItsTokenThroughLaterSaves) {
  store.set_secret(std::string(kTokenCredential), "kept");
  store.set_available(false);
  // No settings file exists and the store does not answer, so the empty token here means unknown
  // and not signed out.
  Settings s = load_settings(file, keeper);
  EXPECT_EQ(s.online.token, "");

  // The store answers again later in the run; a scale change must not sign the user out.
  store.set_available(true);
  s.scale = 1.5;
  // Saves an empty token, as the sign-out in the test above does, but with the opposite result.
  // The difference is that no token was ever read or saved through this keeper, so the save must
  // not remove what the store still holds.
  save_settings(file, s, keeper);
  ASSERT_TRUE(keeper.wait_idle(kNoStall));
  EXPECT_EQ(store.secrets().at(std::string(kTokenCredential)), "kept");
}

}  // namespace
}  // namespace skryer
