/*
 * Checks the state that the settings window's page receives as a script call. The tests change the
 * application's state, push it, cut the JSON out of the script recorded by the fake desktop and
 * compare it with what they expect. Some fields mirror the state on each push, while errors and
 * report outcomes are handed over once and then cleared. That clearing must wait until the window
 * exists and must hold when several threads push together.
 */
#include "settings_page/settings_page.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "http/server.h"
#include "json/json.h"
#include "net/network_state.h"
#include "online/base_url.h"
#include "shell/shell_windows.h"
#include "support/shell_fixture.h"

namespace skryer {
namespace {

// The script calls the page's function only if it is already defined, so a push that comes before
// the page has loaded does nothing there. push_text cuts this prefix and the closing bracket off
// to get the bare JSON.
constexpr std::string_view kPrefix = "window.applySettings && window.applySettings(";

class SettingsPageTest : public test::ShellTest {
 protected:
  // The network state is set through a free function and not through the fixture's state, so it is
  // cleared before and after each test. Otherwise one test's text could show up as net_error in
  // the next.
  SettingsPageTest() { set_network_state(""); }
  ~SettingsPageTest() override { set_network_state(""); }

  // The label is the key under which the desktop's scripts are looked up and the window is
  // destroyed. A failed ASSERT here leaves only this helper; the calling test goes on.
  void open_window() {
    platform::WindowOptions settings;
    settings.label = "settings";
    ASSERT_TRUE(desk().create_window(std::move(settings)));
  }
  // Pushes once and returns the state's text as the page receives it.
  std::string push_text() {
    // Counting first makes sure that the text comes from this push. If it sent no script, or more
    // than one, the result is empty and the parse in push() fails, instead of an older script
    // being taken for the new one.
    size_t before = desk().scripts("settings").size();
    push_settings_page_state(*app);
    auto scripts = desk().scripts("settings");
    if (scripts.size() != before + 1) return "";
    const std::string& script = scripts.back();
    EXPECT_EQ(script.rfind(kPrefix, 0), 0u) << script;
    EXPECT_EQ(script.back(), ')') << script;
    return script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1);
  }
  platform::FakeAutostart& autostart() { return fake.platform.autostart_fake; }
  Json push() {
    auto parsed = json::parse(push_text());
    EXPECT_TRUE(parsed);
    return parsed ? *parsed : Json();
  }
};

TEST_F(SettingsPageTest, default_state_is_one_compact_object_in_key_order) {
  open_window();
  // The comparison is made on the text, so key order, the lack of blanks and the number form count
  // as well: a scale of 1 has to arrive as 1.0. A new field in the state has to be added here at
  // its exact place.
  const std::string expected = std::string(R"({"report":{"sending":false,"sent":false,"error":""},)") +
                               R"("side":"left","scale":1.0,"top":185.0,"sound":true,"volume":50.0,"peek":true,)" +
                               R"("peek_radius":80.0,"only_in_game":true,"hotkeys":{"show":"Ctrl+Shift+H",)" +
                               R"("size_up":"Ctrl+Shift+=","size_down":"Ctrl+Shift+−","off_up":"Ctrl+Shift+↑",)" +
                               R"("off_down":"Ctrl+Shift+↓","interactive":"Ctrl+Shift+F9","quit":"Ctrl+Shift+Q",)" +
                               R"("disabled":[]},"hotkey_error":"","lang":"en","lang_set":"","visible":true,)" +
                               R"("edit_mode":false,"autostart":false,"missing":{"accounts":0,"cfg":false},)" +
                               R"("update":{"version":")" SKRYER_VERSION R"(","checking":false,"installing":false,)" +
                               R"("checked":false,"latest":null,"notes":null,"error":"","updated_from":null},)" +
                               R"("online":{"server":")" + std::string(kBuiltinServiceUrl) +
                               R"(","linked":false,"name":"","error":"","net_error":"","pending":0},"editor":false})";
  EXPECT_EQ(push_text(), expected);
  // Pins the version itself, since the text above takes it from the same macro as the build. The
  // update test further down spells the number out too, so both change with a new version.
  EXPECT_EQ(std::string(SKRYER_VERSION), "0.2.22");
}

// Both values are of the kind that a push clears on delivery. With no window to receive them they
// must stay in the state, or the user would never see them.
TEST_F(SettingsPageTest, without_the_window_nothing_is_read_or_taken) {
  state->hotkey_error.set("Это сочетание уже используется");
  state->report.with([](ReportState& r) { r.sent = true; });
  push_settings_page_state(*app);
  EXPECT_TRUE(desk().scripts("settings").empty());
  EXPECT_EQ(state->hotkey_error.copy(), "Это сочетание уже используется");
  EXPECT_TRUE(state->report.copy().sent);
}

// Each one-shot value is set while the window is closed: the first push made
// with the window delivers it, the next has it cleared.
TEST_F(SettingsPageTest, one_shot_fields_are_delivered_once_and_wait_for_the_window) {
  struct Case {
    const char* name;
    std::function<void(AppState&)> set;
    // A JSON pointer to the field, so a nested one such as /report/error can be named in the same
    // way as a top-level one.
    const char* pointer;
    Json delivered;
    Json after;
  };
  const Case cases[] = {
      {"hotkey_error", [](AppState& s) { s.hotkey_error.set("Сочетание занято другой программой"); },
       "/hotkey_error", "Сочетание занято другой программой", ""},
      {"report error", [](AppState& s) { s.report.with([](ReportState& r) { r.error = "журнал пуст"; }); },
       "/report/error", "журнал пуст", ""},
      {"report sent", [](AppState& s) { s.report.with([](ReportState& r) { r.sent = true; }); }, "/report/sent",
       true, false},
      {"online error", [](AppState& s) { s.online_error.set("код не найден или устарел"); }, "/online/error",
       "код не найден или устарел", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Closes the window left by the previous row, so that the value is set, and the first push
    // made, with no window there.
    desk().destroy("settings");
    c.set(*state);
    push_settings_page_state(*app);
    open_window();
    // The order matters: the first push takes the value and the second must find it cleared.
    Json first = push();
    Json second = push();
    EXPECT_EQ(first.at(Json::json_pointer(c.pointer)), c.delivered);
    EXPECT_EQ(second.at(Json::json_pointer(c.pointer)), c.after);
  }
}

// Pushes from several threads while a job keeps leaving errors and report
// outcomes: each one reaches the page exactly once, none is lost or doubled.
TEST_F(SettingsPageTest, one_shot_fields_pushed_from_many_threads_are_delivered_exactly_once) {
  open_window();
  constexpr int kRounds = 200;
  std::atomic<bool> done{false};
  std::vector<std::thread> pushers;
  // Three threads compete for the same values, so reading a value and clearing it must be one
  // step, or two pushes could both carry it.
  for (int i = 0; i < 3; ++i) {
    pushers.emplace_back([&] {
      while (!done.load()) push_settings_page_state(*app);
    });
  }
  for (int i = 0; i < kRounds; ++i) {
    // The next outcome only once the last one was taken, as a job's next
    // attempt comes after the page has seen the last.
    while (!state->online_error.copy().empty() || state->report.copy().sent) std::this_thread::yield();
    // The error and the outcome are set in two steps, and a push may fall between them. They can
    // therefore arrive in different scripts and are counted apart below.
    state->online_error.set("e" + std::to_string(i));
    state->report.with([](ReportState& r) { r.sent = true; });
  }
  done = true;
  for (std::thread& t : pushers) t.join();
  // The threads may stop before they take the last round's values, so one more push collects what
  // is left.
  push_settings_page_state(*app);

  std::vector<int> errors(kRounds, 0);
  int sent = 0;
  for (const std::string& script : desk().scripts("settings")) {
    auto state_json = json::parse(script.substr(kPrefix.size(), script.size() - kPrefix.size() - 1));
    ASSERT_TRUE(state_json) << script;
    const std::string error = state_json->at("online").at("error").get<std::string>();
    // The number in the text names the round: "e17" adds one to errors[17].
    if (!error.empty()) ++errors.at(std::stoi(error.substr(1)));
    if (state_json->at("report").at("sent").get<bool>()) ++sent;
  }
  // A count of 0 would mean a lost error, 2 a doubled one. The sent flag carries no round number,
  // so only its total can be compared.
  for (int i = 0; i < kRounds; ++i) EXPECT_EQ(errors[i], 1) << "e" << i;
  EXPECT_EQ(sent, kRounds);
}

TEST_F(SettingsPageTest, update_error_and_release_stay_in_every_push) {
  open_window();
  state->update.with([](UpdateState& u) {
    u.error = "установщик повреждён";
    u.checked = true;
    u.installing = true;
    // Of the release only the version and the notes reach the page; the address and the "00" do
    // not appear in the expected text. The notes pass with their tags unchanged.
    u.latest = Release{"0.3.0", "https://x/setup.exe", "00", "Faster <b>start</b>"};
  });
  state->updated_from.set("0.2.21");
  // The second round would show an empty error if the update error were cleared on delivery like
  // the one-shot fields.
  for (int i = 0; i < 2; ++i) {
    Json update = push().at("update");
    EXPECT_EQ(json::compact(update),
              R"({"version":"0.2.22","checking":false,"installing":true,"checked":true,"latest":"0.3.0",)"
              R"("notes":"Faster <b>start</b>","error":"установщик повреждён","updated_from":"0.2.21"})");
  }
}

TEST_F(SettingsPageTest, state_follows_settings_flags_and_facilities) {
  const double inf = std::numeric_limits<double>::infinity();
  // Turns a change of the settings into a setter without arguments, the form the table needs. The
  // change is captured by value because the parameter is gone once this lambda returns.
  auto with_settings = [this](std::function<void(Settings&)> change) {
    return [this, change] { state->settings.with(change); };
  };
  struct Case {
    const char* name;
    std::function<void()> set;
    const char* pointer;
    Json expected;
  };
  // JSON has no infinity or NaN, so both arrive as null. An unknown language shows in two fields:
  // "de" gives "en" as the language in effect but stays "de" in lang_set. For the gaps, three
  // listed accounts give the number 3, while a count of 2 folders gives only true.
  const Case cases[] = {
      {"infinite volume", with_settings([&](Settings& v) { v.volume = inf; }), "/volume", nullptr},
      {"peek radius not a number", with_settings([](Settings& v) { v.peek_radius = NAN; }), "/peek_radius", nullptr},
      {"scale as stored", with_settings([](Settings& v) { v.scale = 1.25; }), "/scale", 1.25},
      {"editor for a site admin", with_settings([](Settings& v) { v.online.admin = true; }), "/editor", true},
      {"editor setting", with_settings([](Settings& v) { v.editor = true; }), "/editor", true},
      {"server without its trailing slashes",
       with_settings([](Settings& v) { v.online.server = "http://127.0.0.1:9/site//"; }), "/online/server",
       "http://127.0.0.1:9/site"},
      {"linked by the token", with_settings([](Settings& v) { v.online.token = "secret-token"; }), "/online/linked",
       true},
      {"name as stored without a token", with_settings([](Settings& v) { v.online.name = "Gleb"; }), "/online/name",
       "Gleb"},
      {"language in effect", with_settings([](Settings& v) { v.lang = "zh"; }), "/lang", "zh"},
      {"unknown language follows the system", with_settings([](Settings& v) { v.lang = "de"; }), "/lang", "en"},
      {"language as stored", with_settings([](Settings& v) { v.lang = "de"; }), "/lang_set", "de"},
      {"disabled hotkeys as stored", with_settings([](Settings& v) { v.hotkeys.disabled = {"quit", "show"}; }),
       "/hotkeys/disabled", Json::parse(R"(["quit","show"])")},
      {"hidden overlay", [this] { state->visible.set(false); }, "/visible", false},
      {"edit mode", [this] { state->click_through.set(false); }, "/edit_mode", true},
      {"autostart on", [this] { autostart().enabled = true; }, "/autostart", true},
      {"failed autostart query",
       [this] {
         // The query would answer true if it worked, so the expected false can come only from the
         // failure.
         autostart().enabled = true;
         autostart().fails = true;
       },
       "/autostart", false},
      {"accounts without the launch option", [this] { state->connection_gaps.set(ConnectionGaps{{"1", "2", "3"}, 0}); },
       "/missing", Json::parse(R"({"accounts":3,"cfg":false})")},
      {"a game folder without the file", [this] { state->connection_gaps.set(ConnectionGaps{{}, 2}); }, "/missing",
       Json::parse(R"({"accounts":0,"cfg":true})")},
      {"network state", [] { set_network_state("нет связи с сайтом: сайт не отвечает"); }, "/online/net_error",
       "нет связи с сайтом: сайт не отвечает"},
  };
  open_window();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The rows share one state and one window, so what any row changes is put back first. A row
    // that touches something new needs its reset added here, before c.set().
    state->settings.set(default_settings());
    state->visible.set(true);
    state->click_through.set(true);
    state->connection_gaps.set({});
    autostart().enabled = false;
    autostart().fails = false;
    set_network_state("");
    c.set();
    std::string text = push_text();
    auto parsed = json::parse(text);
    ASSERT_TRUE(parsed) << text;
    const Json& got = parsed->at(Json::json_pointer(c.pointer));
    EXPECT_TRUE(json::equal(got, c.expected)) << got;
    // The search covers the whole text, so the token is found under whatever key it might appear.
    // Only the row that sets it can fail here.
    EXPECT_EQ(text.find("secret-token"), std::string::npos);
  }
}

TEST_F(SettingsPageTest, pending_counts_the_records_of_the_server_record) {
  open_window();
  // No server has been handed to the app yet, so there is no records folder to count in.
  EXPECT_EQ(push().at("online").at("pending"), 0);

  auto records = dir.path() / "matches";
  std::filesystem::create_directories(records);
  // Only names that end in .json count, so the file with .sent after it and the text file are
  // passed over and 2 remain.
  for (const char* name : {"7900000001.json", "7900000002.json", "7900000003.json.sent", "notes.txt"}) {
    test::write_text(records / name, "{}");
  }
  http::ServerFolders folders;
  folders.records_dir = records;
  // The server is only constructed and handed over, not started by the test; the push gets the
  // records folder through it.
  app->manage(std::make_shared<http::Server>(folders, ActiveRules{}));
  EXPECT_EQ(push().at("online").at("pending"), 2);
}

}  // namespace
}  // namespace skryer
