/*
 * Checks the state object shared by the whole application: its starting values, its registration
 * with the app, the choice of text by language, and how a settings change reaches memory, the file
 * and the credential store. Fields are read as copies or changed under their own lock, and
 * change_settings is the path by which an edit is also saved.
 */
#include "app/app_state.h"

#include <gtest/gtest.h>

#include <future>

#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

namespace skryer {
namespace {

// Registers the state with the app as a real start would, so functions that take only the app can
// find it through app_state.
class AppStateTest : public ::testing::Test {
 protected:
  AppStateTest() {
    app = std::move(*fake.platform.make_app({}));
    state = std::make_shared<AppState>(dir.path() / "local.skryer" / "settings.json", default_settings(), std::nullopt);
    app->manage(state);
  }
  platform::ScopedFakePlatform fake;
  test::TempDir dir;
  std::unique_ptr<platform::App> app;
  std::shared_ptr<AppState> state;
};

TEST_F(AppStateTest, StartsShownClickThroughAndInFrontWithNothingPending) {
  AppState& s = app_state(*app);
  EXPECT_EQ(&s, state.get());
  EXPECT_TRUE(s.click_through.copy());
  EXPECT_TRUE(s.visible.copy());
  EXPECT_TRUE(s.game_foreground.copy());
  EXPECT_FALSE(s.tray_items.copy());
  EXPECT_FALSE(s.updated_from.copy());
  EXPECT_FALSE(s.settings_closed_at.copy());
  EXPECT_TRUE(s.registered_hotkeys.copy().empty());
  EXPECT_TRUE(s.connection_gaps.copy().accounts.empty());
  UpdateState u = s.update.copy();
  EXPECT_FALSE(u.latest || u.checking || u.installing || u.checked);
}

TEST_F(AppStateTest, ASecondRegistrationKeepsTheFirst) {
  auto other = std::make_shared<AppState>("elsewhere", default_settings(), "1.0");
  // manage returns false and leaves the first object in place, so references already handed out
  // stay valid.
  EXPECT_FALSE(app->manage(other));
  EXPECT_EQ(&app_state(*app), state.get());
}

TEST_F(AppStateTest, PicksTheTextOfTheEffectiveLanguage) {
  struct Case {
    const char* lang;
    const char* system;
    const char* expected;
  };
  // An empty setting means the system's language is used, and there "uk" gets the Russian text.
  // "de" has no text of its own and gets English.
  const Case cases[] = {{"en", "ru", "en-text"}, {"zh", "en", "zh-text"}, {"ru", "zh", "ru-text"},
                        {"", "zh", "zh-text"},   {"", "uk", "ru-text"},   {"de", "de", "en-text"}};
  for (const Case& c : cases) {
    fake.platform.host_fake.language = c.system;
    state->settings.with([&](Settings& s) { s.lang = c.lang; });
    EXPECT_EQ(text_for_language(*app, "ru-text", "en-text", "zh-text"), c.expected) << c.lang << "/" << c.system;
  }
}

TEST_F(AppStateTest, ASettingsChangeIsNormalisedAndWrittenWhole) {
  change_settings(
      *state, [](Settings& s) { s.scale += 0.05 * 40; }, Normalise::kYes);
  Settings now = state->settings.copy();
  // The edit adds 2.0 at once, and normalising must leave exactly 2.5, in memory as well as in the
  // file.
  EXPECT_EQ(now.scale, 2.5);
  EXPECT_EQ(test::read_text(state->settings_path), settings_to_json(now));

  // Account changes are written as they are.
  change_settings(
      *state,
      [](Settings& s) {
        s.top = 2000;
        s.online.token = "t";
      },
      Normalise::kNo);
  // Without normalising, the value stays just as the edit set it.
  EXPECT_EQ(state->settings.copy().top, 2000.0);
  // The token is written to the store in the background, so the test waits for that to finish
  // before looking.
  ASSERT_TRUE(state->credentials->wait_idle(std::chrono::seconds(60)));
  EXPECT_EQ(fake.platform.credentials_fake.secrets().at(std::string(kTokenCredential)), "t");
}

TEST_F(AppStateTest, FieldsOfDifferentLocksNeverWaitForEachOther) {
  // The settings lock is held here while another thread uses game_foreground; a shared lock would
  // keep that thread from finishing in time.
  auto held = state->settings.lock();  // a settings save in progress
  auto other = std::async(std::launch::async, [&] {
    state->game_foreground.set(false);
    return state->game_foreground.copy();
  });
  ASSERT_EQ(other.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_FALSE(other.get());
}

}  // namespace
}  // namespace skryer
