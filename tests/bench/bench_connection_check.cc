// The connection check as start-up and the tray run it on the main thread:
// three Steam accounts of 2 MB each and two libraries with a game folder each,
// found through the real home folders.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "platform/linux/linux_platform.h"
#include "shell/shell_notices.h"
#include "steam/game_connection.h"
#include "steam/gsi_config.h"
#include "support/test_support.h"

using namespace skryer;
namespace fs = std::filesystem;

namespace {

// An application that runs nothing: the check only needs its state.
class IdleApp final : public platform::App {
 public:
  int run(const std::function<void(platform::RunEvent)>&) override { return 0; }
  void quit(int) override {}
  // Drops the callback, so work posted to the main thread never runs here.
  void post_main(std::function<void()>) override {}
  std::optional<platform::MonitorInfo> primary_monitor() override { return std::nullopt; }
};

// An account file of about 2 MB in Steam's shape: thousands of apps, friends
// and web storage, the game's block last.
std::string big_account(int seed, bool with_option) {
  std::string t = "\"UserLocalConfigStore\"\n{\n\t\"friends\"\n\t{\n";
  for (int i = 0; i < 4000; ++i) {
    // The step of 7 keeps the ids of seeds 0 to 2 apart: 0, 7, 14 against 1, 8, 15. Each name
    // holds escaped quotes and Cyrillic letters, so a reader meets both escapes and multi-byte
    // text.
    t += "\t\t\"" + std::to_string(76561190000000000LL + i * 7 + seed) + "\"\n\t\t{\n\t\t\t\"name\"\t\t\"Player \\\"" +
         std::to_string(i) + "\\\" Игрок\"\n\t\t\t\"tag\"\t\t\"" + std::to_string(i % 13) + "\"\n\t\t}\n";
  }
  t += "\t}\n\t\"Software\"\n\t{\n\t\t\"Valve\"\n\t\t{\n\t\t\t\"Steam\"\n\t\t\t{\n\t\t\t\t\"apps\"\n\t\t\t\t{\n";
  for (int app = 10; app < 9000; app += 1) {
    // Keys are app * 10, so 57 would write a second "570" block ahead of the one added after the
    // loop.
    if (app == 57) continue;  // the game comes last
    t += "\t\t\t\t\t\"" + std::to_string(app * 10) +
         "\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LastPlayed\"\t\t\"1700000000\"\n"
         "\t\t\t\t\t\t\"Playtime\"\t\t\"" +
         std::to_string(app) +
         "\"\n\t\t\t\t\t\t\"cloud\"\n\t\t\t\t\t\t{\n"
         "\t\t\t\t\t\t\t\"last_sync_state\"\t\t\"synchronized\"\n\t\t\t\t\t\t}\n\t\t\t\t\t}\n";
  }
  t += "\t\t\t\t\t\"570\"\n\t\t\t\t\t{\n\t\t\t\t\t\t\"LaunchOptions\"\t\t\"-novid";
  // Either branch closes the quote that the launch options opened on the line before.
  t += with_option ? " -gamestateintegration\"\n" : "\"\n";
  t += "\t\t\t\t\t}\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n\t\"WebStorage\"\n\t{\n";
  // Pads up to the target size: a line is 199 bytes once the size has seven digits, so the text
  // ends within a few bytes of 2 MiB.
  while (t.size() < 2 * 1024 * 1024 - 200)
    t += "\t\t\"key" + std::to_string(t.size()) + "\"\t\t\"" + std::string(180, 'w') + "\"\n";
  t += "\t}\n}\n";
  return t;
}

void check_three_big_accounts_two_libraries(benchmark::State& state) {
  // The folders and files are made anew on each call of this function, outside the timed loop.
  test::TempDir home;
  const fs::path root = home.path() / ".local/share/Steam";
  const fs::path library = home.path() / "Games/SteamLibrary";
  fs::create_directories(root / "steamapps");
  fs::create_directories(library / "steamapps");
  test::write_text(root / "steamapps/libraryfolders.vdf",
                   "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + root.string() +
                       "\"\n\t}\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + library.string() + "\"\n\t}\n}\n");
  for (const fs::path& lib : {root, library}) fs::create_directories(lib / "steamapps/common/dota 2 beta/game/dota");
  // Only the first library gets the config file; the second has just the game folder, which makes
  // the one cfg_missing expected below.
  test::write_text(gsi_config_path(root / "steamapps/common/dota 2 beta"), gsi_config_text());
  // Accounts 1000, 1001 and 1002; i != 1 leaves the launch option out of 1001 alone.
  for (int i = 0; i < 3; ++i)
    test::write_text(root / "userdata" / std::to_string(1000 + i) / "config/localconfig.vdf", big_account(i, i != 1));
  ::setenv("HOME", home.path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home.path() / ".local/share").c_str(), 1);

  // Static because the benchmark library calls this function repeatedly, and the installed pointer
  // must outlive each call.
  static platform::LinuxPlatform linux_platform;
  platform::install(&linux_platform);
  IdleApp app;
  app.manage(std::make_shared<AppState>(home.path() / "settings.json", default_settings(), std::nullopt));
  register_shell_notices(app);
  for (auto _ : state) check_dota_connection(app);
  auto gaps = app_state(app).connection_gaps.copy();
  // Checks the last result after the timing, so a run that found other files or none reports an
  // error instead of a plausible time.
  if (gaps.accounts != std::vector<std::string>{"1001"} || gaps.cfg_missing != 1)
    state.SkipWithError("the check counted the wrong gaps");
}
// Fifteen repetitions, of which only the summary figures such as mean, median and deviation are
// printed.
BENCHMARK(check_three_big_accounts_two_libraries)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
