/*
 * Checks what the program does with its command line before and instead of a normal start: the
 * one-shot modes, the removal of a downloaded installer, the hand-over to a running instance, and
 * the message when startup fails. The fake platform stands in for the system and logs the calls
 * made to it, so a test can also show that a run stopped early. The retry tests pass their own
 * remove and sleep functions and move a fake clock, so no real time is spent. Startup failures end
 * the process and therefore run as death tests.
 */
#include "main/app_main.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "main/startup_failure.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_platform.h"
#include "support/test_support.h"

namespace skryer {
namespace {

using Args = std::vector<std::string>;

// run_one_shot_mode gives an exit code when an argument asks for a one-time job, and nullopt when
// the program should start as usual. Without a Steam folder setup ends with 1 and removal with 0,
// so the code shows which of the two won when both are given.
TEST(OneShotModes, SetupWinsOverRemovalAndWithoutSteamNothingIsDone) {
  platform::ScopedFakePlatform fake;  // no Steam folder
  struct Case {
    Args args;
    std::optional<int> code;
  };
  const Case cases[] = {
      {{"skryer", "--setup-dota"}, 1},
      {{"skryer", "--remove-dota", "--setup-dota"}, 1},
      {{"skryer", "--close-steam", "--setup-dota"}, 1},
      {{"skryer", "--remove-dota"}, 0},
      {{"skryer", "--remove-dota", "--close-steam"}, 0},
      {{"skryer", "--delete-installer"}, 0},
      {{"skryer", "--delete-installer", "--setup-dota"}, 1},  // any position counts
      {{"skryer"}, std::nullopt},
      {{"skryer", "--autostart", "--updated-from", "0.2.21"}, std::nullopt},
      {{"skryer", "--SETUP-DOTA", "-setup-dota", "--setup-dota=1"}, std::nullopt},  // whole arguments, exactly
  };
  for (const Case& c : cases) EXPECT_EQ(run_one_shot_mode(c.args), c.code) << c.args.back();
}

TEST(OneShotModes, AutostartArgumentIsMatchedWhole) {
  EXPECT_TRUE(has_autostart_arg({"skryer", "--autostart"}));
  EXPECT_TRUE(has_autostart_arg({"--autostart"}));
  EXPECT_FALSE(has_autostart_arg({"skryer", "--Autostart", "--autostart=1", "autostart"}));
  EXPECT_FALSE(has_autostart_arg({}));
}

// The exit code is 0 whether or not the file was deleted, so each case is judged by what is left
// on disk.
TEST(DeleteInstaller, RemovesOnlyRegularFilesWithAnInstallerName) {
  test::TempDir dir;
  struct Case {
    std::string name;
    bool removed;
  };
  // The names that qualify end in setup.exe in any mix of upper and lower case; a further
  // extension, another type or a bare SETUP does not.
  const Case cases[] = {
      {"Skryer-0.2.23-Setup.EXE", true},
      {"skryer-setup.exe", true},
      {"setup.exe", true},
      {"skryer.exe", false},
      {"skryer-setup.msi", false},
      {"setup.exe.txt", false},
      {"SETUP", false},
      {"\xff-setup.exe", false},  // not valid text
  };
  for (const Case& c : cases) {
    auto path = dir.path() / c.name;
    test::write_text(path, "MZ");
    EXPECT_EQ(run_one_shot_mode({"skryer", "--delete-installer", path.string()}), 0);
    EXPECT_EQ(!std::filesystem::exists(path), c.removed) << c.name;
  }

  // A folder with an installer's name stays, and so does what it holds.
  auto folder = dir.path() / "old-setup.exe";
  // write_text creates the parents of its path, which makes old-setup.exe a folder here.
  test::write_text(folder / "keep.txt", "x");
  EXPECT_EQ(run_one_shot_mode({"skryer", "--delete-installer", folder.string()}), 0);
  EXPECT_TRUE(std::filesystem::exists(folder / "keep.txt"));

  // A link with an installer's name is removed itself; what it points to stays.
  auto target = dir.path() / "important.dat";
  test::write_text(target, "keep");
  std::filesystem::create_symlink(target, dir.path() / "link-setup.exe");
  EXPECT_EQ(run_one_shot_mode({"skryer", "--delete-installer", (dir.path() / "link-setup.exe").string()}), 0);
  // symlink_status looks at the link itself. A plain exists(path) follows a link to its target, so
  // it would not tell whether the link as such is gone.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(dir.path() / "link-setup.exe")));
  EXPECT_EQ(test::read_text(target), "keep");

  // A missing file and a path that ends in a separator qualify for nothing.
  EXPECT_EQ(run_one_shot_mode({"skryer", "--delete-installer", (dir.path() / "gone-setup.exe").string()}), 0);
  // After a trailing separator the path has no file name left to compare.
  EXPECT_FALSE(is_deletable_installer(dir.path().string() + "/"));
}

// The remover reports failure and leaves the file, so only the time limit can end the loop. The
// sleep function moves the fake clock by the time asked for; without that the limit would never be
// reached.
TEST(DeleteInstaller, RetriesEveryHalfSecondForAMinuteWhileTheFileStays) {
  platform::ScopedFakeClock clock;
  test::TempDir dir;
  auto path = dir.path() / "held-setup.exe";
  test::write_text(path, "MZ");
  int attempts = 0;
  int64_t slept = 0;
  remove_installer(
      path,
      [&](const std::filesystem::path&) {
        ++attempts;
        return false;
      },
      [&](int ms) {
        slept += ms;
        clock.clock.advance_ms(ms);
      });
  // Tries at 0, 0.5, ... 60 s and stops once more than 59 whole seconds have passed.
  EXPECT_EQ(attempts, 121);
  // 121 tries have 120 pauses of 500 ms between them. At 59.5 s the whole seconds are 59, so one
  // more pause follows; at 60 s the last try is made.
  EXPECT_EQ(slept, 60000);
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST(DeleteInstaller, StopsAsSoonAsTheFileIsRemovedOrGone) {
  platform::ScopedFakeClock clock;
  test::TempDir dir;
  auto path = dir.path() / "a-setup.exe";
  test::write_text(path, "MZ");
  int attempts = 0;
  auto advance = [&](int ms) { clock.clock.advance_ms(ms); };
  remove_installer(
      path,
      [&](const std::filesystem::path& p) {
        // The first two tries report failure and the third deletes the file, so success must end
        // the loop at 3.
        if (++attempts < 3) return false;
        return std::filesystem::remove(p);
      },
      advance);
  EXPECT_EQ(attempts, 3);
  EXPECT_FALSE(std::filesystem::exists(path));

  // Removed by someone else: the next look finds it gone.
  test::write_text(path, "MZ");
  attempts = 0;
  remove_installer(
      path,
      [&](const std::filesystem::path& p) {
        ++attempts;
        // The file goes but the remover still returns false, so the loop has to look at the disk
        // and not only at the answer.
        std::filesystem::remove(p);
        return false;
      },
      advance);
  EXPECT_EQ(attempts, 1);
}

TEST(AppMain, KeepsAWebViewArgumentsValueTheUserSet) {
  platform::ScopedFakePlatform fake;
  ::unsetenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  EXPECT_EQ(app_main({"skryer", "--setup-dota"}), 1);
  // An unset variable gets the program's default, even on a run that ends in a one-shot mode.
  EXPECT_STREQ(std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), "--autoplay-policy=no-user-gesture-required");
  ::setenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", "", 1);
  EXPECT_EQ(app_main({"skryer", "--remove-dota"}), 0);
  // An empty value counts as set and is not replaced.
  EXPECT_STREQ(std::getenv("WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), "");
  // A one-shot mode builds nothing: it only looks for Steam.
  EXPECT_EQ(fake.platform.log.calls(), (std::vector<std::string>{"steam.folder", "steam.folder"}));
}

TEST(AppMain, ALaterStartHandsOverAndEndsBeforeItsOwnSetup) {
  platform::ScopedFakePlatform fake;
  // The fake now answers the claim as if another instance were already running and had taken the
  // arguments.
  fake.platform.instance_fake.role = platform::InstanceRole::kHandedOver;
  const Args args{"skryer", "--updated-from", "1.2.3"};
  EXPECT_EQ(app_main(args), 0);
  EXPECT_EQ(fake.platform.instance_fake.handed_args, args);
  // The claim is the only platform call logged, so the second process ends before it touches
  // Steam, windows or the tray.
  EXPECT_EQ(fake.platform.log.calls(), std::vector<std::string>{"instance.claim"});
}

TEST(AppMainDeathTest, AStartThatCannotBeSetUpStopsWithTheReasonInTheLanguageOfTheSettings) {
  // In this style the child starts the test program afresh and runs this test from its top to the
  // statement that must die, so the lines before that statement run in the child too.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // No folders, so no settings: the system's language, English here.
  EXPECT_DEATH(
      {
        platform::ScopedFakePlatform fake;  // setup fails at its first step
        app_main({"skryer"});
      },
      "^could not start the overlay: no roaming folder\n");
  struct Case {
    const char* settings;  // settings.json's text
    const char* system;    // the system's language
    const char* message;
  };
  // A supported language in the file beats the system's. An unsupported one ("de") or a file that
  // does not parse falls back to the system's language, so "de" on a Russian system gives Russian
  // text. The ^ requires the message to come first on standard error.
  const Case cases[] = {
      {R"({"lang": "ru"})", "en", "^не удалось запустить оверлей: no display\n"},
      {R"({"lang": "zh"})", "ru", "^无法启动浮层：no display\n"},
      {R"({"lang": "en"})", "ru", "^could not start the overlay: no display\n"},
      {R"({"lang": "de"})", "ru", "^не удалось запустить оверлей: no display\n"},
      {R"({"lang": "en"} damaged)", "zh", "^无法启动浮层：no display\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.settings);
    test::TempDir dir;
    // The settings sit in local.skryer under the roaming folder, which the child points at this
    // directory.
    test::write_text(dir.path() / "local.skryer/settings.json", c.settings);
    EXPECT_DEATH(
        {
          platform::ScopedFakePlatform fake;
          fake.platform.folders_fake.roaming_dir = dir.path();
          fake.platform.host_fake.language = c.system;
          fake.platform.app_fails = true;
          app_main({"skryer"});
        },
        c.message);
  }
}

TEST(StartupFailure, SaysTheStartsOwnReasonsInTheChosenLanguageAndOthersAsTheyCame) {
  struct Case {
    const char* reason;
    const char* lang;
    const char* text;
  };
  // Known reasons may arrive in Russian or English and are translated either way, with the quoted
  // part such as «:5» carried over unchanged. An unknown reason keeps its wording, and only the
  // prefix follows the language.
  const Case cases[] = {
      {"не удалось открыть дисплей X11 «:5»", "en", "could not start the overlay: could not open the X11 display «:5»"},
      {"не удалось открыть дисплей X11 «:5»", "zh", "无法启动浮层：无法打开 X11 显示 «:5»"},
      {"не удалось открыть дисплей X11 «:5»", "ru",
       "не удалось запустить оверлей: не удалось открыть дисплей X11 «:5»"},
      {"нет дисплея X11: переменная DISPLAY не задана", "en",
       "could not start the overlay: no X11 display: the DISPLAY variable is not set"},
      {"не удалось создать значок в трее", "en", "could not start the overlay: could not create the tray icon"},
      {"не удалось создать пункт меню «quit»", "zh", "无法启动浮层：无法创建菜单项 «quit»"},
      {"no home folder", "ru", "не удалось запустить оверлей: нет домашней папки"},
      {"no home folder", "en", "could not start the overlay: no home folder"},
      {"something else entirely", "zh", "无法启动浮层：something else entirely"},
  };
  for (const Case& c : cases) EXPECT_EQ(startup_failure_text(c.reason, c.lang), c.text) << c.reason << " " << c.lang;
}

}  // namespace
}  // namespace skryer
