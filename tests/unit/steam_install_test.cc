/*
 * Runs install_gsi() and uninstall_gsi() against a Steam tree in a temporary folder and a fake
 * platform that records process starts, looks at running programs and pauses. Each test prepares
 * account files and the state of Steam, makes the call, then compares the result code, the bytes
 * on disk and the recorded starts. The configuration file and the launch option in the accounts
 * are separate steps: the first can succeed while the second has to wait for Steam to close.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "platform/fake/fake_platform.h"
#include "steam/gsi_config.h"
#include "steam/gsi_install.h"
#include "steam_tree.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// The two states of an account file. They differ in the option alone, so comparing whole files
// also shows that an edit touched no other byte and that removal restores the starting text.
const std::string kPlain = test::account_with_options("-novid");
const std::string kWithOption = test::account_with_options("-novid -gamestateintegration");

class GsiInstallTest : public ::testing::Test {
 protected:
  GsiInstallTest() {
    fresh_platform();
    game = steam.add_game(steam.root());
  }
  // A new fake platform whose Steam folder is the tree's.
  void fresh_platform() {
    // The old platform is destroyed before the next one is built, so two never exist together.
    // Recorded calls, looks and pauses start from nothing again.
    fake.reset();
    fake.emplace();
    steam_fake().set_folder(steam.root());
  }
  platform::FakeSteamSystem& steam_fake() { return fake->platform.steam_fake; }
  platform::FakeProcesses& processes() { return fake->platform.processes_fake; }
  // The detached starts, as program and arguments.
  std::vector<Args> starts() {
    std::vector<Args> out;
    for (const auto& call : processes().calls()) {
      // Checked for every recorded call: a start that is not detached in its own session fails the
      // test, whatever its arguments are.
      EXPECT_TRUE(call.detached && call.new_session) << call.program;
      Args a{call.program};
      a.insert(a.end(), call.args.begin(), call.args.end());
      out.push_back(a);
    }
    return out;
  }
  fs::path cfg() { return gsi_config_path(game); }

  std::optional<platform::ScopedFakePlatform> fake;
  test::TempDir dir;
  // Must stay below dir: members are initialised in the order of declaration, and this path is
  // built from dir.
  test::SteamTree steam{dir.path() / "Steam"};
  fs::path game;
};

TEST_F(GsiInstallTest, closes_and_reopens_steam_only_when_allowed_and_it_closes) {
  struct Case {
    const char* name;
    int steam_looks;  // how many looks Steam stays running; -1: it never ends
    bool game_runs;
    bool allow_restart;
    bool launcher_fails;
    int code;
    std::vector<Args> starts;
    size_t pauses;
  };
  const Args shutdown{"steam", "-shutdown"};
  const Args restart{"steam"};
  // A restart follows only a shutdown that worked. With 4 looks, the first finds Steam running and
  // leads to the shutdown; three more, each after a pause, still find it, and the look after the
  // fourth pause does not, giving 4 pauses. When Steam never ends, the wait gives up after 120
  // pauses of 500 ms, one minute, and Steam is not started again. A running game rules out even
  // the shutdown, and a launcher that fails to start ends the attempt without a pause.
  const Case cases[] = {
      {"Steam closed", 0, false, false, false, kGsiDone, {}, 0},
      {"Steam open, not allowed", -1, false, false, false, kGsiSteamStayedOpen, {}, 0},
      {"Steam and game open", -1, true, true, false, kGsiSteamStayedOpen, {}, 0},
      {"Steam closes after some looks", 4, false, true, false, kGsiDone, {shutdown, restart}, 4},
      {"Steam closes at the first look", 1, false, true, false, kGsiDone, {shutdown, restart}, 1},
      {"Steam never closes", -1, false, true, false, kGsiSteamStayedOpen, {shutdown}, 120},
      {"no launcher", -1, false, true, true, kGsiSteamStayedOpen, {shutdown}, 0},
  };
  for (const Case& c : cases) {
    // The cases share one tree on disk, so each begins with a new platform, both accounts back to
    // plain text and no configuration file. Without this, a case could pass on what an earlier one
    // wrote.
    fresh_platform();
    steam.add_account("1", kPlain);
    steam.add_account("2", kPlain);
    fs::remove(cfg());
    if (c.steam_looks < 0) {
      steam_fake().set_running("steam", true);
    } else {
      steam_fake().run_for_looks("steam", c.steam_looks);
    }
    steam_fake().set_running("dota2", c.game_runs);
    if (c.launcher_fails) processes().set_detached_error("No such file or directory");

    EXPECT_EQ(install_gsi(c.allow_restart), c.code) << c.name;

    EXPECT_EQ(starts(), c.starts) << c.name;
    auto pauses = steam_fake().pauses();
    EXPECT_EQ(pauses.size(), c.pauses) << c.name;
    for (auto p : pauses) EXPECT_EQ(p, std::chrono::milliseconds(500));
    EXPECT_TRUE(gsi_config_current(game)) << c.name << ": the configuration file is written in every case";
    // Accounts change together or not at all here: any code other than kGsiDone must leave both
    // files as they were.
    const std::string& expected = c.code == kGsiDone ? kWithOption : kPlain;
    EXPECT_EQ(test::read_text(steam.account_file("1")), expected) << c.name;
    EXPECT_EQ(test::read_text(steam.account_file("2")), expected) << c.name;
  }
}

TEST_F(GsiInstallTest, needs_steam_and_a_writable_game_folder) {
  steam_fake().set_folder(std::nullopt);
  EXPECT_EQ(install_gsi(true), kGsiNoSteamOrGame);
  // Without a Steam folder there is nothing to take away, so removal counts as done where
  // installation fails.
  EXPECT_EQ(uninstall_gsi(true), kGsiDone);

  steam_fake().set_folder(steam.root());
  fs::remove_all(game);
  EXPECT_EQ(install_gsi(true), kGsiNoSteamOrGame);

  // The configuration folder cannot be made: a file stands in its way.
  game = steam.add_game(steam.root());
  test::write_text(game / "game/dota/cfg", "a file");
  steam.add_account("1", kPlain);
  EXPECT_EQ(install_gsi(true), kGsiNoConfigWritten);
  // A failed configuration write stops the installation before the accounts, although Steam is
  // closed and this one could have been edited.
  EXPECT_EQ(test::read_text(steam.account_file("1")), kPlain);
  EXPECT_TRUE(starts().empty());
}

TEST_F(GsiInstallTest, leaves_steam_alone_when_no_file_needs_a_change) {
  steam_fake().set_running("steam", true);
  steam.add_account("1", kWithOption);
  steam.add_account("2", "not a config {");
  // Well formed but without the path to the game's options, so there is no place to add the option
  // and no edit is due.
  steam.add_account("3", "\"UserLocalConfigStore\" { }");
  ASSERT_TRUE(fs::create_directories(cfg().parent_path()));
  test::write_text(cfg(), gsi_config_text());
  auto before = fs::last_write_time(cfg());
  // The damaged account file tells nothing of the option: never "done".
  EXPECT_EQ(install_gsi(false), kGsiAccountNotChanged);
  EXPECT_EQ(fs::last_write_time(cfg()), before);  // a current file is not rewritten
  // Whether Steam runs matters only when an account file has to be written; with no edit due, it
  // is not even asked.
  EXPECT_EQ(steam_fake().looks("steam"), 0);
  EXPECT_TRUE(starts().empty());
  EXPECT_EQ(test::read_text(steam.account_file("2")), "not a config {");
}

TEST_F(GsiInstallTest, replaces_a_file_that_differs_and_writes_every_game_folder) {
  const fs::path second = dir.path() / "Library";
  const fs::path second_game = steam.add_game(second);
  steam.list_libraries({steam.root(), second});
  fs::create_directories(cfg().parent_path());
  std::string crlf = gsi_config_text();
  // A single carriage return before the first line feed is enough to make the file count as
  // different.
  crlf.insert(crlf.find('\n'), "\r");
  test::write_text(cfg(), crlf);
  EXPECT_EQ(install_gsi(false), kGsiDone);  // no account at all
  EXPECT_TRUE(gsi_config_current(game));
  EXPECT_TRUE(gsi_config_current(second_game));
}

TEST_F(GsiInstallTest, starts_the_flatpak_steam_through_flatpak) {
  test::SteamTree flatpak{dir.path() / "home/.var/app/com.valvesoftware.Steam/.local/share/Steam"};
  // add_game() uses the library it is given, not the tree it is called on, so this game lands
  // inside the Flatpak folder.
  steam.add_game(flatpak.root());
  flatpak.add_account("1", kPlain);
  steam_fake().set_folder(flatpak.root());
  steam_fake().run_for_looks("steam", 2);
  EXPECT_EQ(install_gsi(true), kGsiDone);
  EXPECT_EQ(starts(), (std::vector<Args>{{"flatpak", "run", "com.valvesoftware.Steam", "-shutdown"},
                                         {"flatpak", "run", "com.valvesoftware.Steam"}}));
}

TEST_F(GsiInstallTest, a_damaged_account_file_is_never_done_and_the_others_still_get_the_option) {
  // The last 9 bytes are the closing braces of "Valve", "Software" and the outermost block with
  // their tabs and line feeds, so three blocks stay open.
  const std::string cut = kPlain.substr(0, kPlain.size() - 9);
  struct Case {
    const char* name;
    std::string text;
  };
  // The literal of the last case is split after \x7f because the E that follows is a hex digit and
  // would be read as part of the escape. Its four bare texts make two pairs, so it parses, yet has
  // no block to hold options.
  const Case cases[] = {
      {"cut short", cut},
      {"NUL bytes after the text", kPlain + std::string(32, '\0')},
      {"NUL bytes only", std::string(4096, '\0')},
      {"binary that parses as flat pairs", "\x7f" "ELF \x01\x02 \xff\xfe \x10\x11"},
  };
  for (const Case& c : cases) {
    // Puts the intact account back to plain text, since the case before it added the option.
    steam.add_account("1", kPlain);
    fs::path damaged = steam.add_account("2", c.text);
    EXPECT_EQ(install_gsi(false), kGsiAccountNotChanged) << c.name;
    EXPECT_EQ(test::read_text(steam.account_file("1")), kWithOption) << c.name;
    EXPECT_EQ(test::read_text(damaged), c.text) << c.name;
    // Nothing left to add to the intact one: still not done while the damaged one stays.
    EXPECT_EQ(install_gsi(false), kGsiAccountNotChanged) << c.name;
    EXPECT_TRUE(starts().empty()) << c.name;
  }
  // Removal has nothing to take from a damaged file.
  EXPECT_EQ(uninstall_gsi(false), kGsiDone);
  EXPECT_EQ(test::read_text(steam.account_file("1")), kPlain);
}

TEST_F(GsiInstallTest, keeps_a_read_only_account_file_and_leaves_no_temporary_file) {
  fs::path private_file = steam.add_account("1", kPlain);
  ::chmod(private_file.c_str(), 0600);
  fs::path locked = steam.add_account("2", kPlain);
  ::chmod(locked.c_str(), 0444);
  // The account that cannot be written is passed over and does not spoil the result, unlike a
  // damaged one.
  EXPECT_EQ(install_gsi(false), kGsiDone);
  EXPECT_EQ(test::read_text(steam.account_file("1")), kWithOption);
  // The rewritten file is as private as the one it replaced.
  struct stat st {};
  ASSERT_EQ(::stat(private_file.c_str(), &st), 0);
  // The mask drops the file type bits of st_mode and keeps the permissions.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(test::read_text(locked), kPlain);
  for (const char* id : {"1", "2"}) {
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(steam.account_file(id).parent_path())) ++entries;
    // The folder holds just localconfig.vdf; a temporary file left from the rewrite would make it
    // 2.
    EXPECT_EQ(entries, 1u) << id;
  }
}

TEST_F(GsiInstallTest, removal_spares_another_programs_configuration_and_its_option) {
  steam.add_account("1", kWithOption);
  ASSERT_EQ(install_gsi(false), kGsiDone);
  // The capitals matter: the name must be recognised as a configuration whatever its letter case.
  // While such a file exists the option stays, because that program depends on it too.
  const fs::path other = cfg().parent_path() / "gamestate_integration_Other.CFG";
  test::write_text(other, "\"other\" { }");
  EXPECT_EQ(uninstall_gsi(false), kGsiDone);
  EXPECT_FALSE(fs::exists(cfg()));
  EXPECT_TRUE(fs::exists(other));
  EXPECT_EQ(test::read_text(steam.account_file("1")), kWithOption);

  // Names that are not GSI configurations do not count.
  fs::remove(other);
  test::write_text(cfg().parent_path() / "gamestate_integration.cfg", "");
  test::write_text(cfg().parent_path() / "gamestate_integration_other.cfg.old", "");
  EXPECT_EQ(uninstall_gsi(false), kGsiDone);
  EXPECT_EQ(test::read_text(steam.account_file("1")), kPlain);
  EXPECT_TRUE(fs::exists(cfg().parent_path()));  // not empty: stays
}

TEST_F(GsiInstallTest, removal_takes_the_option_even_when_our_file_cannot_go) {
  steam.add_account("1", kWithOption);
  // A non-empty folder under our file's name cannot be deleted.
  test::write_text(cfg() / "stuck", "");
  // A failed deletion does not stop the removal, and what stays under our own name is not taken
  // for another program's configuration.
  EXPECT_EQ(uninstall_gsi(false), kGsiDone);
  EXPECT_EQ(test::read_text(steam.account_file("1")), kPlain);
}

TEST_F(GsiInstallTest, removal_removes_the_empty_folder_and_waits_for_steam) {
  steam.add_account("1", kWithOption);
  steam_fake().set_running("steam", true);
  ASSERT_EQ(install_gsi(false), kGsiDone);  // nothing to add: Steam untouched
  // The configuration file and its empty folder go at once, while the option has to wait until
  // Steam is closed.
  EXPECT_EQ(uninstall_gsi(false), kGsiSteamStayedOpen);
  EXPECT_FALSE(fs::exists(cfg().parent_path()));
  EXPECT_EQ(test::read_text(steam.account_file("1")), kWithOption);
  steam_fake().run_for_looks("steam", 2);
  // A second removal finishes the job: it finds the file already gone and still takes the option
  // out.
  EXPECT_EQ(uninstall_gsi(true), kGsiDone);
  EXPECT_EQ(test::read_text(steam.account_file("1")), kPlain);
  EXPECT_EQ(starts(), (std::vector<Args>{{"steam", "-shutdown"}, {"steam"}}));
}

}  // namespace
}  // namespace skryer
