#pragma once
// An in-memory platform for tests: every facility scripted by hand, and one
// shared record of the calls made, in order.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace skryer::platform {

// The calls the fakes saw, as "facility.operation" texts; thread-safe.
class CallLog {
 public:
  void add(std::string call);
  std::vector<std::string> calls();
  void clear();

 private:
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

class FakeFolders final : public Folders {
 public:
  explicit FakeFolders(CallLog& log) : log_(log) {}
  Result<std::filesystem::path> roaming() override;
  Result<std::filesystem::path> local() override;
  std::filesystem::path temp() override { return temp_dir; }
  Result<std::filesystem::path> own_path() override { return exe; }

  std::optional<std::filesystem::path> roaming_dir;  // nothing: the folder cannot be resolved
  std::optional<std::filesystem::path> local_dir;
  std::filesystem::path temp_dir = "/tmp";
  std::filesystem::path exe = "/opt/skryer/skryer";

 private:
  CallLog& log_;
};

class FakeCredentialStore final : public CredentialStore {
 public:
  explicit FakeCredentialStore(CallLog& log) : log_(log) {}
  Result<std::optional<std::string>> read(std::string_view name) override;
  Result<void> write(std::string_view name, std::string_view secret) override;
  Result<void> remove(std::string_view name) override;

  std::map<std::string, std::string, std::less<>> secrets();
  void set_secret(std::string name, std::string secret);
  void set_available(bool available);
  // While held, every call waits inside the store until it is let go, as a
  // keyring does while it asks the person for a password.
  void hold(bool held);
  size_t calls_waiting();

 private:
  void wait_while_held();

  CallLog& log_;
  std::mutex mutex_;
  std::condition_variable released_;
  bool held_ = false;
  size_t waiting_ = 0;
  bool available_ = true;
  std::map<std::string, std::string, std::less<>> secrets_;
};

class FakeSingleInstance final : public SingleInstance {
 public:
  explicit FakeSingleInstance(CallLog& log) : log_(log) {}
  InstanceRole claim(const std::vector<std::string>& args, const std::string& cwd,
                     SecondStartHandler on_second_start) override;

  InstanceRole role = InstanceRole::kFirst;
  std::vector<std::string> handed_args;  // what a handed-over start sent
  SecondStartHandler handler;            // kept from the first instance's claim

 private:
  CallLog& log_;
};

class FakeAutostart final : public Autostart {
 public:
  explicit FakeAutostart(CallLog& log) : log_(log) {}
  void set_args(std::vector<std::string> a) override;
  Result<bool> is_enabled() override;
  Result<void> enable() override;
  Result<void> disable() override;

  std::vector<std::string> args;
  bool enabled = false;
  bool fails = false;
  int writes = 0;

 private:
  CallLog& log_;
};

class FakeHost final : public Host {
 public:
  std::string os_version() override { return os; }
  std::string ui_language() override { return language; }
  std::string os = "Linux 6.1.0-test";
  std::string language = "en";
};

// One child process the program asked for.
struct ProcessCall {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> input;  // standard input of a run
  bool detached = false;
  bool new_session = false;
  OutputLimit limit;  // of a run
};

// Answers every run with `respond` (exit code 0 and no output when unset);
// a detached start succeeds unless an error is set.
class FakeProcesses final : public Processes {
 public:
  explicit FakeProcesses(CallLog& log) : log_(log) {}
  using Processes::run;
  Result<ProcessOutput> run(const std::string& program, const std::vector<std::string>& args,
                            const std::optional<std::string>& input, const OutputLimit& limit) override;
  Result<void> start_detached(const std::string& program, const std::vector<std::string>& args,
                              bool new_session) override;

  void set_respond(std::function<Result<ProcessOutput>(const ProcessCall&)> respond);
  void set_detached_error(std::optional<std::string> error);
  std::vector<ProcessCall> calls();

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::function<Result<ProcessOutput>(const ProcessCall&)> respond_;
  std::vector<ProcessCall> calls_;
  std::optional<std::string> detached_error_;
};

// The desktop proxy as a test sets it; nothing by default.
class FakeSystemProxy final : public SystemProxy {
 public:
  std::optional<std::string> proxy_server() override;
  void set(std::optional<std::string> text);

 private:
  std::mutex mutex_;
  std::optional<std::string> text_;
};

// Steam's folder as set, and programs that run until told otherwise or for
// a set number of looks; pauses are counted, never slept.
class FakeSteamSystem final : public SteamSystem {
 public:
  explicit FakeSteamSystem(CallLog& log) : log_(log) {}
  std::optional<std::filesystem::path> steam_folder() override;
  bool process_running(const std::string& name) override;
  void pause(std::chrono::milliseconds span) override;

  void set_folder(std::optional<std::filesystem::path> folder);
  void set_running(const std::string& name, bool running);
  // The program reads as running for this many more looks, then as ended.
  void run_for_looks(const std::string& name, int looks);
  int looks(const std::string& name);
  std::vector<std::chrono::milliseconds> pauses();
  // Every look throws, as a failing system call deep in a job would.
  std::atomic<bool> looks_throw{false};

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::optional<std::filesystem::path> folder_;
  std::map<std::string, int> looks_left_;  // -1: runs until told otherwise
  std::map<std::string, int> looks_;
  std::vector<std::chrono::milliseconds> pauses_;
};

// The loop runs posted tasks on the thread that called run() until quit().
class FakeApp final : public App {
 public:
  explicit FakeApp(CallLog& log) : log_(log) {}
  int run(const std::function<void(RunEvent)>& on_event) override;
  void quit(int code) override;
  void post_main(std::function<void()> task) override;
  std::optional<MonitorInfo> primary_monitor() override { return monitor; }

  // Runs the tasks queued so far on the calling thread.
  void drain();
  // How many tasks wait.
  size_t pending();

  std::optional<MonitorInfo> monitor = MonitorInfo{1920, 1080, 1.0};

 private:
  CallLog& log_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> tasks_;
  std::optional<int> quit_code_;
};

class FakePlatform final : public Platform {
 public:
  FakePlatform();
  Folders& folders() override { return folders_fake; }
  CredentialStore& credentials() override { return credentials_fake; }
  SingleInstance& single_instance() override { return instance_fake; }
  Autostart& autostart() override { return autostart_fake; }
  Host& host() override { return host_fake; }
  Processes& processes() override { return processes_fake; }
  SystemProxy& system_proxy() override { return proxy_fake; }
  SteamSystem& steam_system() override { return steam_fake; }
  Result<std::unique_ptr<App>> make_app(const std::vector<std::string>& args) override;

  CallLog log;
  FakeFolders folders_fake{log};
  FakeCredentialStore credentials_fake{log};
  FakeSingleInstance instance_fake{log};
  FakeAutostart autostart_fake{log};
  FakeHost host_fake;
  FakeProcesses processes_fake{log};
  FakeSystemProxy proxy_fake;
  FakeSteamSystem steam_fake{log};
  bool app_fails = false;  // make_app fails
  // The app handed out by make_app (owned by its caller).
  FakeApp* last_app = nullptr;
  // Runs inside the app's loop right after it starts, on the main thread.
  std::function<void(FakeApp&)> on_run;
};

// Installs a FakePlatform for the lifetime of the object.
class ScopedFakePlatform {
 public:
  ScopedFakePlatform() { install(&platform); }
  ~ScopedFakePlatform() { install(nullptr); }
  FakePlatform platform;
};

}  // namespace skryer::platform
