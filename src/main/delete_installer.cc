// --delete-installer: removes a downloaded installer after an update.
#include <chrono>
#include <thread>

#include "main/app_main.h"
#include "platform/clock.h"
#include "util/text.h"

namespace skryer {

// Decides from its name and file type whether a path may be deleted, and deletes it with retries.
// remove_installer does not look at the name itself, so run_one_shot_mode calls it only after
// is_deletable_installer has agreed.
bool is_deletable_installer(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || !is_valid_utf8(name)) return false;
  const std::string lower = ascii_lower(name);
  const bool ends_exe = lower.size() >= 4 && lower.compare(lower.size() - 4, 4, ".exe") == 0;
  if (lower.size() <= 3 || !ends_exe) return false;
  // Tested on the lowered name: "App-Setup.EXE" passes, "app.exe" does not.
  if (lower.find("setup") == std::string::npos) return false;
  std::error_code ec;
  return std::filesystem::is_regular_file(path, ec);
}

void remove_installer(const std::filesystem::path& path,
                      const std::function<bool(const std::filesystem::path&)>& remove,
                      const std::function<void(int)>& sleep_ms) {
  auto remove_once = [&](const std::filesystem::path& p) {
    if (remove) return remove(p);
    // Removes a link itself, never what it points to.
    std::error_code ec;
    return std::filesystem::remove(p, ec) && !ec;
  };
  auto pause = [&](int ms) {
    if (sleep_ms)
      sleep_ms(ms);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };
  const int64_t started = platform::clock().steady_ms();
  for (;;) {
    if (remove_once(path)) return;
    std::error_code ec;
    // A failed removal of a file that is already gone ends here instead of being retried.
    if (!std::filesystem::exists(std::filesystem::status(path, ec))) return;
    // Whole seconds: 59,999 ms gives 59 and goes on, 60,000 ms gives 60 and stops.
    if ((platform::clock().steady_ms() - started) / 1000 > 59) return;
    pause(500);
  }
}

}  // namespace skryer
