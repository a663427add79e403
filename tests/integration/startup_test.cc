// The start-up sequence on the fake platform with real files and a real
// loopback server. setup_app sets up process-wide things once (the log writer,
// the fatal-failure handler), so each test needs a process of its own, which
// ctest gives it.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <thread>

#include "app/app_state.h"
#include "app/background.h"
#include "app/job_thread.h"
#include "app/logs_folder.h"
#include "app/settings.h"
#include "http/server.h"
#include "journal/journal.h"
#include "main/app_main.h"
#include "main/setup.h"
#include "online/update_check.h"
#include "platform/fake/fake_clock.h"
#include "platform/fake/fake_desktop.h"
#include "platform/fake/fake_platform.h"
#include "rules/document.h"
#include "support/test_server.h"
#include "support/test_support.h"

namespace skryer {
namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

// The message part of each log line, after the time and the level.
std::vector<std::string> messages(const std::filesystem::path& log) {
  std::vector<std::string> out;
  for (const auto& line : lines_of(test::read_text(log))) out.push_back(line.size() > 19 ? line.substr(13) : line);
  return out;
}

uint16_t free_port() {
  auto l = http::open_listener("127.0.0.1", 0);
  uint16_t port = http::listener_port(*l);
  ::close(*l);
  return port;
}

// Never uninstalled: the background jobs that setup starts outlive the test.
platform::ScopedFakePlatform& lasting_platform() {
  static auto* fake = new platform::ScopedFakePlatform;
  return *fake;
}

class Startup : public ::testing::Test {
 protected:
  void SetUp() override {
    if (journal_instance()) GTEST_SKIP() << "start-up runs once per process; run this test through ctest";
    clock.clock.set_local(2024, 5, 10, 12, 0, 0);
    fake.platform.folders_fake.roaming_dir = dir.path() / "config";
    fake.platform.folders_fake.local_dir = dir.path() / "data";
    fake.platform.host_fake.language = "zh";
    // A machine without the source tree: no developer copies of pages and rules.
    ::setenv("SKRYER_NO_DEV", "1", 1);
    // No temporary folder: the icon download that setup starts ends before curl.
    fake.platform.folders_fake.temp_dir = dir.path() / "no-temp";
    // Threads started by setup may use the app until the process ends, so it
    // outlives even the exit handlers.
    static auto* kept = new std::vector<std::unique_ptr<platform::App>>;
    kept->push_back(std::move(*fake.platform.make_app({})));
    app = kept->back().get();
  }
  // The poller, the other loops and the online jobs that setup started end
  // before the fakes go.
  void TearDown() override {
    if (app) background_threads(*app).stop_and_join();
    wait_for_job_threads();
  }

  // Setup, then the start-up's update check to its end, so the log is whole.
  Result<void> start(const std::vector<std::string>& args, uint16_t port) {
    Result<void> r = setup_app(*app, args, port);
    update_jobs(*app).stop_and_join();
    return r;
  }

  std::filesystem::path settings_file() { return dir.path() / "config/local.skryer/settings.json"; }
  std::filesystem::path logs() { return dir.path() / "data/local.skryer/logs"; }
  std::filesystem::path today_log() { return logs() / "2024-05-10.log"; }

  platform::ScopedFakeClock clock;
  platform::ScopedFakePlatform& fake = lasting_platform();
  platform::ScopedFakeDesktop desktop;
  test::TempDir dir;
  platform::App* app = nullptr;
};

TEST_F(Startup, FirstStartCreatesLogAndDefaultSettingsAndServes) {
  uint16_t port = free_port();
  ASSERT_TRUE(start({"skryer"}, port).ok());

  Settings want = default_settings();
  want.lang = "zh";
  EXPECT_EQ(test::read_text(settings_file()), settings_to_json(want));
  auto lines = messages(today_log());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0],
            "INFO  start: version 0.2.22, Linux 6.1.0-test, screen 1920x1080, scale 1, language zh, signed in: no, "
            "autostart: no");
  EXPECT_EQ(lines[1], fmt::format("INFO  display rules: rev {} (embedded)", rules_rev(embedded_rules())));
  // Before the server binds: the descriptor limit it raised, a number.
  ASSERT_GE(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(lines[2], std::regex("INFO  open descriptor limit: [1-9][0-9]*"))) << lines[2];
  // No Steam: the connection check finds no gap. Then the update check's
  // curl, answered by the fake with no output at all.
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 3, lines.end()),
            (std::vector<std::string>{"INFO  Dota connected: launch option and cfg are in place",
                                      "INFO  network: direct", "WARN  update: check failed: no connection to the site"}));
  EXPECT_EQ(logs_folder(), logs());

  // The server is up and registered beside the application state.
  auto answer = test::parse_response(test::raw_exchange(port, test::make_get(port, "/state")));
  EXPECT_EQ(answer.status, 200);
  auto server = app->managed<http::Server>();
  ASSERT_TRUE(server);
  EXPECT_EQ(server->data_dir, dir.path() / "data/local.skryer");
  EXPECT_EQ(server->records_dir, dir.path() / "data/local.skryer/matches");
  EXPECT_EQ(server->lang.copy(), "ru");  // until the first language push
  EXPECT_EQ(server->rules.copy().source, "embedded");

  AppState& state = app_state(*app);
  EXPECT_EQ(state.settings_path, settings_file());
  EXPECT_FALSE(state.updated_from.copy());
  EXPECT_TRUE(state.visible.copy() && state.click_through.copy() && state.game_foreground.copy());

  // Only the token read, the start-entry question, the look for Steam and
  // the update check reach the platform. The check's end pushes the settings
  // page, which asks about the start entry again when its window is up by then.
  std::vector<std::string> calls = fake.platform.log.calls();
  if (calls.size() == 9 && calls.back() == "autostart.is_enabled") calls.pop_back();
  EXPECT_EQ(calls, (std::vector<std::string>{"platform.make_app", "folders.roaming", "folders.local", "credentials.read",
                                             "autostart.is_enabled", "steam.folder", "autostart.is_enabled",
                                             "processes.run"}));
}

TEST_F(Startup, BusyPortLogsOneErrorAndStartsAllTheSame) {
  auto taken = http::open_listener("127.0.0.1", 0);
  ASSERT_TRUE(taken.ok());
  uint16_t port = http::listener_port(*taken);
  ASSERT_TRUE(start({"skryer"}, port).ok());

  auto lines = messages(today_log());
  std::vector<std::string> errors;
  for (const auto& l : lines)
    if (l.rfind("ERROR", 0) == 0) errors.push_back(l);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], fmt::format("ERROR port {} is busy, GSI server not started: Address already in use", port));
  EXPECT_TRUE(app->managed<http::Server>());
  EXPECT_TRUE(app->managed<AppState>());
}

TEST_F(Startup, RemovesLogsDatedSevenOrMoreDaysBack) {
  const char* names[] = {"2023-05-10.log", "2024-05-04.log", "2024-05-03.log", "2024-05-20.log",
                         "2024-05-01.txt", "2024-05-01.LOG", "x.log",          "notes.log"};
  for (const char* n : names) test::write_text(logs() / n, "old\n");
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  for (const char* n : names) {
    bool removed = std::string(n) == "2023-05-10.log" || std::string(n) == "2024-05-03.log";
    EXPECT_EQ(std::filesystem::exists(logs() / n), !removed) << n;
  }
}

TEST_F(Startup, TokenFromTheStoreSignsInAndAnEnabledStartEntryIsRewritten) {
  Settings saved = default_settings();
  saved.lang = "en";
  test::write_text(settings_file(), settings_to_json(saved));
  auto before = std::filesystem::last_write_time(settings_file());
  fake.platform.credentials_fake.set_secret(std::string(kTokenCredential), "tok");
  fake.platform.autostart_fake.enabled = true;

  ASSERT_TRUE(start({"skryer", "--autostart"}, free_port()).ok());
  EXPECT_EQ(std::filesystem::last_write_time(settings_file()), before);  // a valid language: not written
  auto lines = messages(today_log());
  EXPECT_EQ(lines[0],
            "INFO  start: version 0.2.22, Linux 6.1.0-test, screen 1920x1080, scale 1, language en, signed in: yes, "
            "autostart: yes");
  EXPECT_EQ(fake.platform.autostart_fake.writes, 1);
  EXPECT_EQ(app->managed<http::Server>()->online.copy().token, "tok");
}

TEST_F(Startup, UnknownLanguageIsFixedAndOtherFieldsKept) {
  Settings saved = default_settings();
  saved.lang = "de";
  saved.scale = 3.7;  // out of range: start-up does not normalise
  saved.hotkeys.disabled = {"quit"};
  test::write_text(settings_file(), settings_to_json(saved));
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  saved.lang = "zh";
  EXPECT_EQ(test::read_text(settings_file()), settings_to_json(saved));
}

TEST_F(Startup, DamagedSettingsAreReplacedByTheDefaults) {
  test::write_text(settings_file(), R"({"scale": 1.5} trailing)");
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  Settings want = default_settings();
  want.lang = "zh";
  EXPECT_EQ(test::read_text(settings_file()), settings_to_json(want));
}

// Far larger than any file the program writes: damaged, and never read whole.
TEST_F(Startup, ASettingsFilePastItsBoundIsDamagedAndReplacedByTheDefaults) {
  std::string text = R"({"scale": 1.5, "lang": "en", "theme": ")";
  text += std::string(kSettingsFileMaxBytes, 'x') + "\"}";
  test::write_text(settings_file(), text);
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  Settings want = default_settings();
  want.lang = "zh";
  EXPECT_EQ(test::read_text(settings_file()), settings_to_json(want));
}

// A settings file that a dotfile manager links elsewhere stays a link, and
// the file it leads to gets the change.
TEST_F(Startup, ALinkedSettingsFileStaysALinkAndItsTargetIsRewritten) {
  Settings saved = default_settings();
  saved.lang = "de";
  saved.scale = 1.5;
  test::write_text(dir.path() / "dotfiles/skryer.json", settings_to_json(saved));
  std::filesystem::create_directories(settings_file().parent_path());
  std::filesystem::create_symlink("../../dotfiles/skryer.json", settings_file());
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  EXPECT_TRUE(std::filesystem::is_symlink(settings_file()));
  saved.lang = "zh";
  EXPECT_EQ(test::read_text(dir.path() / "dotfiles/skryer.json"), settings_to_json(saved));
}

TEST_F(Startup, AfterAnUpdateLogsTheVersionsAndKeepsIt) {
  ASSERT_TRUE(start({"skryer", "--autostart", "--updated-from", "0.2.21"}, free_port()).ok());
  auto lines = messages(today_log());
  EXPECT_EQ(lines.back(), "INFO  update: done, 0.2.21 -> 0.2.22");
  EXPECT_EQ(app_state(*app).updated_from.copy(), "0.2.21");
}

TEST_F(Startup, NoMonitorAndNoVersionShowQuestionMarks) {
  static_cast<platform::FakeApp*>(app)->monitor = std::nullopt;
  fake.platform.host_fake.os = "Linux ?";
  fake.platform.autostart_fake.fails = true;
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  EXPECT_EQ(messages(today_log())[0],
            "INFO  start: version 0.2.22, Linux ?, screen ?, language zh, signed in: no, autostart: no");
}

TEST_F(Startup, TheEndOfTheEventLoopWritesExit) {
  ASSERT_TRUE(start({"skryer"}, free_port()).ok());
  app->post_main([this] { app->quit(0); });
  EXPECT_EQ(app->run(on_run_event), 0);
  EXPECT_EQ(messages(today_log()).back(), "INFO  exit");
}

// A match played to its end leaves a record file, and the settings page
// counts it at once, not at some later push.
TEST_F(Startup, ASavedMatchRecordIsCountedOnTheSettingsPageAtOnce) {
  uint16_t port = free_port();
  ASSERT_TRUE(start({"skryer"}, port).ok());
  ASSERT_TRUE(desktop.desktop.window_exists("settings"));
  auto pushes_with = [&](const std::string& text) {
    size_t n = 0;
    for (const auto& s : desktop.desktop.scripts("settings")) n += s.find(text) != std::string::npos;
    return n;
  };
  ASSERT_EQ(pushes_with("\"pending\":1"), 0u);
  Json match = *json::parse(test::read_text(std::filesystem::path(SKRYER_FIXTURES) / "gsi/match_dire_slot7.json"));
  for (const Json& packet : match) {
    auto r = test::parse_response(test::raw_exchange(port, test::make_post(port, "/gsi", json::compact(packet))));
    ASSERT_EQ(r.status, 200);
  }
  // Saved after the answer, on the connection's thread.
  for (int i = 0; i < 1000 && pushes_with("\"pending\":1") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(pushes_with("\"pending\":1"), 1u);
}

TEST_F(Startup, FailsWhenAFolderCannotBeResolved) {
  fake.platform.folders_fake.local_dir = std::nullopt;
  auto r = start({"skryer"}, free_port());
  EXPECT_FALSE(r.ok());
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "config"));
}

}  // namespace
}  // namespace skryer
