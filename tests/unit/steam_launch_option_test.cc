/*
 * Checks the launch option at two levels. add_gsi_option() and remove_gsi_option() work on the
 * option string alone, while edit_localconfig() finds that string in an account file and returns
 * the whole edited text, or nullopt when the file should stay as it is. Expected results are
 * compared byte for byte, first on small built texts and then on fixture files, because everything
 * outside the one value must survive.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "steam/launch_option.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

TEST(LaunchOption, is_added_once_whatever_the_white_space_and_letter_case) {
  struct Case {
    std::string_view in, out;
  };
  // The option counts as present only as a whole word in any letter case, so a longer word that
  // contains it does not stop the addition. White space at the end gives way to one space, while
  // white space in front is kept. Text that is all white space yields the option alone.
  const Case cases[] = {
      {"", "-gamestateintegration"},
      {" \t\n", "-gamestateintegration"},
      {"-novid  ", "-novid -gamestateintegration"},
      {"-novid\t\n", "-novid -gamestateintegration"},
      {"  -novid -console", "  -novid -console -gamestateintegration"},
      {"-novid -GameStateIntegration", "-novid -GameStateIntegration"},
      {"-gamestateintegration\t-novid", "-gamestateintegration\t-novid"},
      {"-gamestateintegration2", "-gamestateintegration2 -gamestateintegration"},
      {"x-gamestateintegration", "x-gamestateintegration -gamestateintegration"},
      {"%command% -novid", "%command% -novid -gamestateintegration"},
  };
  for (const Case& c : cases) EXPECT_EQ(add_gsi_option(c.in), c.out) << '[' << c.in << ']';
}

TEST(LaunchOption, is_removed_with_the_white_space_before_it) {
  struct Case {
    std::string_view in, out;
  };
  // At the front there is no white space to take, so the white space after the option goes
  // instead. In the sixth case the tab and the option go, the line feed before -console stays, and
  // the space at the end is trimmed. Trimming happens only when something was removed, as the
  // fourth case shows.
  const Case cases[] = {
      {"-novid -gamestateintegration -console", "-novid -console"},
      {"-gamestateintegration", ""},
      {"-novid", "-novid"},
      {"  -novid  ", "  -novid  "},  // nothing to remove: unchanged, untrimmed
      {"-gamestateintegration -novid", "-novid"},
      {"-novid\t-GAMESTATEINTEGRATION\n-console ", "-novid\n-console"},
      {"-gamestateintegration -novid -gamestateintegration -gamestateintegration", "-novid"},
      {"\t-gamestateintegration\t", ""},
      {"-gamestateintegration2 -gamestateintegration", "-gamestateintegration2"},
  };
  for (const Case& c : cases) EXPECT_EQ(remove_gsi_option(c.in), c.out) << '[' << c.in << ']';
}

// The path of the game's launch options, as Steam writes it.
std::string account(std::string_view apps_key, std::string_view game_body) {
  return std::string(
             "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n") +
         "\t\t\t\t\"" + std::string(apps_key) + "\"\n\t\t\t\t{\n" + std::string(game_body) +
         "\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n";
}

TEST(LocalConfig, is_spliced_byte_for_byte) {
  // Starts with a line feed and ends without one, because it goes directly after an open brace:
  // the line feed that already followed the brace then ends the new line.
  const std::string kLine = "\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-gamestateintegration\"";
  const std::string with_options =
      "\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-novid\"\n\t\t\t\t\t}\n";
  const std::string with_both =
      "\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-novid "
      "-gamestateintegration\"\n\t\t\t\t\t}\n";
  const std::string without_options =
      "\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1\"\n\t\t\t\t\t}\n";
  const std::string other_app = "\t\t\t\t\t\"440\"\n\t\t\t\t\t{\n\t\t\t\t\t}\n";

  struct Case {
    const char* name;
    std::string in;
    bool enable;
    std::optional<std::string> out;
  };
  // nullopt stands both for nothing to do and for a shape that cannot be edited, such as an
  // unquoted value or a block where a string belongs. The cut at 60 bytes falls inside the quoted
  // key "Steam", which leaves a quote open.
  const Case cases[] = {
      {"option appended", account("apps", with_options), true, account("apps", with_both)},
      {"option removed", account("apps", with_both), false, account("apps", with_options)},
      {"option already there", account("apps", with_both), true, std::nullopt},
      {"nothing to remove", account("apps", with_options), false, std::nullopt},
      {"line inserted after the game's brace", account("apps", without_options), true,
       account("apps",
               "\t\t\t\t\t\"570\"\n\t\t\t\t\t{" + kLine + "\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1\"\n\t\t\t\t\t}\n")},
      {"no options, nothing to remove", account("apps", without_options), false, std::nullopt},
      {"game block inserted after the apps brace", account("Apps", other_app), true,
       account("Apps", "\t\t\t\t\t\"570\"\n\t\t\t\t\t{" + kLine + "\n\t\t\t\t\t}\n" + other_app)},
      {"no game, nothing to remove", account("apps", other_app), false, std::nullopt},
      {"game as a string", account("apps", "\t\t\t\t\t\"570\"\t\t\"x\"\n"), true, std::nullopt},
      {"options as a bare text", account("apps", "\t\t\t\t\t\"570\" { \"LaunchOptions\" -novid }\n"), true,
       std::nullopt},
      {"options as a block", account("apps", "\t\t\t\t\t\"570\" { \"LaunchOptions\" { } }\n"), true, std::nullopt},
      {"path missing", "\"UserLocalConfigStore\"\n{\n\t\"Software\"\n\t{\n\t}\n}\n", true, std::nullopt},
      {"apps is a string", "\"UserLocalConfigStore\" { \"Software\" { \"Valve\" { \"Steam\" { \"apps\" \"\" } } } }",
       true, std::nullopt},
      {"not well formed", account("apps", with_options).substr(0, 60), true, std::nullopt},
      {"empty file", "", true, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(edit_localconfig(c.in, c.enable), c.out) << c.name;
    if (c.enable) {
      // The check must agree with the edit: it is true exactly when enabling would produce new
      // text. It is therefore also false for a file that cannot be read, so false alone does not
      // mean that the option is present.
      EXPECT_EQ(localconfig_lacks_option(c.in), c.out.has_value()) << c.name;
    }
  }
}

TEST(LocalConfig, keeps_escapes_and_refuses_a_value_that_would_escape_its_quote) {
  const std::string escaped = account(
      "apps",
      "\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-x \\\"a b\\\" C:\\\\dir\"\n\t\t\t\t\t}\n");
  auto added = edit_localconfig(escaped, true);
  ASSERT_TRUE(added);
  // The option is added to the raw bytes, so the escapes before it are not decoded and written
  // anew.
  EXPECT_NE(added->find("\"-x \\\"a b\\\" C:\\\\dir -gamestateintegration\""), std::string::npos);
  // Taking the option out again gives back the starting file, which shows that no escape was
  // changed on the way.
  EXPECT_EQ(edit_localconfig(*added, false), escaped);
  // "-a\ " escapes a space; cut to "-a\" it would swallow the closing quote.
  const std::string lone = account(
      "apps",
      "\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-a\\ -gamestateintegration\"\n\t\t\t\t\t}\n");
  EXPECT_EQ(edit_localconfig(lone, false), std::nullopt);
}

// Real files hold other "570" blocks, other apps' escaped options, non-ASCII
// text and Steam's mixed capitals; only the one value changes.
TEST(LocalConfig, changes_only_the_game_options_of_a_full_account_file) {
  const fs::path dir = fs::path(SKRYER_FIXTURES) / "steam/localconfig";
  struct Case {
    const char* in;
    bool enable;
    const char* out;  // nullptr: nothing to change
  };
  // The first two rows are one pair run in both directions, so adding and then removing restores
  // the file exactly. The file without the game gains a whole block when enabled, and the
  // truncated one is left alone.
  const Case cases[] = {
      {"full.vdf", true, "full-enabled.vdf"}, {"full-enabled.vdf", false, "full.vdf"},
      {"full-enabled.vdf", true, nullptr},    {"no-game.vdf", true, "no-game-enabled.vdf"},
      {"no-game.vdf", false, nullptr},        {"truncated.vdf", true, nullptr},
  };
  for (const Case& c : cases) {
    auto result = edit_localconfig(test::read_text(dir / c.in), c.enable);
    if (!c.out) {
      EXPECT_EQ(result, std::nullopt) << c.in;
    } else {
      // Must be an ASSERT: the next line dereferences the result, and an EXPECT would go on with
      // an empty optional.
      ASSERT_TRUE(result) << c.in;
      EXPECT_EQ(*result, test::read_text(dir / c.out)) << c.in << " -> " << c.out;
    }
  }
}

}  // namespace
}  // namespace skryer
