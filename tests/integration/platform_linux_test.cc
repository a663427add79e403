// The Linux platform's non-graphical facilities against the real system:
// environment, files, flock and Unix sockets.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/linux/linux_platform.h"
#include "support/test_support.h"

namespace skryer::platform {
namespace {

// Sets environment variables for one test and puts them back afterwards.
class ScopedEnv {
 public:
  // Only the first call for a name saves its value. A later call in the same test must not replace
  // it, or the destructor would restore a value the test itself had set. A null value unsets the
  // variable.
  void set(const char* name, const char* value) {
    if (!saved_.count(name)) {
      const char* old = std::getenv(name);
      // nullopt means the variable was unset, which differs from set but empty. The old text is
      // copied because setenv may invalidate the pointer that getenv returned.
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  // Being a destructor, this also runs when a failed ASSERT leaves the test early, so later tests
  // in the process see the old environment.
  ~ScopedEnv() {
    for (auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(XdgFolders, FollowTheXdgVariablesAndFallBackToHome) {
  test::TempDir dir;
  ScopedEnv env;
  std::string home = dir.path().string();
  env.set("HOME", home.c_str());
  env.set("XDG_CONFIG_HOME", nullptr);
  env.set("XDG_DATA_HOME", nullptr);
  XdgFolders f;
  EXPECT_EQ(*f.roaming(), dir.path() / ".config");
  EXPECT_EQ(*f.local(), dir.path() / ".local/share");

  // The same object gives new answers here, so the folders must be worked out from the environment
  // on each call and not kept from construction. A relative path counts as unset: local() still
  // falls back to HOME.
  env.set("XDG_CONFIG_HOME", "/cfg/here");
  env.set("XDG_DATA_HOME", "relative/ignored");
  EXPECT_EQ(*f.roaming(), "/cfg/here");
  EXPECT_EQ(*f.local(), dir.path() / ".local/share");

  env.set("TMPDIR", "/var/tmp/x");
  EXPECT_EQ(f.temp(), "/var/tmp/x");
  env.set("TMPDIR", nullptr);
  EXPECT_EQ(f.temp(), "/tmp");
}

TEST(XdgFolders, OwnPathIsTheRunningExecutable) {
  auto p = XdgFolders().own_path();
  ASSERT_TRUE(p.ok());
  // The running program here is the test binary, so this name has to follow the build target's
  // name.
  EXPECT_EQ(p->filename(), "skryer_integration_tests");
  EXPECT_TRUE(std::filesystem::is_regular_file(*p));
}

TEST(LinuxHost, NamesTheKernelReleaseAndTheLocaleLanguage) {
  std::string os = LinuxHost().os_version();
  EXPECT_EQ(os.rfind("Linux ", 0), 0u);
  EXPECT_GT(os.size(), 6u);

  // The language is the part before the first separator, in lower case: "de:ru" gives "de",
  // "ZH-cn" gives "zh" and "C" gives "c". An empty value gives an empty language.
  struct Case {
    const char* value;
    const char* language;
  };
  const Case cases[] = {
      {"ru_RU.UTF-8", "ru"}, {"uk_UA", "uk"}, {"zh_TW.Big5", "zh"},        {"de:ru", "de"}, {"kk", "kk"}, {"C", "c"},
      {"en_US@euro", "en"},  {"ZH-cn", "zh"}, {"be_BY.UTF-8@latin", "be"}, {"", ""}};
  for (const Case& c : cases) EXPECT_EQ(locale_language(c.value), c.language) << c.value;

  ScopedEnv env;
  env.set("LANGUAGE", "");  // empty: looked past
  env.set("LC_ALL", nullptr);
  // With LANGUAGE empty and LC_ALL unset, LC_MESSAGES wins over LANG, hence "uk" and not "en". A
  // filled LANGUAGE then wins over both, and its first entry counts.
  env.set("LC_MESSAGES", "uk_UA.UTF-8");
  env.set("LANG", "en_US.UTF-8");
  EXPECT_EQ(LinuxHost().ui_language(), "uk");
  env.set("LANGUAGE", "zh_CN:en");
  EXPECT_EQ(LinuxHost().ui_language(), "zh");
}

TEST(XdgAutostart, WritesTheEntryWithTheAutostartArgumentAndRemovesIt) {
  test::TempDir dir;
  ScopedEnv env;
  std::string config = (dir.path() / "config").string();
  env.set("XDG_CONFIG_HOME", config.c_str());
  XdgAutostart a;
  // The arguments are set before enable() because they become part of the Exec line it writes.
  a.set_args({"--autostart"});
  EXPECT_FALSE(*a.is_enabled());
  ASSERT_TRUE(a.enable().ok());
  EXPECT_TRUE(*a.is_enabled());

  std::string text = test::read_text(dir.path() / "config/autostart/local.skryer.desktop");
  std::string exe = XdgFolders().own_path()->string();
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u);
  EXPECT_NE(text.find("\nType=Application\n"), std::string::npos);
  // The path is compared unescaped, so this holds while the test binary's own path has no
  // character that desktop_exec_value escapes.
  EXPECT_NE(text.find("\nExec=\"" + exe + "\" \"--autostart\"\n"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config/autostart/local.skryer.desktop.part"));

  ASSERT_TRUE(a.disable().ok());
  EXPECT_FALSE(*a.is_enabled());
  EXPECT_TRUE(a.disable().ok());  // already gone
}

TEST(XdgAutostart, QuotesAndEscapesTheProgramPath) {
  EXPECT_EQ(desktop_exec_value({"/opt/my apps/skryer", "--autostart"}), "\"/opt/my apps/skryer\" \"--autostart\"");
  // A backslash is escaped for the quoting and again for the string: four in the file.
  EXPECT_EQ(desktop_exec_value({"/a\\b"}), "\"/a\\\\\\\\b\"");
  // Each of the three characters ends up behind two backslashes in the file: the quoting adds one,
  // and the escaping of the string doubles it.
  EXPECT_EQ(desktop_exec_value({"/a\"$`b"}), "\"/a\\\\\"\\\\$\\\\`b\"");
  // A single percent sign would start a field code in an Exec line, so it is doubled.
  EXPECT_EQ(desktop_exec_value({"/100%/x"}), "\"/100%%/x\"");
}

TEST(FlockSingleInstance, ALaterStartHandsItsArgumentsFolderAndStartupIdToTheFirst) {
  test::TempDir dir;
  ScopedEnv env;
  std::string runtime = dir.path().string();
  // The lock and the socket live in this folder, so the test does not meet an instance running on
  // the user's desktop.
  env.set("XDG_RUNTIME_DIR", runtime.c_str());

  struct Got {
    std::vector<std::string> args;
    std::string cwd;
    std::string startup_id;
  };
  std::mutex m;
  std::condition_variable cv;
  std::vector<Got> got;
  // Declared after m, cv and got, so it is destroyed before them; its callback holds references to
  // all three.
  FlockSingleInstance first;
  ASSERT_EQ(first.claim({"skryer"}, "/",
                        [&](std::vector<std::string> args, std::string cwd, std::string startup_id) {
                          std::lock_guard<std::mutex> g(m);
                          got.push_back({std::move(args), std::move(cwd), std::move(startup_id)});
                          cv.notify_all();
                        }),
            InstanceRole::kFirst);

  struct Case {
    std::vector<std::string> args;
    const char* cwd;
    const char* startup_id;  // nullptr: none in the environment
  };
  // Spaces, non-ASCII text and empty arguments must arrive unchanged. The last case ends in an
  // empty argument, which a careless split of the message would lose.
  const Case cases[] = {
      {{"/usr/bin/skryer", "--updated-from", "0.2.21", "with space", "юникод", ""}, "/home/u/work", nullptr},
      {{"/usr/bin/skryer"}, "/", "xfce4-panel/|usr|bin|skryer/4242-0-host_TIME123456"},
      {{"/usr/bin/skryer", ""}, "/tmp", ""},
  };
  for (const Case& c : cases) {
    // Set before the claim, which passes the id on. An unset variable and an empty one both arrive
    // as an empty string.
    env.set("DESKTOP_STARTUP_ID", c.startup_id);
    FlockSingleInstance second;
    EXPECT_EQ(second.claim(c.args, c.cwd, [](auto, auto, auto) { ADD_FAILURE() << "the second start got a call"; }),
              InstanceRole::kHandedOver);
    // Locked only after the claim has returned, since the first instance's callback needs m to
    // store what it got. The predicate also covers a callback that ran before the wait began.
    std::unique_lock<std::mutex> lock(m);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return !got.empty(); }));
    EXPECT_EQ(got[0].args, c.args);
    EXPECT_EQ(got[0].cwd, c.cwd);
    EXPECT_EQ(got[0].startup_id, c.startup_id ? c.startup_id : "");
    // Cleared while m is still held, so that got[0] in the next round belongs to the next case.
    got.clear();
  }
  // The socket takes commands for the running program, so neither the group nor others may have
  // any permission on it.
  auto mode = std::filesystem::status(dir.path() / "local.skryer.sock").permissions();
  EXPECT_EQ(mode & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

TEST(FlockSingleInstance, ARunningInstanceThatEndsRemovesItsFilesAndTheNextStartBecomesTheInstance) {
  test::TempDir dir;
  ScopedEnv env;
  std::string runtime = dir.path().string();
  env.set("XDG_RUNTIME_DIR", runtime.c_str());
  auto lock = dir.path() / "local.skryer.lock";
  auto socket = dir.path() / "local.skryer.sock";

  FlockSingleInstance first;
  ASSERT_EQ(first.claim({"skryer"}, "/", [](auto, auto, auto) {}), InstanceRole::kFirst);
  EXPECT_TRUE(std::filesystem::exists(lock));
  EXPECT_TRUE(std::filesystem::exists(socket));
  first.release();
  EXPECT_FALSE(std::filesystem::exists(lock));
  EXPECT_FALSE(std::filesystem::exists(socket));
  first.release();  // once is enough

  // Atomic because the callback may run on another thread while the test polls the count.
  std::atomic<int> handed{0};
  FlockSingleInstance next;
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(next.claim({"skryer"}, "/", [&](auto, auto, auto) { ++handed; }), InstanceRole::kFirst);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(3)) << "it waited for a hand-over";
  EXPECT_TRUE(std::filesystem::exists(lock));
  EXPECT_TRUE(std::filesystem::exists(socket));
  // And it is the instance a later start reaches.
  FlockSingleInstance later;
  EXPECT_EQ(later.claim({"skryer", "again"}, "/", [](auto, auto, auto) {}), InstanceRole::kHandedOver);
  // The later start can return before the callback has run, so the count is polled for up to 10
  // seconds. If no call comes, the loop ends and the check below fails instead of hanging.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (handed == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(handed, 1);
  next.release();
}

}  // namespace
}  // namespace skryer::platform
