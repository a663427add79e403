/*
 * Stands in for the system services around the program: folders, stored secrets, the
 * single-instance claim, autostart and the main loop. The service calls write their names to a log
 * before doing anything else, so tests can check their order, failed ones included. Results come
 * from fields that tests set. FakePlatform makes the app and can queue a test's own function as
 * its first task.
 */
#include "platform/fake/fake_platform.h"

namespace skryer::platform {

void CallLog::add(std::string call) {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.push_back(std::move(call));
}

std::vector<std::string> CallLog::calls() {
  std::lock_guard<std::mutex> g(mutex_);
  return calls_;
}

void CallLog::clear() {
  std::lock_guard<std::mutex> g(mutex_);
  calls_.clear();
}

Result<std::filesystem::path> FakeFolders::roaming() {
  log_.add("folders.roaming");
  // An unset folder is how a test makes this call fail.
  if (!roaming_dir) return make_error("no roaming folder");
  return *roaming_dir;
}

Result<std::filesystem::path> FakeFolders::local() {
  log_.add("folders.local");
  if (!local_dir) return make_error("no local folder");
  return *local_dir;
}

// Blocks the calling thread while a test holds the store. With no hold the wait ends without
// giving up the mutex, so calls_waiting counts only calls that are really held.
void FakeCredentialStore::wait_while_held() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++waiting_;
  released_.notify_all();
  released_.wait(lock, [&] { return !held_; });
  --waiting_;
}

void FakeCredentialStore::hold(bool held) {
  {
    std::lock_guard<std::mutex> g(mutex_);
    held_ = held;
  }
  // Wakes all the waiting calls; each checks held_ again, so hold(true) lets none of them through.
  released_.notify_all();
}

size_t FakeCredentialStore::calls_waiting() {
  std::lock_guard<std::mutex> g(mutex_);
  return waiting_;
}

Result<std::optional<std::string>> FakeCredentialStore::read(std::string_view name) {
  log_.add("credentials.read");
  // The wait comes before the availability check, so a test can hold a call, change availability
  // and then release it to see the new result.
  wait_while_held();
  std::lock_guard<std::mutex> g(mutex_);
  if (!available_) return make_error(std::string(kCredentialsUnavailable));
  auto it = secrets_.find(name);
  // A missing secret is a success that holds nothing; an error means the store itself is
  // unavailable.
  if (it == secrets_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

Result<void> FakeCredentialStore::write(std::string_view name, std::string_view secret) {
  log_.add("credentials.write");
  wait_while_held();
  std::lock_guard<std::mutex> g(mutex_);
  if (!available_) return make_error(std::string(kCredentialsUnavailable));
  secrets_[std::string(name)] = std::string(secret);
  return {};
}

Result<void> FakeCredentialStore::remove(std::string_view name) {
  log_.add("credentials.remove");
  wait_while_held();
  std::lock_guard<std::mutex> g(mutex_);
  if (!available_) return make_error(std::string(kCredentialsUnavailable));
  auto it = secrets_.find(name);
  // Removing a name that is not stored still succeeds.
  if (it != secrets_.end()) secrets_.erase(it);
  return {};
}

std::map<std::string, std::string, std::less<>> FakeCredentialStore::secrets() {
  std::lock_guard<std::mutex> g(mutex_);
  return secrets_;
}

// Goes straight to the map: no log entry, no waiting, and it works while the store is unavailable.
void FakeCredentialStore::set_secret(std::string name, std::string secret) {
  std::lock_guard<std::mutex> g(mutex_);
  secrets_[std::move(name)] = std::move(secret);
}

void FakeCredentialStore::set_available(bool available) {
  std::lock_guard<std::mutex> g(mutex_);
  available_ = available;
}

InstanceRole FakeSingleInstance::claim(const std::vector<std::string>& args, const std::string&,
                                       SecondStartHandler on_second_start) {
  log_.add("instance.claim");
  // A start that hands over keeps only its arguments; otherwise only the handler is kept, for a
  // test to call later.
  if (role == InstanceRole::kHandedOver) {
    handed_args = args;
  } else {
    handler = std::move(on_second_start);
  }
  return role;
}

void FakeAutostart::set_args(std::vector<std::string> a) {
  log_.add("autostart.set_args");
  args = std::move(a);
}

Result<bool> FakeAutostart::is_enabled() {
  log_.add("autostart.is_enabled");
  if (fails) return make_error("autostart query failed");
  return enabled;
}

Result<void> FakeAutostart::enable() {
  log_.add("autostart.enable");
  if (fails) return make_error("autostart write failed");
  enabled = true;
  // Counts successful enables, repeated ones too; disable does not touch it.
  ++writes;
  return {};
}

Result<void> FakeAutostart::disable() {
  log_.add("autostart.disable");
  if (fails) return make_error("autostart write failed");
  enabled = false;
  return {};
}

// Tasks posted before the call wait until kReady has been handled, then run in order on the
// calling thread.
int FakeApp::run(const std::function<void(RunEvent)>& on_event) {
  log_.add("app.run");
  on_event(RunEvent::kReady);
  for (;;) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [&] { return quit_code_ || !tasks_.empty(); });
      // An empty queue here means quit was called. Tasks still queued at quit run first: quit(3)
      // with two waiting runs both, then sends kExit and returns 3.
      if (tasks_.empty()) break;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    // Runs without the lock, so a task may itself call post_main or quit.
    task();
  }
  on_event(RunEvent::kExit);
  std::lock_guard<std::mutex> g(mutex_);
  return *quit_code_;
}

void FakeApp::quit(int code) {
  log_.add("app.quit");
  std::lock_guard<std::mutex> g(mutex_);
  // A later call replaces the code, even one made while kExit is being handled, since run reads it
  // last.
  quit_code_ = code;
  wake_.notify_all();
}

void FakeApp::post_main(std::function<void()> task) {
  std::lock_guard<std::mutex> g(mutex_);
  tasks_.push_back(std::move(task));
  wake_.notify_all();
}

size_t FakeApp::pending() {
  std::lock_guard<std::mutex> g(mutex_);
  return tasks_.size();
}

// Runs the queue on the calling thread without run: no events are sent and quit plays no part.
// Tasks added by a running task are run as well.
void FakeApp::drain() {
  for (;;) {
    std::function<void()> task;
    {
      std::lock_guard<std::mutex> g(mutex_);
      if (tasks_.empty()) return;
      task = std::move(tasks_.front());
      tasks_.pop_front();
    }
    task();
  }
}

FakePlatform::FakePlatform() = default;

Result<std::unique_ptr<App>> FakePlatform::make_app(const std::vector<std::string>&) {
  log.add("platform.make_app");
  if (app_fails) return make_error("no display");
  auto app = std::make_unique<FakeApp>(log);
  // Does not own the app; the pointer is good only while the caller keeps the returned app.
  last_app = app.get();
  if (on_run) {
    FakeApp* raw = app.get();
    // Posted as a task so that it runs inside the loop, after kReady. It captures this, so the
    // platform must outlive the app's run.
    app->post_main([this, raw] { on_run(*raw); });
  }
  return std::unique_ptr<App>(std::move(app));
}

}  // namespace skryer::platform
