/*
 * Checks the Game State Integration text and the test that decides whether an installed copy is
 * current. The first test compares gsi_config_text() with a stored file and then checks its layout
 * line by line. The second writes altered copies at the path from gsi_config_path(), and
 * gsi_config_current() must accept just the unaltered one.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "http/routes.h"
#include "steam/gsi_config.h"
#include "support/test_support.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

const fs::path kGolden = fs::path(SKRYER_FIXTURES) / "steam/gamestate_integration_overlay.cfg";

TEST(GsiConfig, is_the_golden_file_with_its_values_at_columns_21_and_25) {
  const std::string& text = gsi_config_text();
  EXPECT_EQ(text, test::read_text(kGolden));
  EXPECT_EQ(text.size(), 713u);
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find('\t'), std::string::npos);
  EXPECT_EQ(text.back(), '\n');
  std::istringstream lines(text);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    size_t indent = line.find_first_not_of(' ');
    size_t key_end = line.find('"', indent + 1);
    size_t value = line.find('"', key_end + 1);
    // On a brace line key_end is npos, so key_end + 1 wraps to 0 and the search finds no quote.
    if (value == std::string::npos) continue;  // a brace or a key alone
    // Adding 1 turns the index into a column. For the token line: indent 4, 7 bytes of key and 9
    // spaces put the quote at index 20, column 21.
    EXPECT_EQ(value + 1, indent == 4 ? 21u : 25u) << line;
  }
  EXPECT_EQ(count, 31);
  EXPECT_NE(text.find("\"token\"         \"" + std::string(http::kGsiToken) + "\"\n"), std::string::npos);
}

TEST(GsiConfig, counts_as_current_only_when_byte_equal) {
  test::TempDir dir;
  const fs::path file = gsi_config_path(dir.path());
  EXPECT_EQ(file, dir.path() / "game/dota/cfg/gamestate_integration/gamestate_integration_overlay.cfg");
  EXPECT_FALSE(gsi_config_current(dir.path()));  // missing
  fs::create_directories(file.parent_path());
  const std::string text = gsi_config_text();
  std::string crlf;
  for (char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  std::string one_off = text;
  // Flipping one bit keeps the length, so a comparison of sizes alone would miss it.
  one_off[40] ^= 1;
  struct Case {
    const char* name;
    std::string bytes;
    bool current;
  };
  const Case cases[] = {
      {"the text", text, true},
      {"one byte off", one_off, false},
      {"line ends CRLF", crlf, false},
      {"final line feed missing", text.substr(0, text.size() - 1), false},
      {"one byte more", text + "\n", false},
      {"empty", "", false},
  };
  for (const Case& c : cases) {
    test::write_text(file, c.bytes);
    EXPECT_EQ(gsi_config_current(dir.path()), c.current) << c.name;
  }
}

}  // namespace
}  // namespace skryer
