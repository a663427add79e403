// Child processes against the real system: arguments, input, both outputs,
// exit codes and signal deaths, nothing of ours inherited (the raised
// descriptor limit and the program's own variables neither), detached starts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include "http/descriptor_limit.h"
#include "platform/linux/linux_platform.h"
#include "support/test_support.h"

namespace skryer::platform {
namespace {

// As in the program: a write to a pipe whose reader has gone fails instead of ending us.
const bool g_processes_sigpipe_ignored = [] {
  ::signal(SIGPIPE, SIG_IGN);
  return true;
}();

ProcessOutput sh(const std::string& script, const std::optional<std::string>& input = std::nullopt) {
  PosixProcesses p;
  auto r = p.run("sh", {"-c", script}, input);
  EXPECT_TRUE(r) << r.error();
  return r ? *r : ProcessOutput{};
}

TEST(PosixProcesses, passes_arguments_as_they_are_and_captures_both_outputs) {
  PosixProcesses p;
  auto r = p.run("printf", {"%s|", "a b", "\"q\"", "$HOME", ""}, std::nullopt);
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->out, "a b|\"q\"|$HOME||");
  EXPECT_EQ(r->exit_code, 0u);
  auto e = sh("echo out; echo err >&2; exit 7");
  EXPECT_EQ(e.out, "out\n");
  EXPECT_EQ(e.err, "err\n");
  EXPECT_EQ(e.exit_code, 7u);
}

TEST(PosixProcesses, gives_input_on_standard_input_and_dev_null_without_it) {
  EXPECT_EQ(sh("cat", std::string("line one\nline two")).out, "line one\nline two");
  EXPECT_EQ(sh("cat", std::string()).out, "");
  EXPECT_EQ(sh("cat; echo end").out, "end\n");
}

TEST(PosixProcesses, never_stalls_on_large_outputs_and_input_at_once) {
  std::string big(3 << 20, 'x');
  auto r = sh("cat; head -c 2000000 /dev/zero >&2", big);
  EXPECT_EQ(r.out.size(), big.size());
  EXPECT_EQ(r.err.size(), 2000000u);
  // A child that reads nothing still ends, and its input is dropped.
  EXPECT_EQ(sh("exit 3", big).exit_code, 3u);
}

TEST(PosixProcesses, stops_a_child_whose_output_passes_the_limit_and_keeps_no_more) {
  PosixProcesses p;
  // Endless output: the run ends, holding at most the limit.
  auto endless = p.run("cat", {"/dev/zero"}, std::nullopt, OutputLimit{1 << 20});
  ASSERT_TRUE(endless) << endless.error();
  EXPECT_TRUE(endless->cut);
  EXPECT_LE(endless->out.size(), 1u << 20);
  EXPECT_EQ(endless->exit_code, 137u);  // killed

  // Exactly the limit is a whole output.
  auto whole = p.run("head", {"-c", "65536", "/dev/zero"}, std::nullopt, OutputLimit{65536});
  ASSERT_TRUE(whole) << whole.error();
  EXPECT_FALSE(whole->cut);
  EXPECT_EQ(whole->out.size(), 65536u);
  EXPECT_EQ(whole->exit_code, 0u);
}

TEST(PosixProcesses, writes_the_output_to_a_file_up_to_the_limit) {
  test::TempDir dir;
  PosixProcesses p;
  struct Case {
    std::string bytes;  // what the child writes
    size_t limit;
    bool cut;
  };
  const Case cases[] = {{"3000", 1 << 20, false}, {"3000000", 1 << 20, true}};
  for (const auto& c : cases) {
    auto path = dir.path() / ("out-" + c.bytes);
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    auto r = p.run("head", {"-c", c.bytes, "/dev/zero"}, std::nullopt, OutputLimit{c.limit, fd});
    ::close(fd);
    ASSERT_TRUE(r) << r.error();
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(r->cut, c.cut);
    EXPECT_EQ(r->out, "");
    auto size = std::filesystem::file_size(path);
    if (c.cut)
      EXPECT_LE(size, c.limit);
    else
      EXPECT_EQ(size, std::stoul(c.bytes));
  }
}

TEST(PosixProcesses, reads_a_signal_death_as_128_plus_the_signal_and_restores_sigpipe) {
  EXPECT_EQ(sh("kill -9 $$").exit_code, 137u);
  // The program ignores SIGPIPE; its children get the default back, unmasked.
  // Read by the child itself: a shell waiting for a command it started
  // blocks every signal for a moment, so its mask is no reading of ours.
  auto mask = [](const std::string& field) {
    auto r = sh("exec sed -n 's/^" + field + ":\\t//p' /proc/self/status");
    return std::stoull(r.out, nullptr, 16);
  };
  const unsigned long long sigpipe = 1ull << (SIGPIPE - 1);
  EXPECT_EQ(mask("SigIgn") & sigpipe, 0u);
  EXPECT_EQ(mask("SigBlk"), 0u);
}

TEST(PosixProcesses, lets_no_descriptor_of_ours_reach_the_child) {
  int fd = ::open("/dev/null", O_RDONLY);  // deliberately without close-on-exec
  ASSERT_GE(fd, 3);
  // The shell lists its own descriptors while it waits for ls: no pipeline,
  // whose pipes the shell would hold for a moment, and no exec, which would
  // list ls's own open directory instead.
  auto r = sh("ls /proc/$$/fd; :");
  ::close(fd);
  EXPECT_EQ(r.out, "0\n1\n2\n");
}

// The process's descriptor limit as a desktop session starts the program,
// far below its hard limit, until the test ends.
class StartedWithLowLimit {
 public:
  StartedWithLowLimit() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    rlimit low{256, saved_.rlim_max};
    ok_ = saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max > 512 && ::setrlimit(RLIMIT_NOFILE, &low) == 0;
    forget_start_descriptor_limit_for_tests();
  }
  ~StartedWithLowLimit() {
    ::setrlimit(RLIMIT_NOFILE, &saved_);
    forget_start_descriptor_limit_for_tests();
  }
  bool ok() const { return ok_; }
  rlim_t hard() const { return saved_.rlim_max; }

 private:
  rlimit saved_{};
  bool ok_ = false;
};

TEST(PosixProcesses, starts_children_with_the_descriptor_limit_the_program_had_before_it_raised_its_own) {
  StartedWithLowLimit started;
  if (!started.ok()) GTEST_SKIP() << "needs a finite hard descriptor limit above 512";
  ASSERT_EQ(http::raise_descriptor_limit(), started.hard());
  const std::string limits = "256 " + std::to_string(started.hard()) + "\n";
  EXPECT_EQ(sh("echo $(ulimit -Sn) $(ulimit -Hn)").out, limits);

  test::TempDir dir;
  const auto out = dir.path() / "limits";
  PosixProcesses p;
  ASSERT_TRUE(p.start_detached("sh",
                               {"-c", "echo $(ulimit -Sn) $(ulimit -Hn) > '" + out.string() + ".part'; mv '" +
                                          out.string() + ".part' '" + out.string() + "'"},
                               true));
  for (int i = 0; i < 3000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::read_text(out), limits);
}

TEST(PosixProcesses, starts_children_without_the_variables_the_program_set_for_itself) {
  // One the user set stays as it is and reaches children; one the program
  // set is its own.
  ::setenv("SKRYER_TEST_USERS", "user's", 1);
  set_own_variable("SKRYER_TEST_USERS", "ours");
  set_own_variable("SKRYER_TEST_OWN", "ours");
  EXPECT_STREQ(std::getenv("SKRYER_TEST_USERS"), "user's");
  EXPECT_STREQ(std::getenv("SKRYER_TEST_OWN"), "ours");
  const std::string script = "echo \"${SKRYER_TEST_USERS-unset} ${SKRYER_TEST_OWN-unset} ${HOME:+home}\"";
  EXPECT_EQ(sh(script).out, "user's unset home\n");

  test::TempDir dir;
  const auto out = dir.path() / "env";
  PosixProcesses p;
  ASSERT_TRUE(p.start_detached("sh", {"-c", script + " > '" + out.string() + ".part'; mv '" + out.string() +
                                                ".part' '" + out.string() + "'"},
                               true));
  for (int i = 0; i < 3000 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::read_text(out), "user's unset home\n");
  forget_own_variables_for_tests();
  ::unsetenv("SKRYER_TEST_USERS");
}

TEST(PosixProcesses, reports_a_program_that_cannot_start) {
  PosixProcesses p;
  auto r = p.run("skryer-no-such-program", {}, std::nullopt);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No such file or directory");
  EXPECT_FALSE(p.start_detached("skryer-no-such-program", {}, true));
}

TEST(PosixProcesses, starts_a_detached_program_in_its_own_session_when_asked) {
  test::TempDir dir;
  PosixProcesses p;
  for (bool new_session : {true, false}) {
    auto out = dir.path() / (new_session ? "new" : "same");
    // Field 6 of /proc/<pid>/stat is the session; a session leader's equals its id.
    std::string script = "set -- $(cut -d' ' -f1,6 /proc/$$/stat); echo \"$1 $2\" > '" + out.string() + ".part'; mv '" +
                         out.string() + ".part' '" + out.string() + "'";
    ASSERT_TRUE(p.start_detached("sh", {"-c", script}, new_session));
    for (int i = 0; i < 200 && !std::filesystem::exists(out); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::string text = test::read_text(out);
    auto space = text.find(' ');
    ASSERT_NE(space, std::string::npos);
    std::string pid = text.substr(0, space), sid = text.substr(space + 1);
    while (!sid.empty() && sid.back() == '\n') sid.pop_back();
    EXPECT_EQ(pid == sid, new_session) << text;
  }
}

}  // namespace
}  // namespace skryer::platform
