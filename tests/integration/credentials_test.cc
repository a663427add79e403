// The credential store against a real Secret Service. scripts/test.d/40-keyring.sh
// runs these on a private session bus with an unlocked keyring
// (SKRYER_KEYRING_TEST=available, and =locked for one that the test locks)
// and with no bus at all (=unavailable).
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/linux/linux_platform.h"

namespace skryer::platform {
namespace {

std::string keyring_mode() {
  const char* v = std::getenv("SKRYER_KEYRING_TEST");
  return v ? v : "";
}

TEST(SecretServiceStore, WritesReadsReplacesAndRemovesASecret) {
  if (keyring_mode() != "available") GTEST_SKIP() << "needs the keyring session of 40-keyring.sh";
  SecretServiceStore store;
  const std::string name = "test-" + std::to_string(::getpid());
  auto none = store.read(name);
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_FALSE(*none);

  ASSERT_TRUE(store.write(name, "первый token").ok());
  EXPECT_EQ(**store.read(name), "первый token");
  ASSERT_TRUE(store.write(name, "second").ok());
  EXPECT_EQ(**store.read(name), "second");

  ASSERT_TRUE(store.remove(name).ok());
  EXPECT_FALSE(*store.read(name));
  EXPECT_TRUE(store.remove(name).ok());
}

TEST(SecretServiceStore, ReadsNothingBehindALockAndAsksNobodyToOpenIt) {
  if (keyring_mode() != "locked") GTEST_SKIP() << "needs the locked keyring session of 40-keyring.sh";
  SecretServiceStore store;
  ASSERT_TRUE(store.write("token", "behind a lock").ok());
  // Locked as a keyring is after a login that did not open it.
  ASSERT_EQ(std::system("gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets "
                        "--method org.freedesktop.Secret.Service.Lock \"['/org/freedesktop/secrets/collection/login']\" "
                        ">/dev/null"),
            0);
  // A prompt to unlock would wait for a person (or fail without a display):
  // the read says the store is locked instead.
  auto r = store.read("token");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kCredentialsLocked);
}

TEST(SecretServiceStore, ReportsUnavailableWithoutASecretService) {
  if (keyring_mode() != "unavailable") GTEST_SKIP() << "needs the no-bus run of 40-keyring.sh";
  SecretServiceStore store;
  auto r = store.read("token");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kCredentialsUnavailable);
  auto w = store.write("token", "x");
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error(), kCredentialsUnavailable);
  EXPECT_FALSE(store.remove("token").ok());
}

}  // namespace
}  // namespace skryer::platform
