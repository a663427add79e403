// The update installation through the fake platform: the update folder's
// checks, the file names, the script's text, the download and digest steps
// with what each failure leaves behind, and one installation at a time.
#include "online/update_install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_state.h"
#include "net/curl.h"
#include "net/network_state.h"
#include "online/update_check.h"
#include "support/shell_fixture.h"
#include "unit/held_runs.h"
#include "unit/log_tail.h"
#include "unit/network_probe.h"

namespace skryer {
namespace {

namespace fs = std::filesystem;

// "installer\n" and its SHA-256.
const std::string kInstaller = "installer\n";
// Lower-case hex. One installation test upper-cases the release's copy, so the digest comparison
// has to ignore case.
const std::string kInstallerDigest = "82a8f86fce67941686c364ddfa56423b39422a87e1336aa8d7d1ef18f4eca1c4";

// Returns the value after the first "--output". The bound i + 1 < size keeps the look-ahead inside
// the vector, so empty arguments or a trailing "--output" without a value give "".
std::string output_path(const platform::ProcessCall& call) {
  for (size_t i = 0; i + 1 < call.args.size(); ++i)
    if (call.args[i] == "--output") return call.args[i + 1];
  return "";
}

// Characters other than ASCII letters, digits and dots are dropped from the version, not replaced:
// "0.3.1-rc 2" loses its hyphen and space and becomes "0.3.1rc2". Dots survive, but without
// slashes "../.." is just four dots inside a longer name. An empty version still gives a usable
// name.
TEST(UpdateFiles, name_the_setup_file_by_the_version_letters_digits_and_dots) {
  struct Case {
    std::string version;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"0.3.0", "skryer-0.3.0-setup.run"},
      {"0.3.1-rc 2", "skryer-0.3.1rc2-setup.run"},
      {"../..", "skryer-....-setup.run"},
      {"..", "skryer-..-setup.run"},
      {"/etc/passwd", "skryer-etcpasswd-setup.run"},
      {"", "skryer--setup.run"},
      {"v1.0\xd0\xb1", "skryer-v1.0-setup.run"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(setup_file_name(c.version), c.name) << c.version;
    // filename() returns only the last component, so the two sides are equal only while the name
    // holds no directory separator.
    EXPECT_EQ(fs::path(c.name).filename(), fs::path(c.name)) << "a name, never a path";
  }
  EXPECT_EQ(script_path("/tmp/skryer-update/skryer-0.3.0-setup.run"), "/tmp/skryer-update/skryer-0.3.0-setup.sh");
  EXPECT_EQ(update_folder("/tmp"), "/tmp/skryer-update");
}

// Inside single quotes the shell expands nothing, so $HOME, backticks and newlines stay literal. A
// single quote cannot be escaped there: the string is closed, an escaped quote added and the
// string reopened, so it's becomes 'it'\''s'.
TEST(UpdateFiles, write_the_script_with_every_path_quoted_for_the_shell) {
  struct Case {
    fs::path setup;
    fs::path exe;
    std::string setup_quoted;
    std::string exe_quoted;
  };
  const std::vector<Case> cases = {
      {"/tmp/skryer-update/skryer-0.3.0-setup.run", "/opt/skryer/skryer", "'/tmp/skryer-update/skryer-0.3.0-setup.run'",
       "'/opt/skryer/skryer'"},
      {"/tmp/my dir/s.run", "/home/a b/skryer", "'/tmp/my dir/s.run'", "'/home/a b/skryer'"},
      {"/tmp/it's/s.run", "/o'/x", R"('/tmp/it'\''s/s.run')", R"('/o'\''/x')"},
      {"/tmp/$HOME/`id`/s.run", "/opt/$(id)/skryer", "'/tmp/$HOME/`id`/s.run'", "'/opt/$(id)/skryer'"},
      {"/tmp/line\nbreak/s.run", "/opt/a\nb", "'/tmp/line\nbreak/s.run'", "'/opt/a\nb'"},
  };
  for (const auto& c : cases) {
    // kill -0 sends no signal and only tests that the process exists. The wait is bounded at 300
    // rounds of 0.2 s, about 60 s, after which the installer runs anyway. The program is started
    // again whether the installer succeeds or not, but gets --updated-from only on success. $from
    // is unquoted on purpose: it splits into two arguments, or vanishes when empty. The script
    // deletes itself last.
    const std::string expected =
        "#!/bin/sh\n"
        "i=0; while kill -0 4242 2>/dev/null && [ \"$i\" -lt 300 ]; do sleep 0.2; i=$((i+1)); done\n"
        "if /bin/sh " +
        c.setup_quoted + " --silent --update " + c.exe_quoted +
        "; then from='--updated-from 0.2.22'; else from=; fi\n" + c.exe_quoted +
        " $from </dev/null >/dev/null 2>&1 &\n"
        "rm -f -- \"$0\"\n";
    EXPECT_EQ(update_script_text(4242, c.setup, c.exe), expected) << c.setup;
  }
}

// The long case has 8192 * 3 + 5 = 24581 bytes, so a reader working in blocks of 8192 must also
// hash a short last block. The empty file checks that no data at all still gives a valid digest.
TEST(UpdateFiles, digest_a_file_in_reads_of_any_length) {
  test::TempDir dir;
  struct Case {
    std::string bytes;
    std::string digest;
  };
  const std::vector<Case> cases = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {std::string(8192 * 3 + 5, 'a'), "8f9e6b602c6aaa77af63581d19204b43153c7a65e5bcf56ff8a4be7e98a1d88d"},
  };
  for (const auto& c : cases) {
    const fs::path file = dir.path() / "f";
    test::write_text(file, c.bytes);
    auto digest = sha256_of_file(file);
    ASSERT_TRUE(digest) << digest.error();
    EXPECT_EQ(*digest, c.digest);
  }
  // Errors carry the system's own text. On Linux a directory can be opened for reading and fails
  // only at the read, so a failed read must be reported and not taken for the end of the file.
  EXPECT_EQ(sha256_of_file(dir.path() / "missing").error(), "No such file or directory");
  EXPECT_EQ(sha256_of_file(dir.path()).error(), "Is a directory");
}

// The parent "tmp" does not exist yet here, so the first call has to create the missing parents as
// well.
TEST(UpdateFolder, is_made_for_the_user_alone_and_refused_when_others_could_swap_the_installer) {
  test::TempDir dir;
  const fs::path folder = dir.path() / "tmp" / "skryer-update";
  ASSERT_TRUE(prepare_update_folder(folder));
  struct stat st {};
  // lstat does not follow links, so a link to a directory would fail the S_ISDIR check below.
  ASSERT_EQ(::lstat(folder.c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // 077 covers the permission bits of group and others; none may be set.
  EXPECT_EQ(st.st_mode & 077, 0u);
  EXPECT_TRUE(prepare_update_folder(folder)) << "an existing folder of ours is used again";

  // Each maker returns false when this user cannot arrange its case.
  struct Case {
    std::string name;
    std::function<bool(const fs::path&)> make;
  };
  const std::vector<Case> cases = {
      {"a link to our own folder",
       [&](const fs::path& p) {
         // The target is our own and has mode 0700, so it would pass the owner and mode checks.
         // The link itself is the only ground for refusal.
         fs::create_directory(dir.path() / "real");
         ::chmod((dir.path() / "real").c_str(), 0700);
         fs::create_directory_symlink(dir.path() / "real", p);
         return true;
       }},
      {"open to everybody", [](const fs::path& p) { return fs::create_directory(p) && ::chmod(p.c_str(), 0777) == 0; }},
      {"readable by the group",
       [](const fs::path& p) { return fs::create_directory(p) && ::chmod(p.c_str(), 0750) == 0; }},
      {"a file",
       [](const fs::path& p) {
         test::write_text(p, "x");
         return true;
       }},
      {"another user's",
       [](const fs::path& p) {
         // Only root can give a folder away.
         return fs::create_directory(p) && ::chmod(p.c_str(), 0700) == 0 && ::chown(p.c_str(), 65534, 65534) == 0;
       }},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    // Each case gets its own parent, so what one maker leaves behind cannot affect the next.
    // Makers create only the last component.
    const fs::path p = dir.path() / ("case-" + std::to_string(i)) / "skryer-update";
    fs::create_directories(p.parent_path());
    if (!cases[i].make(p)) continue;
    auto r = prepare_update_folder(p);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "Permission denied");
  }
}

// Tests either call install(), which runs on the test's thread, or start_update_install(), whose
// job must be joined before its results are read.
class UpdateInstall : public test::ShellTest {
 protected:
  // Member initializers run before this body, so `release` is already filled when it is copied
  // into the state as the latest known release.
  UpdateInstall() {
    forget_last_route_for_tests();
    set_network_state("");
    fake.platform.folders_fake.temp_dir = dir.path() / "tmp";
    fs::create_directories(dir.path() / "tmp");
    folder = dir.path() / "tmp" / "skryer-update";
    state->update.lock()->latest = release;
    serve(kInstaller, 0);
  }
  // The job is joined here, before the members and the base class are destroyed, because a running
  // installation still uses the app and the fakes.
  ~UpdateInstall() override { update_jobs(*app).stop_and_join(); }

  // curl's output, which the runner writes to the setup file, is `bytes`;
  // curl ends with `exit_code`.
  void serve(std::string bytes, uint32_t exit_code) {
    // The lambda captures by value because it runs after serve() has returned. The bytes are
    // written even when exit_code is not zero, so a failed download leaves content in the setup
    // file that the installation has to remove.
    fake.platform.processes_fake.set_respond(
        [bytes, exit_code](const platform::ProcessCall& call) -> Result<platform::ProcessOutput> {
          EXPECT_GE(call.limit.file, 0);
          EXPECT_EQ(output_path(call), "-");
          EXPECT_EQ(::write(call.limit.file, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
          return platform::ProcessOutput{exit_code, "", exit_code ? "curl: (22) 404" : ""};
        });
  }
  // Runs the installation of `release` to its end on this thread.
  void install() {
    // Calling install_update() directly skips start_update_install(), which normally sets this
    // flag. Without it, the later checks that a failure clears the flag would prove nothing.
    state->update.lock()->installing = true;
    install_update(*app, release);
  }
  bool quit_asked() {
    // The calls are kept in a local so that begin() and end() belong to the same container.
    auto calls = fake.platform.log.calls();
    return std::find(calls.begin(), calls.end(), "app.quit") != calls.end();
  }
  fs::path setup() const { return folder / "skryer-0.3.1rc2-setup.run"; }
  fs::path script() const { return folder / "skryer-0.3.1rc2-setup.sh"; }

  // The version holds a hyphen and a space, so the raw text expected in the log and state differs
  // from the stripped one in the file names.
  Release release{"0.3.1-rc 2", "http://127.0.0.1:9/s.run", kInstallerDigest, ""};
  fs::path folder;
  test::NetworkProbe probe;
};

TEST_F(UpdateInstall, downloads_checks_writes_the_script_starts_it_and_ends_the_program) {
  // The cast to unsigned char is needed because toupper is undefined for negative values other
  // than EOF.
  for (auto& c : release.sha256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  test::LogTail log;
  install();

  // Exactly two processes are expected, in order: curl, then the shell with the script.
  auto calls = fake.platform.processes_fake.calls();
  ASSERT_EQ(calls.size(), 2u);
  const std::vector<std::string> download = {"--silent",       "--show-error",
                                             "--fail",         "--location",
                                             "--proto-redir",  "=http,https",
                                             "--max-time",     "300",
                                             "--user-agent",   "Skryer/0.2.22",
                                             "--max-filesize", std::to_string(kDownloadMaxBytes),
                                             "--output",       "-",
                                             release.url};
  const auto& args = calls[0].args;
  // Only the tail of the arguments is compared, so others may come before it. The size check keeps
  // end() minus the expected length inside the vector.
  ASSERT_GE(args.size(), download.size());
  EXPECT_EQ(std::vector<std::string>(args.end() - static_cast<long>(download.size()), args.end()), download);

  EXPECT_EQ(test::read_text(setup()), kInstaller) << "the setup file stays";
  // The test process plays the app, so the script must wait for its own pid.
  EXPECT_EQ(test::read_text(script()), update_script_text(::getpid(), setup(), "/opt/skryer/skryer"));
  struct stat st {};
  ASSERT_EQ(::stat(script().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  EXPECT_EQ(calls[1].program, "/bin/sh");
  EXPECT_EQ(calls[1].args, std::vector<std::string>{script().string()});
  // The script waits for the app to exit before installing, so it has to outlive its parent.
  EXPECT_TRUE(calls[1].detached);
  EXPECT_TRUE(calls[1].new_session);
  EXPECT_TRUE(quit_asked());
  EXPECT_TRUE(state->update.lock()->installing) << "the program ends with the installation still running";
  EXPECT_EQ(log.count("INFO  update: installing 0.3.1-rc 2"), 1u);
  EXPECT_EQ(log.count("INFO  update: installer started, the app exits"), 1u);
}

TEST_F(UpdateInstall, fails_with_its_text_clears_installing_and_keeps_the_release) {
  // The setup file is removed when the download or the digest comparison fails, and stays when a
  // later step fails.
  struct Case {
    std::string name;
    std::function<void()> arrange;
    std::string error;
    std::string logged;  // English beginning of the ERROR line's reason
    bool setup_left;
    bool script_left = false;
  };
  const std::vector<Case> cases = {
      {"download answered 404", [&] { serve("<html>not found</html>", 22); }, "не удалось скачать установщик",
       "installer download failed", false},
      {"curl cannot start",
       [&] {
         fake.platform.processes_fake.set_respond([](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
           return make_error("No such file or directory");
         });
       },
       "не удалось скачать установщик", "installer download failed", false},
      {"wrong digest", [&] { serve("tampered\n", 0); }, "установщик повреждён (не сошлась контрольная сумма)",
       "installer corrupted (checksum mismatch)", false},
      {"setup file unreadable",
       [&] {
         // Puts a directory where the downloaded file was, so curl succeeds and the digest step is
         // the one that fails.
         fake.platform.processes_fake.set_respond([&](const platform::ProcessCall&) -> Result<platform::ProcessOutput> {
           fs::remove(setup());
           fs::create_directory(setup());
           return platform::ProcessOutput{0, "", ""};
         });
       },
       "Is a directory", "Is a directory", true},
      {"script unwritable",
       [&] {
         // The folder must come from prepare_update_folder(), since one made with default modes
         // could be refused earlier. The script's path is then taken by a directory that is not
         // empty and so cannot simply be removed.
         ASSERT_TRUE(prepare_update_folder(folder));
         fs::create_directories(script() / "x");
       },
       "File exists", "File exists", true},
      {"shell cannot start", [&] { fake.platform.processes_fake.set_detached_error("No such file or directory"); },
       "не удалось запустить установщик: No such file or directory",
       "could not start the installer: No such file or directory", true, true},
      {"folder is a link", [&] { fs::create_directory_symlink(dir.path(), folder); }, "Permission denied",
       "Permission denied", false},
      {"folder open to all", [&] { fs::create_directory(folder), ::chmod(folder.c_str(), 0777); }, "Permission denied",
       "Permission denied", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // remove_all deletes a link itself and not its target, so the "folder is a link" case does not
    // wipe the temporary directory. The working defaults are restored before arrange(), which then
    // breaks just one step.
    fs::remove_all(folder);
    serve(kInstaller, 0);
    fake.platform.processes_fake.set_detached_error(std::nullopt);
    fake.platform.log.clear();
    time.clock.advance_ms(61000);  // the log folds an error repeated within a minute
    c.arrange();
    test::LogTail log;
    install();
    // Copies the state under one lock, so all the checks below see the same moment.
    UpdateState u = *state->update.lock();
    EXPECT_FALSE(u.installing);
    EXPECT_EQ(u.error, c.error);
    ASSERT_TRUE(u.latest);
    // The release is kept after a failure, so the installation can be started again without
    // another check.
    EXPECT_EQ(u.latest->version, "0.3.1-rc 2");
    EXPECT_EQ(log.count("ERROR update not installed: " + c.logged), 1u) << log.text();
    EXPECT_EQ(fs::exists(setup()), c.setup_left);
    // Tests for a regular file because "script unwritable" leaves a directory at this path, which
    // exists but is no script.
    EXPECT_EQ(fs::is_regular_file(script()), c.script_left);
    EXPECT_FALSE(quit_asked());
  }
}

// curl is held until release(), so the second start and the update check both arrive while the
// first installation is running. Exit code 22 then makes it fail, which clears the flag and sets
// the error.
TEST_F(UpdateInstall, starts_once_and_only_with_a_known_release) {
  test::HeldRuns curl(fake.platform.processes_fake, {22, "", ""});
  state->update.lock()->error = "old";
  start_update_install(*app);
  EXPECT_TRUE(state->update.lock()->installing);
  EXPECT_EQ(state->update.lock()->error, "");
  start_update_install(*app);
  start_update_check(*app);
  EXPECT_FALSE(state->update.lock()->checking) << "no check while an installation runs";
  curl.release();
  // Joining comes before the checks below, since the job writes its result from another thread.
  update_jobs(*app).stop_and_join();
  EXPECT_EQ(curl.runs(), 1);
  EXPECT_FALSE(state->update.lock()->installing);
  EXPECT_EQ(state->update.lock()->error, "не удалось скачать установщик");

  // Without a known release the start is ignored and the flag stays clear.
  state->update.lock()->latest.reset();
  start_update_install(*app);
  EXPECT_FALSE(state->update.lock()->installing);
}

}  // namespace
}  // namespace skryer
