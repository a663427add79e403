// The desktop proxy from GNOME's settings, read with GIO. Each case writes
// the settings with gsettings into a keyfile of its own and reads them in a
// fresh process (this binary, running the probe below), since GIO reads its
// backend once per process.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

#include "platform/linux/linux_platform.h"
#include "support/test_support.h"

namespace skryer::platform {
namespace {

// The result is nullopt, not an empty string, when the mode isn't manual or no entry is left. An
// entry with an empty host or port 0 is dropped, and the others keep their order.
TEST(GnomeProxyText, lists_the_manual_proxies_that_have_host_and_port) {
  struct Case {
    std::string mode;
    std::vector<GnomeProxyEntry> entries;
    std::optional<std::string> text;
  };
  // A bare IPv6 host gets brackets so that its colons stay apart from the port: "::1" with 3128
  // becomes [::1]:3128, while "[fe80::1]" already has them and stays as it is.
  const std::vector<Case> cases = {
      {"manual", {{"https", "s", 443}, {"http", "h", 80}, {"socks", "k", 1080}}, "https=s:443;http=h:80;socks=k:1080"},
      {"manual", {{"https", "", 443}, {"http", "h", 0}, {"socks", "k", 1080}}, "socks=k:1080"},
      {"manual", {{"http", "::1", 3128}, {"socks", "[fe80::1]", 1}}, "http=[::1]:3128;socks=[fe80::1]:1"},
      {"manual", {{"http", "", 0}}, std::nullopt},
      {"none", {{"http", "h", 80}}, std::nullopt},
      {"auto", {{"http", "h", 80}}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(gnome_proxy_text(c.mode, c.entries), c.text) << c.mode;
}

// Runs only inside the child process the test below starts.
TEST(GnomeProxyProbe, writes_what_it_reads) {
  const char* out = std::getenv("SKRYER_PROXY_PROBE");
  if (!out) GTEST_SKIP() << "started by GnomeSystemProxy.reads_gnome_settings";
  // An absent proxy is written as "(none)", which the parent can compare like any other text. The
  // stream is a temporary, so the file is flushed and closed by the end of this statement.
  std::ofstream(out) << GnomeSystemProxy().proxy_server().value_or("(none)");
}

TEST(GnomeSystemProxy, reads_gnome_settings_only_in_manual_mode_and_without_a_schema_gives_nothing) {
  struct Case {
    // Each inner list is schema, key and value, in the order gsettings set takes them.
    std::vector<std::vector<std::string>> sets;  // gsettings set arguments
    std::string expected;
    bool no_schema = false;
  };
  const std::string p = "org.gnome.system.proxy";
  const std::vector<Case> cases = {
      {{{p, "mode", "manual"},
        {p + ".https", "host", "sec.example"},
        {p + ".https", "port", "3129"},
        {p + ".http", "host", "plain.example"},
        {p + ".http", "port", "3128"},
        {p + ".socks", "host", "::1"},
        {p + ".socks", "port", "1080"}},
       "https=sec.example:3129;http=plain.example:3128;socks=[::1]:1080"},
      {{{p, "mode", "manual"},
        {p + ".http", "host", "h"},
        {p + ".http", "port", "0"},
        {p + ".socks", "host", "s"},
        {p + ".socks", "port", "9"}},
       "socks=s:9"},
      {{{p, "mode", "manual"}}, "(none)"},
      {{{p, "mode", "none"}, {p + ".http", "host", "h"}, {p + ".http", "port", "1"}}, "(none)"},
      {{{p, "mode", "auto"}, {p + ".http", "host", "h"}, {p + ".http", "port", "1"}}, "(none)"},
      {{}, "(none)", true},
  };
  PosixProcesses processes;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  for (const auto& c : cases) {
    // A new folder for each case keeps the keyfile of one case from supplying hosts and ports to
    // the next.
    test::TempDir dir;
    const std::string out = (dir.path() / "probe").string();
    // The keyfile backend stores under XDG_CONFIG_HOME, so the user's own desktop settings are
    // neither read nor changed. gsettings and the probe must get the same two values to meet in
    // one file.
    std::vector<std::string> env = {"GSETTINGS_BACKEND=keyfile", "XDG_CONFIG_HOME=" + (dir.path() / "config").string()};
    if (c.no_schema) {
      // GIO searches both places for schemas, so both point to a folder that is not created. This
      // case has no sets, as gsettings could not set a key without its schema.
      env.push_back("XDG_DATA_DIRS=" + (dir.path() / "none").string());
      env.push_back("GSETTINGS_SCHEMA_DIR=" + (dir.path() / "none").string());
    }
    for (const auto& set : c.sets) {
      std::vector<std::string> args = env;
      args.insert(args.end(), {"gsettings", "set"});
      args.insert(args.end(), set.begin(), set.end());
      auto r = processes.run("env", args, std::nullopt);
      ASSERT_TRUE(r && r->exit_code == 0) << set[0] << " " << set[1] << (r ? r->err : r.error());
    }
    std::vector<std::string> args = env;
    // The filter is essential: without it the child would run this test too and start children of
    // its own without end.
    args.insert(args.end(), {"SKRYER_PROXY_PROBE=" + out, self, "--gtest_filter=GnomeProxyProbe.*"});
    auto r = processes.run("env", args, std::nullopt);
    // A skipped probe also exits with 0, so the exit code alone proves little; the comparison of
    // the file's text is the real check.
    ASSERT_TRUE(r && r->exit_code == 0) << (r ? r->out + r->err : r.error());
    EXPECT_EQ(test::read_text(out), c.expected) << c.expected;
  }
}

}  // namespace
}  // namespace skryer::platform
