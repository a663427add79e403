// Steam's folder among real home folders, and programs found by name in the
// real /proc.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/linux/linux_platform.h"
#include "support/test_support.h"
#include "util/files.h"

namespace skryer::platform {
namespace {

namespace fs = std::filesystem;

TEST(SteamFolder, is_the_first_existing_place_with_links_resolved) {
  test::TempDir dir;
  const fs::path home = dir.path() / "home";
  const fs::path data = home / ".local/share";
  const fs::path flatpak = home / ".var/app/com.valvesoftware.Steam/.local/share/Steam";
  fs::create_directories(flatpak);
  EXPECT_EQ(first_steam_folder(home, data), fs::canonical(flatpak));

  fs::create_directories(dir.path() / "elsewhere/Steam");
  EXPECT_EQ(first_steam_folder(home, dir.path() / "elsewhere"), fs::canonical(dir.path() / "elsewhere/Steam"));

  // The native install: ~/.steam/steam links to the data folder's Steam.
  fs::create_directories(data / "Steam");
  fs::create_directories(home / ".steam");
  fs::create_directory_symlink(data / "Steam", home / ".steam/steam");
  EXPECT_EQ(first_steam_folder(home, dir.path() / "elsewhere"), fs::canonical(data / "Steam"));

  // A dangling link does not count.
  fs::remove(home / ".steam/steam");
  fs::create_directory_symlink(dir.path() / "gone", home / ".steam/steam");
  EXPECT_EQ(first_steam_folder(home, data), fs::canonical(data / "Steam"));

  fs::remove_all(home);
  EXPECT_EQ(first_steam_folder(home, data), std::nullopt);
  EXPECT_EQ(first_steam_folder("", ""), std::nullopt);
}

// A child that renames itself and then sleeps, or ends at once and stays a
// zombie until reaped.
pid_t child_named(const char* name, bool end_at_once) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::prctl(PR_SET_NAME, name);
    if (end_at_once) ::_exit(0);
    for (;;) ::pause();
  }
  return pid;
}

bool state_is(pid_t pid, char state) {
  auto stat = read_file(fs::path("/proc") / std::to_string(pid) / "stat");
  if (!stat) return false;
  size_t close = stat->rfind(')');
  return close != std::string::npos && close + 2 < stat->size() && (*stat)[close + 2] == state;
}

bool wait_until(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SteamProcesses, are_found_by_their_exact_name_and_never_as_zombies) {
  // Names of this run's own (other programs on the machine may be "dota2").
  const std::string game_name = "g" + std::to_string(::getpid());
  const std::string odd_name = "x) Z (" + std::to_string(::getpid() % 10000);  // looks like the state field
  ProcSteamSystem system;
  ASSERT_FALSE(system.process_running(game_name));
  pid_t game = child_named(game_name.c_str(), false);
  pid_t odd = child_named(odd_name.c_str(), false);
  ASSERT_GT(game, 0);
  ASSERT_GT(odd, 0);
  EXPECT_TRUE(wait_until([&] { return system.process_running(game_name); }));
  EXPECT_TRUE(wait_until([&] { return system.process_running(odd_name); }));
  EXPECT_FALSE(system.process_running(game_name.substr(0, game_name.size() - 1)));
  EXPECT_FALSE(system.process_running(game_name + " "));
  EXPECT_FALSE(system.process_running("G" + game_name.substr(1)));
  ::kill(odd, SIGKILL);
  ::waitpid(odd, nullptr, 0);

  ::kill(game, SIGKILL);
  EXPECT_TRUE(wait_until([&] { return state_is(game, 'Z'); }));
  EXPECT_FALSE(system.process_running(game_name));  // a zombie does not run
  ::waitpid(game, nullptr, 0);

  const std::string ended_name = "e" + std::to_string(::getpid());
  pid_t ended = child_named(ended_name.c_str(), true);
  EXPECT_TRUE(wait_until([&] { return state_is(ended, 'Z'); }));
  EXPECT_FALSE(system.process_running(ended_name));
  ::waitpid(ended, nullptr, 0);
}

}  // namespace
}  // namespace skryer::platform
