/*
 * Plays Steam's folder and its process list from values a test sets. Each query is logged before
 * the lock is taken, and a per-name counter decides whether a program still reads as running.
 */
#include <stdexcept>

#include "platform/fake/fake_platform.h"

namespace skryer::platform {

std::optional<std::filesystem::path> FakeSteamSystem::steam_folder() {
  log_.add("steam.folder");
  std::lock_guard<std::mutex> g(mutex_);
  return folder_;
}

bool FakeSteamSystem::process_running(const std::string& name) {
  log_.add("steam.running " + name);
  // Thrown after the log entry but before the count, so a failed look is in the log and not in
  // looks().
  if (looks_throw) throw std::runtime_error("no process list");
  std::lock_guard<std::mutex> g(mutex_);
  ++looks_[name];
  auto it = looks_left_.find(name);
  if (it == looks_left_.end() || it->second == 0) return false;
  // After run_for_looks(name, 2) the answers are true, true, false; -1 is never counted down, so
  // it stays running.
  if (it->second > 0) --it->second;
  return true;
}

void FakeSteamSystem::pause(std::chrono::milliseconds span) {
  log_.add("steam.pause");
  std::lock_guard<std::mutex> g(mutex_);
  pauses_.push_back(span);
}

void FakeSteamSystem::set_folder(std::optional<std::filesystem::path> folder) {
  std::lock_guard<std::mutex> g(mutex_);
  folder_ = std::move(folder);
}

void FakeSteamSystem::set_running(const std::string& name, bool running) {
  std::lock_guard<std::mutex> g(mutex_);
  looks_left_[name] = running ? -1 : 0;
}

void FakeSteamSystem::run_for_looks(const std::string& name, int looks) {
  std::lock_guard<std::mutex> g(mutex_);
  // A negative count would read as the mark for running without end, so it becomes 0, already
  // ended.
  looks_left_[name] = looks < 0 ? 0 : looks;
}

int FakeSteamSystem::looks(const std::string& name) {
  std::lock_guard<std::mutex> g(mutex_);
  auto it = looks_.find(name);
  return it == looks_.end() ? 0 : it->second;
}

std::vector<std::chrono::milliseconds> FakeSteamSystem::pauses() {
  std::lock_guard<std::mutex> g(mutex_);
  return pauses_;
}

}  // namespace skryer::platform
