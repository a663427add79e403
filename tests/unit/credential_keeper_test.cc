// A credential store that waits for a person (a locked keyring's prompt)
// holds none of the program: saves return at once, the read at start gives up
// at its deadline, and the answer that comes later still lets the newest
// token reach the store.
#include "app/credential_keeper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <thread>

#include "app/app_state.h"
#include "app/settings.h"
#include "log_tail.h"
#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using namespace std::chrono_literals;

// However busy the machine, nothing here takes this long unless it hangs.
constexpr auto kGenerous = 60s;
// Short, so the tests do not sit out a real deadline; nothing asserts on it.
constexpr auto kShortDeadline = 50ms;
const std::string kWarn =
    "WARN  credential store did not answer within 0.05 s: the account token lives in memory for this run";

bool eventually(const std::function<bool()>& holds) {
  const auto until = std::chrono::steady_clock::now() + kGenerous;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

std::string stored(platform::FakeCredentialStore& store) {
  auto secrets = store.secrets();
  auto it = secrets.find(std::string(kTokenCredential));
  return it == secrets.end() ? "" : it->second;
}

class CredentialKeeperTest : public ::testing::Test {
 protected:
  ~CredentialKeeperTest() override { store.hold(false); }
  platform::ScopedFakePlatform fake;
  platform::FakeCredentialStore& store = fake.platform.credentials_fake;
  test::TempDir dir;
  std::shared_ptr<CredentialKeeper> keeper = std::make_shared<CredentialKeeper>(store, kShortDeadline);
  AppState state{dir.path() / "settings.json", default_settings(), std::nullopt, keeper};
};

TEST_F(CredentialKeeperTest, a_save_while_the_store_waits_for_a_person_returns_and_frees_the_settings) {
  test::LogTail log;
  store.hold(true);
  change_settings(
      state, [](Settings& s) { s.online.token = "paired"; }, Normalise::kNo);
  ASSERT_TRUE(eventually([&] { return store.calls_waiting() == 1; }));

  // The store still has the call; the settings and their file do not wait for it.
  auto slider = std::async(std::launch::async, [&] {
    change_settings(
        state, [](Settings& s) { s.scale = 1.44; }, Normalise::kYes);
  });
  ASSERT_EQ(slider.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(parse_settings(test::read_text(state.settings_path))->scale, 1.44);
  EXPECT_EQ(state.settings.copy().online.token, "paired");

  // One line however long the person takes; the end does not wait for them.
  ASSERT_TRUE(eventually([&] { return log.count(kWarn) == 1; }));
  EXPECT_FALSE(keeper->finish(kGenerous));
  EXPECT_EQ(log.count(kWarn), 1u);

  // The person answers: the call ends, and the newest token is what the store keeps.
  change_settings(
      state, [](Settings& s) { s.online.token = "newer"; }, Normalise::kNo);
  store.hold(false);
  EXPECT_TRUE(keeper->wait_idle(kGenerous));
  EXPECT_EQ(stored(store), "newer");
}

TEST_F(CredentialKeeperTest, requests_queued_behind_a_waiting_call_give_way_to_the_newest) {
  store.hold(true);
  keeper->keep_token("first");
  ASSERT_TRUE(eventually([&] { return store.calls_waiting() == 1; }));
  for (const char* token : {"second", "third", ""}) keeper->keep_token(token);
  keeper->keep_token("last");
  fake.platform.log.clear();
  store.hold(false);
  EXPECT_TRUE(keeper->wait_idle(kGenerous));
  EXPECT_EQ(stored(store), "last");
  EXPECT_EQ(fake.platform.log.calls(), std::vector<std::string>{"credentials.write"});
}

TEST_F(CredentialKeeperTest, a_read_at_start_gives_up_at_its_deadline_and_keeps_what_the_store_holds) {
  test::LogTail log;
  store.set_secret(std::string(kTokenCredential), "kept");
  store.hold(true);
  auto start = std::async(std::launch::async, [&] { return load_settings(state.settings_path, *keeper); });
  ASSERT_EQ(start.wait_for(kGenerous), std::future_status::ready);
  EXPECT_EQ(start.get().online.token, "");
  ASSERT_TRUE(eventually([&] { return log.count(kWarn) == 1; }));

  // The late answer is not taken, and a save without a token while the
  // store was unknown does not remove the one a later run can read.
  keeper->keep_token("");
  store.hold(false);
  EXPECT_TRUE(keeper->wait_idle(kGenerous));
  EXPECT_EQ(stored(store), "kept");
  EXPECT_EQ(fake.platform.log.calls(), (std::vector<std::string>{"credentials.read"}));

  // A write that succeeds makes the store known again: sign-out then removes.
  keeper->keep_token("paired");
  EXPECT_TRUE(keeper->wait_idle(kGenerous));
  keeper->keep_token("");
  EXPECT_TRUE(keeper->wait_idle(kGenerous));
  EXPECT_EQ(stored(store), "");
}

TEST_F(CredentialKeeperTest, a_store_that_answers_in_time_is_read_and_written_as_before) {
  test::LogTail log;
  CredentialKeeper patient(store, kGenerous);
  store.set_secret(std::string(kTokenCredential), "from-store");
  auto read = patient.read_token();
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read->value_or(""), "from-store");
  patient.keep_token("");
  EXPECT_TRUE(patient.finish(kGenerous));
  EXPECT_EQ(stored(store), "");
  EXPECT_EQ(log.count("credential store"), 0u);
}

}  // namespace
}  // namespace skryer
