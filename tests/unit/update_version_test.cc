// Release versions against the running one: what reads as newer.
#include "online/update_version.h"

#include <gtest/gtest.h>

namespace skryer {
namespace {

TEST(UpdateVersion, reads_dotted_numbers_and_compares_them_padded_with_zeros) {
  struct Case {
    std::string text;
    std::vector<uint64_t> parts;
    bool newer_than_running;
  };
  const std::vector<Case> cases = {
      {"0.2.23", {0, 2, 23}, true},
      {"v0.3", {0, 3}, true},
      {"0.2.22", {0, 2, 22}, false},
      {"v0.2.22", {0, 2, 22}, false},
      {" vv0.2.22 \n", {0, 2, 22}, false},
      {"0.2.22.0", {0, 2, 22, 0}, false},
      {"0.2.22.1", {0, 2, 22, 1}, true},
      {"0.2.21.9", {0, 2, 21, 9}, false},
      {"1", {1}, true},
      {"0.2.x", {0, 2, 0}, false},
      {"0.2.22-beta", {0, 2, 22}, false},
      {"0.10", {0, 10}, true},
      {"", {0}, false},
      {"vv1", {1}, true},
      {"V1", {0}, false},  // only a lower-case "v" is a prefix
      {"0..3", {0, 0, 3}, false},
      {"18446744073709551615", {UINT64_MAX}, true},
      {"18446744073709551616", {0}, false},  // beyond 64 bits reads as 0
      {"0.99999999999999999999999", {0, 0}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parse_version(c.text), c.parts) << c.text;
    EXPECT_EQ(is_newer_version(c.text, "0.2.22"), c.newer_than_running) << c.text;
  }
  // Parts compare as numbers: 10 > 9, although as text "0.10" sorts before "0.9".
  EXPECT_TRUE(is_newer_version("0.10", "0.9"));
  EXPECT_FALSE(is_newer_version("0.9", "0.10"));
}

// Reading stops at the first character that is not a digit, so "22rc1" gives 22. With no leading
// digit the value is 0, which includes signs: "-1" and "+1" both read as 0.
TEST(UpdateVersion, reads_a_part_by_its_leading_digits) {
  struct Case {
    std::string part;
    uint64_t value;
  };
  const std::vector<Case> cases = {
      {"22", 22}, {"22rc1", 22}, {"rc1", 0}, {"", 0}, {"007", 7}, {"-1", 0}, {"+1", 0}, {"1 2", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_version_part(c.part), c.value) << c.part;
}

}  // namespace
}  // namespace skryer
