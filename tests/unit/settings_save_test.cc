// A settings save that cannot be written whole leaves the old file.
#include <gtest/gtest.h>

#include "app/app_state.h"
#include "app/settings.h"
#include "support/file_size_limit.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

class SettingsSaveTest : public test::ShellTest {};

TEST_F(SettingsSaveTest, a_write_that_fails_midway_leaves_the_old_file_whole) {
  change_settings(
      *state, [](Settings& s) { s.scale = 1.5; }, Normalise::kYes);
  const std::string old_text = test::read_text(state->settings_path);
  ASSERT_EQ(old_text, settings_to_json(state->settings.copy()));
  {
    test::FileSizeLimit limit(64);
    change_settings(
        *state, [](Settings& s) { s.scale = 2.0; }, Normalise::kYes);
  }
  EXPECT_EQ(test::read_text(state->settings_path), old_text);
  auto reread = parse_settings(old_text);
  ASSERT_TRUE(reread);
  EXPECT_EQ(reread->scale, 1.5);
  // The record keeps the change, and no half-written file stays beside.
  EXPECT_EQ(state->settings.copy().scale, 2.0);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"settings.json"});

  // The next change writes it all.
  change_settings(
      *state, [](Settings& s) { s.top = 300; }, Normalise::kYes);
  auto written = parse_settings(test::read_text(state->settings_path));
  ASSERT_TRUE(written);
  EXPECT_EQ(written->scale, 2.0);
  EXPECT_EQ(written->top, 300.0);
}

}  // namespace
}  // namespace skryer
